#include "export/transaction_groups.h"

#include <algorithm>

bool TransactionGroups::sort() {
    records::SplitsDB& table = tables.splits;
    count = table.recordCount();
    position = 0;
    list.reset();
    if (count > 0) {
        list.reset(static_cast<SplitEntry*>(std::calloc(count, sizeof(SplitEntry))));
        if (!list) {
            messages.add("Cannot calloc splitlist.\n");
            count = 0;
            return false;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const records::Split* split = table.splitAt(i);
        if (split) list[i] = SplitEntry{split->transactionUid, split->lineNumber, split->uniqueId, i};
    }
    auto before = [](const SplitEntry& left, const SplitEntry& right) { return compareSplitEntries(left, right) < 0; };
    // Splits are mostly stored in transaction order already.
    if (!std::is_sorted(list.get(), list.get() + count, before)) std::sort(list.get(), list.get() + count, before);
    return true;
}

const TransactionGroup* TransactionGroups::next() {
    while (position < count) {
        const SplitEntry& first = list[position];
        // What transactionByUid would fetch, its texts read in place.
        if (!tables.transactions.fieldsByUid(first.transactionUid, &fields)) {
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
        const bool takeAll = splitCount == 0;
        splits.clear();
        uint32_t k = 1;
        while (takeAll || k <= splitCount) {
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
            const SplitEntry& entry = list[position];
            prefetchSplits(position);
            ++position;
            const records::Split* split = tables.splits.splitAt(entry.splitIndex);
            // Only the split the entry describes belongs here. An entry left
            // all zero by a split that could not be read names index 0, which
            // holds some other split: with a transaction of unique ID 0 that
            // split would be written twice. Such an entry, or a split that can
            // no longer be fetched, takes no place in the group.
            if (!split || split->uniqueId != entry.splitUid || split->transactionUid != uid) continue;
            ++k;
            splits.push_back(*split);
        }
        group = TransactionGroup{&fields, splits};
        return &group;
    }
    return nullptr;
}
