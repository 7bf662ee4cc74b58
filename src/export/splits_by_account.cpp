#include "export/splits_by_account.h"

#include <algorithm>

void SplitsByAccount::build(SplitsDB& splits, TransactionsDB& transactions, uint32_t count) {
    entries.clear();
    texts.clear();
    // Room for the most that can come; only the memory actually filled is
    // ever touched, and nothing is copied again as the store grows.
    entries.reserve(count);
    uint64_t recordBytes = 0;
    const uint32_t transactionCount = transactions.recordCount();
    for (uint32_t record = 0; record < transactionCount; ++record) {
        if (const prc::RecordDescriptor* raw = transactions.rawRecordAt(uint16_t(record))) {
            recordBytes += raw->length;
        }
    }
    texts.reserve(size_t(recordBytes));
    // The texts of each transaction record are kept once, however many splits
    // name it, so the store never outgrows the transactions file.
    // keptBy[record index] is the first entry that names that record, or -1.
    std::vector<int32_t> keptBy(transactionCount, -1);
    for (uint32_t index = 0; index < count; ++index) {
        const Split* split = splits.splitAt(index);
        if (!split) continue;
        Entry entry{};
        entry.key = uint64_t(split->accountUid) << 32 | entries.size();
        entry.amount = split->amount;
        // The same fetch as transactionByUid, which also tells the record.
        uint16_t record = 0;
        if (transactions.indexOfUid(split->transactionUid, &record)) {
            if (keptBy[record] >= 0) {
                const Entry& first = entries[size_t(keptBy[record])];
                entry.textStart = first.textStart;
                entry.payeeSize = first.payeeSize;
                entry.numberSize = first.numberSize;
                entry.noteSize = first.noteSize;
                entry.date = first.date;
                entry.flags = first.flags;
                entry.hasTransaction = true;
            } else if (const Transaction* transaction = transactions.transactionAt(record)) {
                keptBy[record] = int32_t(entries.size());
                entry.textStart = uint32_t(texts.size());
                entry.payeeSize = uint32_t(transaction->payee.size());
                entry.numberSize = uint32_t(transaction->number.size());
                entry.noteSize = uint32_t(transaction->note.size());
                entry.date = transaction->date;
                entry.flags = transaction->recordFlags;
                entry.hasTransaction = true;
                texts.append(transaction->payee).append(transaction->number).append(transaction->note);
            }
        }
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

std::pair<size_t, size_t> SplitsByAccount::rangeOf(uint32_t uid) const {
    const uint64_t low = uint64_t(uid) << 32;
    const uint64_t high = low | 0xFFFFFFFFull;
    auto first = std::lower_bound(entries.begin(), entries.end(), low,
                                  [](const Entry& e, uint64_t key) { return e.key < key; });
    auto last = std::upper_bound(first, entries.end(), high, [](uint64_t key, const Entry& e) { return key < e.key; });
    return {size_t(first - entries.begin()), size_t(last - entries.begin())};
}

AccountSplit SplitsByAccount::at(size_t position) const {
    const Entry& entry = entries[position];
    AccountSplit split;
    split.amount = entry.amount;
    if (!entry.hasTransaction) return split;
    const std::string_view all(texts);
    split.hasTransaction = true;
    split.transactionFlags = entry.flags;
    split.date = entry.date;
    split.payee = all.substr(entry.textStart, entry.payeeSize);
    split.number = all.substr(size_t(entry.textStart) + entry.payeeSize, entry.numberSize);
    split.note = all.substr(size_t(entry.textStart) + entry.payeeSize + entry.numberSize, entry.noteSize);
    return split;
}
