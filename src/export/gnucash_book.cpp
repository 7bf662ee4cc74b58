// The GnuCash book: every account in tree order and the accounts of the
// book's own, then every transaction that has splits and the splits of each
// missing transaction, as a GnuCash XML document.
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "book/account_tree.h"
#include "export/error_lines.h"
#include "export/gnucash_xml.h"
#include "export/out_file.h"
#include "export/transaction_groups.h"
#include "export/writers.h"

namespace exports {

namespace {

// A transaction element to write: what it takes of the transaction's fields
// (texts viewed in the transactions table, or in the groups for a missing
// one), its splits in Transactions::splits.
struct Element {
    uint32_t uniqueId;
    uint16_t date;
    bool missing;
    std::string_view payee, number, note;
    uint32_t firstSplit;
    uint32_t splitCount;
    int64_t sum;
};

// Every transaction element of the book, collected before the accounts are
// written: they need to know whether any transaction does not balance and
// which accounts the splits name that the book has none of. Collected in one
// walk, which a second walk over the groups would cost again (a sixth of the
// book's instructions).
struct Transactions {
    std::vector<Element> elements;
    std::vector<records::Split> splits;
    bool imbalance = false;
    // Sorted.
    std::vector<uint32_t> missingAccounts;

    // At most one element per split: reserved so that the vectors never
    // grow by copying (only the pages used count).
    explicit Transactions(uint32_t splitRecords) {
        elements.reserve(splitRecords);
        splits.reserve(splitRecords);
    }

    void add(const TransactionGroup& group, const GnucashAccountIds& accounts) {
        if (group.splits.empty()) return;
        const records::TransactionFields& fields = *group.transaction;
        elements.push_back(Element{fields.uniqueId, fields.date, group.missing, fields.payee, fields.number,
                                   fields.note, uint32_t(splits.size()), uint32_t(group.splits.size()), group.sum});
        splits.insert(splits.end(), group.splits.begin(), group.splits.end());
        if (group.sum != 0) imbalance = true;
        for (const records::Split& split : group.splits) {
            if (!accounts.contains(split.accountUid)) missingAccounts.push_back(split.accountUid);
        }
    }
};

}  // namespace

bool writeGnucashBook(records::Tables tables, const GnucashOptions& options, OutFile& out, FILE* errors) {
    ErrorLines messages(errors);
    records::AccountsDB& accounts = tables.accounts;
    const std::string_view currency = options.currencyCode;

    const std::vector<book::TreeSlot> slots = book::accountTree(accounts);
    std::vector<uint32_t> accountUids;
    accountUids.reserve(slots.size());
    for (const book::TreeSlot& slot : slots) {
        if (const records::Account* account = accounts.accountAt(slot.index)) accountUids.push_back(account->uniqueId);
    }
    const GnucashAccountIds accountIds(accountUids);

    TransactionGroups groups(tables, messages);
    if (!groups.sort()) return false;
    Transactions book(tables.splits.recordCount());
    while (const TransactionGroup* group = groups.next()) book.add(*group, accountIds);
    while (const TransactionGroup* group = groups.nextMissing()) book.add(*group, accountIds);
    std::vector<uint32_t>& missing = book.missingAccounts;
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());

    writeGnucashHead(out, uint32_t(accountUids.size() + missing.size() + book.imbalance), options.utf8Texts,
                     currency);
    for (const book::TreeSlot& slot : slots) {
        const records::Account* account = accounts.accountAt(slot.index);
        if (account) writeGnucashAccount(out, *account, slot.parentLinked, currency);
    }
    for (const uint32_t uid : missing) writeGnucashMissingAccount(out, uid, currency);
    if (book.imbalance) writeGnucashImbalanceAccount(out, currency);
    writeGnucashTransactionCount(out, uint32_t(book.elements.size()));

    uint32_t balancingSplits = 0;
    const std::span<const records::Split> splits(book.splits);
    records::TransactionFields fields;
    for (const Element& element : book.elements) {
        fields.uniqueId = element.uniqueId;
        fields.date = element.date;
        fields.payee = element.payee;
        fields.number = element.number;
        fields.note = element.note;
        const TransactionGroup group{&fields, splits.subspan(element.firstSplit, element.splitCount), element.sum,
                                     element.missing};
        writeGnucashTransaction(out, group, accountIds, &balancingSplits, currency);
    }
    writeGnucashTrailer(out);
    return true;
}

}  // namespace exports
