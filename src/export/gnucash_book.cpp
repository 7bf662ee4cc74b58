// The GnuCash book: every account in tree order, then every transaction that
// has splits, as a GnuCash XML document.
#include <cstdio>

#include "book/account_tree.h"
#include "export/error_lines.h"
#include "export/gnucash_xml.h"
#include "export/out_file.h"
#include "export/transaction_groups.h"
#include "export/writers.h"

bool exports::writeGnucashBook(records::Tables tables, const GnucashOptions& options, OutFile& out, FILE* errors) {
    ErrorLines messages(errors);
    records::AccountsDB& accounts = tables.accounts;
    const std::string_view currency = options.currencyCode;

    writeGnucashHead(out, accounts.recordCount(), options.utf8Texts, currency);
    for (const book::TreeSlot& slot : book::accountTree(accounts)) {
        const records::Account* account = accounts.accountAt(slot.index);
        if (account) writeGnucashAccount(out, *account, slot.parentLinked, currency);
    }
    writeGnucashTransactionCount(out, tables.transactions.recordCount());

    TransactionGroups groups(tables, messages);
    if (!groups.sort()) return false;
    while (const TransactionGroup* group = groups.next()) {
        if (!group->splits.empty()) writeGnucashTransaction(out, *group->transaction, group->splits, currency);
    }
    writeGnucashTrailer(out);
    return true;
}
