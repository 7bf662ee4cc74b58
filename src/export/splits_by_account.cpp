#include "export/splits_by_account.h"

#include <algorithm>

#include "book/split_join.h"

namespace exports {

void SplitsByAccount::build(records::AccountsDB& accounts, records::SplitsDB& splits, records::TransactionsDB& transactions, uint32_t count) {
    accountsTable = &accounts;
    kept.clear();
    const uint32_t accountCount = accounts.recordCount();
    start.assign(size_t(accountCount) + 1, 0);
    sums.assign(accountCount, Sums());

    // The splits read once, each resolved to its account, as the lowest
    // record index with its unique ID, and its transaction; then the number
    // of splits of each account.
    book::SplitJoin join(records::Tables{accounts, splits, transactions});
    count = std::min(count, join.splitCount());
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t account = join.accountIndexAt(index);
        if (account < accountCount) ++start[size_t(account) + 1];
    }
    for (size_t a = 1; a < start.size(); ++a) start[a] += start[a - 1];

    // Then in index order again: each split goes straight to its account's
    // next place, which keeps the index order within an account.
    kept.resize(start.back());
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    book::SplitJoin::Joined joined;
    while (join.next(&joined) && joined.index < count) {
        if (!joined.readable || joined.accountIndex >= accountCount) continue;
        Kept entry{};
        entry.amount = joined.amount;
        if (const records::TransactionFields* fields = joined.transaction) {
            entry.hasTransaction = true;
            entry.texts = fields->payee.data();
            entry.payeeSize = uint32_t(fields->payee.size());
            entry.restSize = uint32_t(fields->note.empty() ? fields->number.size()
                                                           : fields->number.size() + 1 + fields->note.size());
            entry.date = fields->date;
            entry.flags = fields->recordFlags;
        } else if (const records::Split* split = join.split(joined.index)) {
            // Its transaction is missing: the unique ID it names (a rare
            // case, so read from the split record again).
            entry.payeeSize = split->transactionUid;
        }
        kept[next[joined.accountIndex]++] = entry;
        Sums& sum = sums[joined.accountIndex];
        sum.amounts += entry.amount;
        if (entry.hasTransaction && (entry.flags & 0x01) == 0) sum.clearFlagAmounts += entry.amount;
    }
}

std::pair<size_t, size_t> SplitsByAccount::rangeOf(uint32_t uid) const {
    uint16_t account = 0;
    if (!accountsTable || !accountsTable->indexOfUid(uid, &account) || size_t(account) + 1 >= start.size()) {
        return {0, 0};
    }
    return {start[account], start[size_t(account) + 1]};
}

SplitsByAccount::Sums SplitsByAccount::sumsOf(uint32_t uid) const {
    uint16_t account = 0;
    if (!accountsTable || !accountsTable->indexOfUid(uid, &account) || account >= sums.size()) return Sums();
    return sums[account];
}

}  // namespace exports
