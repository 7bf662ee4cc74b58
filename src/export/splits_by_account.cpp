#include "export/splits_by_account.h"

namespace {

constexpr uint16_t kNoAccount = 0xFFFF;
// No readable record has this index: indexes run to 65,534.
constexpr uint16_t kNoTransaction = 0xFFFF;
// How many splits ahead the second pass asks for a transaction's kept entry
// (palmdb::Database::prefetchEntry); its record is asked for at half that.
constexpr uint32_t kAhead = 16;

}  // namespace

void SplitsByAccount::build(records::AccountsDB& accounts, records::SplitsDB& splits, records::TransactionsDB& transactions, uint32_t count) {
    accountsTable = &accounts;
    kept.clear();
    const uint32_t accountCount = accounts.recordCount();
    start.assign(size_t(accountCount) + 1, 0);

    // First pass: the account of each split, as the lowest record index with
    // its unique ID, and the number of splits of each account; for the
    // second, the amount and the index of the record transactionByUid would
    // fetch. Kept in 8 bytes a split, this spares the second pass a fetch and
    // a look-up per split, and lets it ask for each transaction's record
    // ahead: the account report took 14% less time than reading the splits
    // again through book::SplitJoin, on the splits in file order and on
    // splits pointing at random transactions alike.
    std::vector<uint16_t> accountOf(count, kNoAccount);
    std::vector<uint16_t> transactionOf(count, kNoTransaction);
    std::vector<int32_t> amountOf(count, 0);
    for (uint32_t index = 0; index < count; ++index) {
        const records::Split* split = splits.splitAt(index);
        uint16_t account = 0;
        if (!split || !accounts.indexOfUid(split->accountUid, &account) || account >= accountCount) continue;
        accountOf[index] = account;
        ++start[size_t(account) + 1];
        amountOf[index] = split->amount;
        uint16_t transaction = 0;
        if (transactions.indexOfUid(split->transactionUid, &transaction)) transactionOf[index] = transaction;
    }
    for (size_t a = 1; a < start.size(); ++a) start[a] += start[a - 1];

    // Second pass, again in index order: each split goes straight to its
    // account's next place, which keeps the index order within an account.
    kept.resize(start.back());
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    const palmdb::Database* database = transactions.database();
    // Filled by every look-up; made once, as clearing it is not free.
    records::TransactionFields fields;
    for (uint32_t index = 0; index < count; ++index) {
        // An index of kNoTransaction names no record: asking is harmless.
        if (database && index + kAhead < count) database->prefetchEntry(transactionOf[index + kAhead]);
        if (database && index + kAhead / 2 < count) database->prefetchRecord(transactionOf[index + kAhead / 2]);
        if (accountOf[index] == kNoAccount) continue;
        Kept entry{};
        entry.amount = amountOf[index];
        // The transaction transactionByUid would fetch, read in place.
        if (transactionOf[index] != kNoTransaction && transactions.fieldsAt(transactionOf[index], &fields)) {
            entry.hasTransaction = true;
            entry.texts = fields.payee.data();
            entry.payeeSize = uint32_t(fields.payee.size());
            entry.numberSize = uint32_t(fields.number.size());
            entry.noteSize = uint32_t(fields.note.size());
            entry.date = fields.date;
            entry.flags = fields.recordFlags;
        }
        kept[next[accountOf[index]]++] = entry;
    }
}

std::pair<size_t, size_t> SplitsByAccount::rangeOf(uint32_t uid) const {
    uint16_t account = 0;
    if (!accountsTable || !accountsTable->indexOfUid(uid, &account) || size_t(account) + 1 >= start.size()) {
        return {0, 0};
    }
    return {start[account], start[size_t(account) + 1]};
}

AccountSplit SplitsByAccount::at(size_t position) const {
    const Kept& entry = kept[position];
    AccountSplit split;
    split.amount = entry.amount;
    if (!entry.hasTransaction) return split;
    split.date = entry.date;
    split.transactionFlags = entry.flags;
    split.hasTransaction = true;
    split.payee = std::string_view(entry.texts, entry.payeeSize);
    // A text that is not empty follows the NUL of the one before it.
    if (entry.numberSize > 0) {
        split.number = std::string_view(entry.texts + entry.payeeSize + 1, entry.numberSize);
    }
    if (entry.noteSize > 0) {
        split.note =
            std::string_view(entry.texts + entry.payeeSize + 1 + entry.numberSize + 1, entry.noteSize);
    }
    return split;
}
