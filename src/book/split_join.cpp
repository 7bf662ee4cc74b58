/*
 * The constructor fills the arrays that next() walks, and decodeAccount fills one account's name
 * slot when accountName() first needs it.
 */
#include "book/split_join.h"

namespace book {

// readable and accountNames take their sizes from links and accountState, so the class must
// declare those two first.
SplitJoin::SplitJoin(records::Tables tables)
    : tables(tables),
      transactionDatabase(tables.transactions.database()),
      links(tables.splits.recordCount(), Link{0, kNoLink, kNoLink}),
      readable(links.size(), 0),
      accountState(tables.accounts.recordCount(), kUnknown),
      accountNames(accountState.size()) {
    for (uint32_t index = 0; index < links.size(); ++index) {
        const records::Split* split = tables.splits.splitAt(index);
        if (!split) continue;
        readable[index] = 1;
        Link& link = links[index];
        link.amount = split->amount;
        // A lookup that finds nothing leaves its link at kNoLink.
        uint16_t found = 0;
        if (tables.accounts.indexOfUid(split->accountUid, &found)) link.account = found;
        if (tables.transactions.indexOfUid(split->transactionUid, &found)) link.transaction = found;
    }
}

void SplitJoin::decodeAccount(uint32_t index) {
    const records::Account* account = tables.accounts.accountAt(index);
    // Failure is recorded too, so an unreadable account is not decoded again.
    accountState[index] = account ? kKnown : kUnreadable;
    if (account) accountNames[index] = account->name;
}

}  // namespace book
