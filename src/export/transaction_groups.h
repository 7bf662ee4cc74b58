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

// One split as the comparison sort of the work list takes it: the numbers
// it is sorted by, then the rest of the split. A split that cannot be read
// leaves every field 0 (and readable false). The work list is sorted this
// way only when such an entry sorts alike with split 0; otherwise a radix
// sort of the numbers alone gives the same order.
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
    // the work list is made, so that the walk reads each record by index and
    // can ask for the records a few places ahead.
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

    // The group of the places from start to end, whose readable splits
    // sum to sum; gaps when some of them are unreadable.
    const TransactionGroup* finishGroup(uint32_t start, uint32_t end, bool gaps, int64_t sum, bool missing);

    // How many places ahead the walk asks for a transaction record, and
    // twice that for its kept entry.
    static constexpr uint32_t kAhead = 16;

    records::Tables tables;
    ErrorLines& messages;
    // The work list: per place, the split (all zero when it cannot be read)
    // and where its transaction is. A group whose splits are all readable is
    // a run of it, handed out as it is: copying the splits of each group
    // into a list of their own, and the work list's entries into the
    // splits, were 4M of the transactions file's 79M instructions on the
    // 65,535 set.
    struct Place {
        uint16_t transactionIndex;
        bool readable;
    };
    std::unique_ptr<records::Split[], FreeDeleter> sorted;
    std::unique_ptr<Place[], FreeDeleter> places;
    uint32_t count = 0;
    uint32_t position = 0;
    // Where each run of entries of a missing transaction starts, found by
    // next(); the one nextMissing() takes next.
    std::vector<uint32_t> missingRuns;
    size_t missingPosition = 0;
    std::deque<std::string> missingPayees;
    // Filled by every look-up; made once, as clearing it is not free.
    records::TransactionFields fields;
    // The readable splits of a group with unreadable ones among them.
    std::vector<records::Split> splits;
    TransactionGroup group{};
};

}  // namespace exports
