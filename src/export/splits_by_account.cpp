#include "export/splits_by_account.h"

void SplitsByAccount::build(AccountsDB& accounts, SplitsDB& splits, TransactionsDB& transactions, uint32_t count) {
    accountsTable = &accounts;
    kept.clear();
    order.clear();
    const uint32_t accountCount = accounts.recordCount();
    start.assign(size_t(accountCount) + 1, 0);
    // The account of each kept split, as the lowest record index with its
    // unique ID: the splits are grouped by it with one counting pass, which
    // keeps the index order within each account.
    std::vector<uint16_t> accountIndex;
    kept.reserve(count);
    accountIndex.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        const Split* split = splits.splitAt(index);
        if (!split) continue;
        uint16_t account = 0;
        if (!accounts.indexOfUid(split->accountUid, &account) || account >= accountCount) continue;
        Kept entry{};
        entry.amount = split->amount;
        // The transaction transactionByUid would fetch, read in place.
        uint16_t record = 0;
        TransactionFields fields;
        const prc::RecordDescriptor* raw =
            transactions.indexOfUid(split->transactionUid, &record) ? transactions.rawRecordAt(record) : nullptr;
        if (raw && Transaction::view(*raw, &fields)) {
            entry.hasTransaction = true;
            entry.texts = fields.payee.data();
            entry.payeeSize = uint32_t(fields.payee.size());
            entry.numberSize = uint32_t(fields.number.size());
            entry.noteSize = uint32_t(fields.note.size());
            entry.date = fields.date;
            entry.flags = fields.recordFlags;
        }
        kept.push_back(entry);
        accountIndex.push_back(account);
        ++start[size_t(account) + 1];
    }
    for (size_t a = 1; a < start.size(); ++a) start[a] += start[a - 1];
    order.resize(kept.size());
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < kept.size(); ++i) order[next[accountIndex[i]]++] = uint32_t(i);
}

std::pair<size_t, size_t> SplitsByAccount::rangeOf(uint32_t uid) const {
    uint16_t account = 0;
    if (!accountsTable || !accountsTable->indexOfUid(uid, &account) || size_t(account) + 1 >= start.size()) {
        return {0, 0};
    }
    return {start[account], start[size_t(account) + 1]};
}

AccountSplit SplitsByAccount::at(size_t position) const {
    const Kept& entry = kept[order[position]];
    AccountSplit split;
    split.amount = entry.amount;
    if (!entry.hasTransaction) return split;
    split.hasTransaction = true;
    split.transaction.date = entry.date;
    split.transaction.recordFlags = entry.flags;
    split.transaction.payee = std::string_view(entry.texts, entry.payeeSize);
    // A text that is not empty follows the NUL of the one before it.
    const char* number = entry.texts + entry.payeeSize + 1;
    if (entry.numberSize > 0) split.transaction.number = std::string_view(number, entry.numberSize);
    if (entry.noteSize > 0) split.transaction.note = std::string_view(number + entry.numberSize + 1, entry.noteSize);
    return split;
}
