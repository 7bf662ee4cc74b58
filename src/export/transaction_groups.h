// The splits regrouped under their transactions, as the transactions file
// and the GnuCash book write them: a work list of every split record, sorted
// by transaction, walked one transaction at a time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "export/error_lines.h"
#include "records/split.h"
#include "records/tables.h"
#include "records/transaction.h"

// One split of the work list: only the numbers needed to sort it under its
// transaction and to fetch it again. A split that cannot be fetched leaves
// all four 0.
struct SplitEntry {
    uint32_t transactionUid;
    uint32_t lineNumber;
    uint32_t splitUid;
    uint32_t splitIndex;
};

// The sort order of the work list: by transaction unique ID, then by line
// number, then by index, so that the same line number twice in one
// transaction comes out the same on every run. Negative, zero or positive.
// Inline: a sort of an unordered list makes a million comparisons.
inline int compareSplitEntries(const SplitEntry& left, const SplitEntry& right) {
    if (left.transactionUid != right.transactionUid) return left.transactionUid < right.transactionUid ? -1 : 1;
    if (left.lineNumber != right.lineNumber) return int(left.lineNumber) - int(right.lineNumber);
    if (left.splitIndex != right.splitIndex) return left.splitIndex < right.splitIndex ? -1 : 1;
    return 0;
}

// A transaction and the splits written under it, in work-list order.
struct TransactionGroup {
    const records::TransactionFields* transaction;
    std::span<const records::Split> splits;
};

// Each group is a transaction and the run of its entries, at most its split
// count of them; a transaction with split count 0 takes all of its entries.
// A transaction with more splits than its count has a further group for the
// rest. On the way the error lines say which splits name a missing
// transaction ("Cannot find transaction id ...") and which transactions are
// short of splits ("Missing split no. ...").
class TransactionGroups {
public:
    TransactionGroups(records::Tables tables, ErrorLines& messages) : tables(tables), messages(messages) {}
    TransactionGroups(const TransactionGroups&) = delete;
    TransactionGroups& operator=(const TransactionGroups&) = delete;

    // Makes the sorted work list; false, with a line on the messages, when
    // there is no memory for it.
    bool sort();
    // The next group, or none after the last. It stays valid until the next
    // call; its texts are views into the transactions table.
    const TransactionGroup* next();

private:
    // Asks for the split records of the entries a few places after at (see
    // palmdb::Database::prefetchEntry): the work list is in transaction
    // order, and when the splits are not, waiting for each split record in
    // turn was most of the transactions file's time. Always inlined: as a
    // call, the compiler finds it without effect and drops it.
    [[gnu::always_inline]] void prefetchSplits(uint32_t at) const {
        const palmdb::Database* database = tables.splits.database();
        if (!database) return;
        if (at + kSplitsAhead < count) database->prefetchEntry(uint16_t(list[at + kSplitsAhead].splitIndex));
        if (at + kSplitsAhead / 2 < count) database->prefetchRecord(uint16_t(list[at + kSplitsAhead / 2].splitIndex));
    }
    static constexpr uint32_t kSplitsAhead = 16;

    struct FreeDeleter {
        void operator()(void* block) const { std::free(block); }
    };

    records::Tables tables;
    ErrorLines& messages;
    std::unique_ptr<SplitEntry[], FreeDeleter> list;
    uint32_t count = 0;
    uint32_t position = 0;
    // Filled by every look-up; made once, as clearing it is not free.
    records::TransactionFields fields;
    std::vector<records::Split> splits;
    TransactionGroup group{};
};
