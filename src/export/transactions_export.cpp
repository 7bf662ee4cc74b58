// The transactions file: every account, then every transaction with its
// splits, as delimited lines or as a GnuCash XML document.
#include "export/transactions_export.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "book/account_tree.h"
#include "export/delimited.h"
#include "export/error_lines.h"
#include "export/gnucash_xml.h"
#include "export/out_file.h"
#include "export/writers.h"

int compareSplitEntries(const SplitEntry& left, const SplitEntry& right) {
    if (left.transactionUid > right.transactionUid) return 1;
    if (left.transactionUid < right.transactionUid) return -1;
    return int(left.lineNumber) - int(right.lineNumber);
}

namespace {

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

void writeAccountLine(OutFile& out, const records::Account& account, char d) {
    out.writeUnsigned(account.uniqueId);
    out.put(d);
    writeDelimitedText(out, account.name, d);
    out.put(d);
    writeDelimitedText(out, account.description, d);
    out.put(d);
    out.writeMoney(account.balance);
    out.put(d);
    out.writeMoney(account.expectedBalance);
    out.put('\n');
}

void writeTransactionHeader(OutFile& out, const records::TransactionFields& transaction, const char* date, char d) {
    out.writeUnsigned(transaction.uniqueId);
    out.put(d);
    out.write(date);
    out.put(d);
    writeDelimitedText(out, transaction.payee, d);
    out.put(d);
    out.writeUnsigned(transaction.numSplits);
    out.put(d);
    writeDelimitedText(out, transaction.note, d);
    out.put('\n');
}

// A split line begins with a TAB whatever the delimiter.
void writeSplitLine(OutFile& out, const records::Split& split, char d) {
    out.put('\t');
    out.writeUnsigned(split.uniqueId);
    out.put(d);
    out.writeUnsigned(split.accountUid);
    out.put(d);
    out.writeUnsigned(split.lineNumber);
    out.put(d);
    out.writeSigned(split.amount);
    out.put(d);
    out.put('\n');
}

}  // namespace

bool exports::writeTransactions(records::Tables tables, const TransactionsOptions& options, OutFile& out, FILE* errors) {
    ErrorLines messages(errors);
    records::AccountsDB& accounts = tables.accounts;
    records::SplitsDB& splits = tables.splits;
    records::TransactionsDB& transactions = tables.transactions;
    const char d = options.delimiter;
    const bool gnucash = options.gnucash;
    const std::string_view currency = options.currencyCode;

    if (gnucash) {
        writeGnucashHead(out, accounts.recordCount(), options.utf8Texts, currency);
        for (const book::TreeSlot& slot : book::accountTree(accounts)) {
            const records::Account* account = accounts.accountAt(slot.index);
            if (account) writeGnucashAccount(out, *account, slot.parentLinked, currency);
        }
    } else {
        const uint32_t count = accounts.recordCount();
        for (uint32_t i = 0; i < count; ++i) {
            const records::Account* account = accounts.accountAt(i);
            if (account) writeAccountLine(out, *account, d);
        }
    }
    if (gnucash) writeGnucashTransactionCount(out, transactions.recordCount());

    // The work list: four numbers per split record, zero for one that cannot
    // be fetched.
    const uint32_t count = splits.recordCount();
    std::unique_ptr<SplitEntry[], FreeDeleter> list;
    if (count > 0) {
        list.reset(static_cast<SplitEntry*>(std::calloc(count, sizeof(SplitEntry))));
        if (!list) {
            messages.add("Cannot calloc splitlist.\n");
            return false;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const records::Split* split = splits.splitAt(i);
        if (split) list[i] = SplitEntry{split->transactionUid, split->lineNumber, split->uniqueId, i};
    }
    // The order of compareSplitEntries, with ties (the same line number twice
    // in one transaction) left in index order, so that they come out the same
    // on every run. Compared inline: the sort makes a million comparisons.
    auto before = [](const SplitEntry& left, const SplitEntry& right) {
        if (left.transactionUid != right.transactionUid) return left.transactionUid < right.transactionUid;
        if (left.lineNumber != right.lineNumber) return left.lineNumber < right.lineNumber;
        return left.splitIndex < right.splitIndex;
    };
    // Splits are mostly stored in transaction order already.
    if (!std::is_sorted(list.get(), list.get() + count, before)) std::sort(list.get(), list.get() + count, before);

    // Each group: a transaction and the run of its entries, at most its split
    // count of them. A transaction with split count 0 takes all of its
    // entries, so that GnuCash never gets a transaction without splits.
    char date[records::kPalmDateTextMax + 1];
    // Filled by every look-up; made once, as clearing it is not free.
    records::TransactionFields fields;
    uint32_t position = 0;
    while (position < count) {
        const SplitEntry& first = list[position];
        // What transactionByUid would fetch, its texts read in place.
        const records::TransactionFields* transaction =
            transactions.fieldsByUid(first.transactionUid, &fields) ? &fields : nullptr;
        if (!transaction) {
            messages.add("Cannot find transaction id ");
            messages.addNumber(first.transactionUid);
            messages.add(" for split id ");
            messages.addNumber(first.splitUid);
            messages.add("\n");
            ++position;
            continue;
        }
        const uint32_t uid = transaction->uniqueId;
        const uint32_t splitCount = transaction->numSplits;
        const bool takeAll = splitCount == 0;
        // The date text once per transaction, NUL-terminated for both forms.
        date[records::palmDateChars(transaction->date, date)] = '\0';

        // The GnuCash element is opened with its first split.
        bool opened = false;
        if (!gnucash) writeTransactionHeader(out, *transaction, date, d);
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
            ++position;
            const records::Split* split = splits.splitAt(entry.splitIndex);
            // Only the split the entry describes belongs here. An entry left
            // all zero by a split that could not be read names index 0, which
            // holds some other split: with a transaction of unique ID 0 that
            // split would be written twice. Such an entry, or a split that can
            // no longer be fetched, takes no place in the group.
            if (!split || split->uniqueId != entry.splitUid || split->transactionUid != uid) continue;
            ++k;
            if (!gnucash) {
                writeSplitLine(out, *split, d);
                continue;
            }
            if (!opened) {
                writeGnucashTransactionOpening(out, *transaction, date, currency);
                opened = true;
            }
            writeGnucashSplit(out, *split);
        }
        if (opened) writeGnucashTransactionClosing(out);
    }
    if (gnucash) writeGnucashTrailer(out);

    return true;
}
