// The splits regrouped under their transactions, as the transactions file
// and the GnuCash book write them: a work list of every split record, sorted
// by transaction, walked one transaction at a time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "export/error_lines.h"
#include "records/split.h"
#include "records/tables.h"
#include "records/transaction.h"

namespace exports {

// One split of the work list: the numbers it is sorted by, then the rest of
// the split, read once when the list is made, so that the walk takes the
// splits from here and decodes none again (a twentieth of the transactions
// file's instructions). A split that cannot be read leaves every field 0
// (and readable false).
struct SplitEntry {
    uint32_t transactionUid;
    uint32_t lineNumber;
    uint32_t splitUid;
    uint32_t splitIndex;
    uint32_t accountUid = 0;
    int32_t amount = 0;
    uint8_t recordFlags = 0;
    bool readable = false;
    // The lowest readable transaction record index with transactionUid, as
    // fieldsByUid finds it, or kNoTransaction: looked up once per split when
    // the list is made, so that the walk reads each record by index and can
    // ask for the records a few entries ahead.
    uint16_t transactionIndex = 0;
};

// No transaction record: record indexes run to 65,534.
inline constexpr uint16_t kNoTransaction = 0xFFFF;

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
    int64_t sum;  // of the splits' amounts
    // The splits of a missing transaction: transaction holds its unique ID,
    // the date 1904-01-01 and the payee "Missing transaction UID".
    bool missing;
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
    // After next() has given none: the splits of each missing transaction
    // unique ID as one group, by unique ID (a group without a split that can
    // be read is left out), then none. The group stays valid until the next
    // call, its payee as long as the groups.
    const TransactionGroup* nextMissing();

private:
    struct FreeDeleter {
        void operator()(void* block) const { std::free(block); }
    };

    // Adds the split of an entry to splits, when it could be read.
    bool addSplit(const SplitEntry& entry);
    void finishGroup(bool missing);

    // How many entries ahead the walk asks for a transaction record, and
    // twice that for its kept entry.
    static constexpr uint32_t kAhead = 16;

    records::Tables tables;
    ErrorLines& messages;
    std::unique_ptr<SplitEntry[], FreeDeleter> list;
    uint32_t count = 0;
    uint32_t position = 0;
    // Where each run of entries of a missing transaction starts, found by
    // next(); the one nextMissing() takes next.
    std::vector<uint32_t> missingRuns;
    size_t missingPosition = 0;
    std::deque<std::string> missingPayees;
    // Filled by every look-up; made once, as clearing it is not free.
    records::TransactionFields fields;
    std::vector<records::Split> splits;
    TransactionGroup group{};
};

}  // namespace exports
