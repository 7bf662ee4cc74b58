#include "book/split_join.h"

namespace book {

SplitJoin::SplitJoin(records::Tables tables, Links links)
    : tables(tables),
      withAccounts(links == Links::AccountAndTransaction),
      transactionDatabase(tables.transactions.database()),
      count(tables.splits.recordCount()),
      accountState(tables.accounts.recordCount(), kUnknown),
      accountNames(accountState.size()) {
    for (uint32_t index = 0; index < kAhead && index < count; ++index) readAhead(index);
}

void SplitJoin::readAhead(uint32_t index) {
    Ahead& ahead = ring[index % kRing];
    const records::Split* split = tables.splits.splitAt(index);
    ahead.readable = split != nullptr;
    if (!split) return;
    ahead.split = *split;
    uint16_t found = 0;
    ahead.accountIndex =
        withAccounts && tables.accounts.indexOfUid(split->accountUid, &found) ? found : kNoAccount;
    ahead.hasTransaction = tables.transactions.indexOfUid(split->transactionUid, &ahead.transactionIndex);
    if (ahead.hasTransaction && transactionDatabase) transactionDatabase->prefetchEntry(ahead.transactionIndex);
}

void SplitJoin::decodeAccount(uint32_t index) {
    const records::Account* account = tables.accounts.accountAt(index);
    accountState[index] = account ? kKnown : kUnreadable;
    if (account) accountNames[index] = account->name;
}

}  // namespace book
