/*
 * Groups the splits by transaction by sorting a flat copy of them and walking it once. sort() must
 * run first; next() then hands out one group per call and notes where each run of splits without a
 * transaction begins. nextMissing() goes back over those noted runs, so it has something to return
 * only for what next() has already passed. Both fill the same group, fields and splits, so a
 * returned pointer is good only until the following call.
 */
#include "export/transaction_groups.h"

#include <algorithm>

#include "book/book.h"

namespace exports {

// Resets both walks and copies each readable split into the list. When the allocation fails, count
// becomes 0, so a later next() ends at once instead of touching a null list.
bool TransactionGroups::sort() {
    records::SplitsDB& table = tables.splits;
    count = table.recordCount();
    position = 0;
    missingRuns.clear();
    missingPosition = 0;
    list.reset();
    if (count > 0) {
        // The zeroed memory matters: an entry whose split cannot be read is never assigned, and
        // its readable flag stays false.
        list.reset(static_cast<SplitEntry*>(std::calloc(count, sizeof(SplitEntry))));
        if (!list) {
            messages.add("Cannot calloc splitlist.\n");
            count = 0;
            return false;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const records::Split* split = table.splitAt(i);
        if (split) {
            list[i] = SplitEntry{split->transactionUid, split->lineNumber, split->uniqueId, i,
                                 split->accountUid,     split->amount,     split->recordFlags, true};
        }
    }
    auto before = [](const SplitEntry& left, const SplitEntry& right) { return compareSplitEntries(left, right) < 0; };
    // Splits are mostly stored in transaction order already.
    if (!std::is_sorted(list.get(), list.get() + count, before)) std::sort(list.get(), list.get() + count, before);
    return true;
}

bool TransactionGroups::addSplit(const SplitEntry& entry) {
    // An entry left all zero by a split that could not be read takes no
    // place in any group, not even in that of a transaction of unique ID 0.
    if (!entry.readable) return false;
    records::Split split;
    split.uniqueId = entry.splitUid;
    split.transactionUid = entry.transactionUid;
    split.accountUid = entry.accountUid;
    split.amount = entry.amount;
    split.lineNumber = uint8_t(entry.lineNumber);
    split.recordFlags = entry.recordFlags;
    splits.push_back(split);
    return true;
}

// Adds up in 64 bits, since the 32-bit amounts of many splits could overflow a 32-bit sum.
void TransactionGroups::finishGroup(bool missing) {
    int64_t sum = 0;
    for (const records::Split& split : splits) sum += split.amount;
    group = TransactionGroup{&fields, splits, sum, missing};
}

const TransactionGroup* TransactionGroups::next() {
    while (position < count) {
        const SplitEntry& first = list[position];
        // What transactionByUid would fetch, its texts read in place.
        if (!tables.transactions.fieldsByUid(first.transactionUid, &fields)) {
            // Entries of one transaction are adjacent after the sort, so only the first of a run
            // is noted, while the message below is given for each split.
            if (position == 0 || list[position - 1].transactionUid != first.transactionUid) {
                missingRuns.push_back(position);
            }
            messages.add("Cannot find transaction id ");
            messages.addNumber(first.transactionUid);
            messages.add(" for split id ");
            messages.addNumber(first.splitUid);
            messages.add("\n");
            ++position;
            continue;
        }
        const uint32_t uid = fields.uniqueId;
        const uint32_t splitCount = fields.numSplits;
        // A transaction that states 0 splits takes its whole run, with no count to check against.
        const bool takeAll = splitCount == 0;
        splits.clear();
        uint32_t k = 1;
        while (takeAll || k <= splitCount) {
            // The run ended early. With 3 splits stated and 2 found, k is 3 here and split no. 3
            // is reported; only the first absent number is named.
            if (position >= count || list[position].transactionUid != uid) {
                if (!takeAll) {
                    messages.add("Missing split no. ");
                    messages.addNumber(k);
                    messages.add(" for transaction id ");
                    messages.addNumber(uid);
                    messages.add("\n");
                }
                break;
            }
            // An unreadable entry is passed over without counting towards the stated number.
            if (addSplit(list[position])) ++k;
            ++position;
        }
        finishGroup(false);
        return &group;
    }
    return nullptr;
}

const TransactionGroup* TransactionGroups::nextMissing() {
    while (missingPosition < missingRuns.size()) {
        uint32_t at = missingRuns[missingPosition++];
        const uint32_t uid = list[at].transactionUid;
        splits.clear();
        for (; at < count && list[at].transactionUid == uid; ++at) addSplit(list[at]);
        // A run made up only of unreadable entries yields no group.
        if (splits.empty()) continue;
        missingPayees.push_back("Missing transaction " + std::to_string(uid));
        fields = records::TransactionFields();
        fields.uniqueId = uid;
        fields.date = book::kFirstDay;
        fields.payee = missingPayees.back();
        finishGroup(true);
        return &group;
    }
    return nullptr;
}

}  // namespace exports
