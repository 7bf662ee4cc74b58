// The QIF file of the whole book, in the order of a whole-file export of
// Quicken: the account list, the category list, then each QIF account's
// section with its entries.
//
// A transaction is one entry, in the section of the first QIF account it
// touches (in the order of the account list): its amount is the sum of the
// transaction's postings on that account, and its other postings are the
// other side, as a category or a transfer "[account]". Importers make the
// other side of a transfer from it; an entry in each account would show
// every transfer twice. Every entry balances: the difference of a
// transaction whose postings do not add up goes to the category Imbalance,
// and a transaction with no posting on a QIF account is an entry of the
// tool's own account Unassigned.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "export/journal_names.h"
#include "export/out_file.h"
#include "export/qif_names.h"
#include "export/qif_text.h"
#include "export/writers.h"

namespace {

using book::kNone;

// A record text on one QIF line: every control byte (a line break too)
// becomes a space.
void writeText(OutFile& out, std::string_view text) { qif_text::writeSpaced(out, text, journal_names::isControl); }

void writeTextLine(OutFile& out, char code, std::string_view text) {
    out.put(code);
    writeText(out, text);
    out.put('\n');
}

class QifBookWriter {
public:
    QifBookWriter(const book::Book& book, OutFile& out) : book(book), out(out), names(qif_names::nameAccounts(book)) {}

    void write() {
        planSections();
        writeAccountList();
        writeCategoryList();
        for (uint32_t section = 0; section + 1 < sectionStart.size(); ++section) writeSection(section);
    }

private:
    const book::Book& book;
    OutFile& out;
    const qif_names::BookNames names;

    // The QIF accounts in the order of the account list (tree order), by
    // record index; the section of Unassigned, when there is one, comes
    // after theirs.
    std::vector<uint32_t> qifAccounts;
    bool hasUnassigned = false;
    // The entries of each section in book order: entries[sectionStart[s]]
    // up to entries[sectionStart[s + 1]].
    std::vector<uint32_t> sectionStart;
    std::vector<const book::Transaction*> entries;

    static constexpr std::string_view kFirstDayText = "1904-01-01";

    // The section of every transaction: that of the first QIF account among
    // its postings, else Unassigned's. Two passes over the book's order, one
    // counting and one placing, keep book order within each section.
    void planSections() {
        std::vector<uint32_t> sectionOf(book.accountRecords(), kNone);
        for (const uint32_t index : book.accountTree()) {
            if (!qif_names::isQifAccount(*book.account(index))) continue;
            sectionOf[index] = uint32_t(qifAccounts.size());
            qifAccounts.push_back(index);
        }
        const uint32_t unassigned = uint32_t(qifAccounts.size());
        const std::span<const book::Transaction* const> order = book.transactionOrder();
        std::vector<uint32_t> sections(order.size());
        std::vector<uint32_t> counts(unassigned + 2, 0);
        for (size_t t = 0; t < order.size(); ++t) {
            uint32_t section = unassigned;
            for (const uint32_t split : book.postingsOf(*order[t])) {
                const book::Posting& posting = book.posting(split);
                if (!posting.missingAccount()) section = std::min(section, sectionOf[posting.account]);
            }
            sections[t] = section;
            ++counts[section + 1];
        }
        hasUnassigned = counts[unassigned + 1] != 0;
        for (uint32_t s = 0; s <= unassigned; ++s) counts[s + 1] += counts[s];
        entries.resize(order.size());
        std::vector<uint32_t> next(counts.begin(), counts.end() - 1);
        for (size_t t = 0; t < order.size(); ++t) entries[next[sections[t]]++] = order[t];
        if (!hasUnassigned) counts.pop_back();
        sectionStart = std::move(counts);
    }

    std::string_view sectionName(uint32_t section) const {
        return section < qifAccounts.size() ? std::string_view(names.accounts[qifAccounts[section]])
                                            : qif_names::kUnassigned;
    }
    const char* sectionType(uint32_t section) const {
        return section < qifAccounts.size() ? book.account(qifAccounts[section])->kind->qifBookType : "Oth A";
    }

    void writeAccountList() {
        out.write("!Option:AutoSwitch\n!Account\n");
        for (const uint32_t index : qifAccounts) {
            const book::Account& account = *book.account(index);
            writeTextLine(out, 'N', names.accounts[index]);
            writeTextLine(out, 'T', account.kind->qifBookType);
            writeTextLine(out, 'D', account.record.description);
            out.write("^\n");
        }
        if (hasUnassigned) {
            writeTextLine(out, 'N', qif_names::kUnassigned);
            out.write("TOth A\nDTransactions without a split on an account\n^\n");
        }
        out.write("!Clear:AutoSwitch\n");
    }

    void writeCategory(std::string_view name, std::string_view description, char type) {
        writeTextLine(out, 'N', name);
        writeTextLine(out, 'D', description);
        out.put(type);
        out.write("\n^\n");
    }

    void writeCategoryList() {
        out.write("!Type:Cat\n");
        for (const uint32_t index : book.accountTree()) {
            const book::Account& account = *book.account(index);
            if (qif_names::isQifAccount(account)) continue;
            writeCategory(names.accounts[index], account.record.description, account.kind->qifCategory);
        }
        for (const std::string& name : names.missingAccounts) writeCategory(name, "Splits whose account is gone", 'E');
        if (book.anyImbalance()) {
            writeCategory(qif_names::kImbalance, "Differences of transactions whose splits do not add up to zero", 'E');
        }
    }

    void writeSection(uint32_t section) {
        out.write("!Account\n");
        writeTextLine(out, 'N', sectionName(section));
        out.put('T');
        out.write(sectionType(section));
        out.write("\n^\n!Type:");
        out.write(sectionType(section));
        out.put('\n');
        const uint32_t account = section < qifAccounts.size() ? qifAccounts[section] : kNone;
        for (uint32_t at = sectionStart[section]; at < sectionStart[section + 1]; ++at) {
            writeEntry(*entries[at], account);
        }
    }

    bool onAccount(const book::Posting& posting, uint32_t account) const {
        return !posting.missingAccount() && posting.account == account;
    }

    // The category or "[account]" of a posting of the other side.
    void writeOtherSide(const book::Posting& posting) {
        if (posting.missingAccount()) {
            const std::span<const uint32_t> missing = book.missingAccounts();
            const size_t k = size_t(std::lower_bound(missing.begin(), missing.end(), posting.account) - missing.begin());
            out.write(names.missingAccounts[k]);
            return;
        }
        const std::string& name = names.accounts[posting.account];
        if (!qif_names::isQifAccount(*book.account(posting.account))) {
            out.write(name);
            return;
        }
        out.put('[');
        out.write(name);
        out.put(']');
    }

    // The entry of a transaction in the section of account (kNone: Unassigned).
    void writeEntry(const book::Transaction& transaction, uint32_t account) {
        const std::span<const uint32_t> postings = book.postingsOf(transaction);
        int64_t amount = 0;
        bool cleared = account != kNone;
        size_t others = transaction.sum != 0;
        for (const uint32_t split : postings) {
            const book::Posting& posting = book.posting(split);
            if (onAccount(posting, account)) {
                amount += posting.amount;
                cleared = cleared && posting.cleared();
            } else {
                ++others;
            }
        }

        out.put('D');
        if (transaction.bookDate() == book::kFirstDay) {
            out.write(kFirstDayText);
        } else {
            char date[records::kPalmDateTextMax];
            out.write(date, records::palmDateChars(transaction.fields.date, date));
        }
        out.write("\nT");
        out.writeMoney(amount);
        out.put('\n');
        if (cleared) out.write("C*\n");
        const records::TransactionFields& fields = transaction.fields;
        if (!fields.number.empty()) writeTextLine(out, 'N', fields.number);
        if (transaction.missing()) {
            out.write("PMissing transaction ");
            out.writeUnsigned(transaction.uniqueId);
            out.put('\n');
        } else if (!fields.payee.empty()) {
            writeTextLine(out, 'P', fields.payee);
        }
        if (transaction.undated()) {
            out.write("Mundated");
            if (!fields.note.empty()) out.write("; ");
            writeText(out, fields.note);
            out.put('\n');
        } else if (!fields.note.empty()) {
            writeTextLine(out, 'M', fields.note);
        }

        // The other side: one category or account, or a split line each
        // (their amounts, seen from this account, add up to the entry's).
        if (others == 1) {
            out.put('L');
            if (transaction.sum != 0) {
                out.write(qif_names::kImbalance);
            } else {
                for (const uint32_t split : postings) {
                    if (!onAccount(book.posting(split), account)) writeOtherSide(book.posting(split));
                }
            }
            out.put('\n');
        } else if (others > 1) {
            for (const uint32_t split : postings) {
                const book::Posting& posting = book.posting(split);
                if (onAccount(posting, account)) continue;
                out.put('S');
                writeOtherSide(posting);
                out.write("\n$");
                out.writeMoney(-int64_t(posting.amount));
                out.put('\n');
            }
            if (transaction.sum != 0) {
                out.put('S');
                out.write(qif_names::kImbalance);
                out.write("\n$");
                out.writeMoney(transaction.sum);
                out.put('\n');
            }
        }
        out.write("^\n");
    }
};

}  // namespace

bool exports::writeQifBook(const book::Book& book, const QifBookOptions& options, OutFile& out, FILE* errors) {
    if (!out.isOpen()) return false;
    QifBookWriter writer(book, out);
    writer.write();
    const size_t unreadable = book.unreadableSplits().size();
    if (unreadable != 0) {
        std::string line = options.splitsPath + ": " + std::to_string(unreadable) +
                           (unreadable == 1 ? " split cannot" : " splits cannot") +
                           " be read; the QIF book leaves " + (unreadable == 1 ? "it" : "them") + " out\n";
        std::fputs(line.c_str(), errors);
        std::fflush(errors);
    }
    return true;
}
