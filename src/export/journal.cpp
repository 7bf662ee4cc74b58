// The journal: a heading, the commodity and the declarations, every account,
// then every transaction of the book in its order with its postings, and a
// comment for each split that cannot be read. The same pieces in the same
// order in both syntaxes; a JournalSyntax row spells what differs.
//
// The journal's balances come from the splits alone, and every transaction
// balances: the difference of one whose splits do not add up to zero goes to
// Equity:Imbalance, the splits of a transaction that cannot be fetched form a
// transaction of their own, and a split whose account is gone is posted on an
// account named after the lost account's unique ID.
#include "export/writers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/journal_names.h"
#include "export/journal_syntax.h"

namespace exports {

using journal_syntax::JournalOut;
using journal_syntax::JournalSyntax;

namespace {

class JournalWriter {
public:
    JournalWriter(const book::Book& book, const JournalOptions& options, const JournalSyntax& syntax, OutFile& out)
        : book(book), options(options), syntax(syntax), out(out), journal{out, syntax, options.currency} {}

    void write() {
        nameAccounts();
        writeHeading();
        syntax.preamble(journal);
        writeAccounts();
        for (uint32_t place = 0; place < book.transactionCount(); ++place) writeTransaction(book.transactionAt(place));
        if (!book.unreadableSplits().empty()) {
            out.put('\n');
            for (const uint32_t index : book.unreadableSplits()) {
                out.write("; split ");
                out.writeUnsigned(index);
                out.write(" cannot be read\n");
            }
        }
    }

private:
    const book::Book& book;
    const JournalOptions& options;
    const JournalSyntax& syntax;
    OutFile& out;
    JournalOut journal;

    // Journal account names.
    journal_names::PostingAccountNames names;

    // What a posting line on an account starts with, made once per account
    // rather than per posting: the indent and the name, with and without the
    // cleared mark, and the columns the one without takes.
    struct PostingLead {
        std::string plain;
        std::string cleared;
        size_t plainColumns = 0;
    };
    // The Palm accounts by record index, then the accounts that are gone in
    // the order of Book::missingAccounts(), then the imbalance account.
    std::vector<PostingLead> leads;
    // Where amounts end, so that they line up.
    size_t amountEnd = 0;
    // The last dated transaction's date, and "\nDATE" for it.
    uint32_t lastDate = 0x10000;
    char dateText[1 + records::kPalmDateTextMax] = {'\n'};
    size_t dateLength = 0;
    // What follows every amount: a blank, the commodity and the line's end,
    // copied as one piece of its fixed room when it fits there.
    static constexpr size_t kSuffixRoom = 32;
    std::string suffix;
    char suffixPiece[kSuffixRoom] = {};

    void nameAccounts() {
        names = journal_names::namePostingAccounts(book, syntax.names);
        leads.assign(book.accountRecords() + names.missing.size() + 1, PostingLead{});
        auto lead = [&](PostingLead& to, const std::string& name, size_t width) {
            to.plain.assign(syntax.postingIndent, ' ');
            to.plain.append(name);
            to.cleared.assign(syntax.postingIndent, ' ');
            to.cleared.append("* ").append(name);
            to.plainColumns = syntax.postingIndent + width;
        };
        // Every record index has a lead, as every one has a name (empty for
        // a record that cannot be read); the widest is among the tree's.
        for (size_t index = 0; index < book.accountRecords(); ++index) {
            lead(leads[index], names.palm[index], journal_syntax::columns(names.palm[index]));
        }
        size_t widest = names.imbalance.size();
        for (const uint32_t index : book.accountTree()) {
            widest = std::max(widest, leads[index].plainColumns - syntax.postingIndent);
        }
        for (size_t k = 0; k < names.missing.size(); ++k) {
            lead(leads[book.accountRecords() + k], names.missing[k], names.missing[k].size());
            widest = std::max(widest, names.missing[k].size());
        }
        lead(leads.back(), names.imbalance, names.imbalance.size());
        // Indent, cleared mark, the name, two blanks and a dozen digits; a
        // very long name does not push every amount far to the right.
        amountEnd = syntax.postingIndent + 2 + std::min<size_t>(widest, 60) + 2 + 12;
        suffix.assign(1, ' ');
        suffix.append(options.currency).push_back('\n');
        if (suffix.size() <= kSuffixRoom) std::copy(suffix.begin(), suffix.end(), suffixPiece);
    }

    const PostingLead& leadOf(const book::Posting& posting) const {
        if (!posting.missingAccount()) return leads[posting.account];
        const std::span<const uint32_t> uids = book.missingAccounts();
        return leads[book.accountRecords() +
                     size_t(std::lower_bound(uids.begin(), uids.end(), posting.account) - uids.begin())];
    }

    void writeHeading() {
        out.write("; Plain-text accounting journal written by tallyvale2csv from the databases\n;   accounts:     ");
        journal_syntax::writePath(out, options.accountsPath);
        out.write("\n;   splits:       ");
        journal_syntax::writePath(out, options.splitsPath);
        out.write("\n;   transactions: ");
        journal_syntax::writePath(out, options.transactionsPath);
        out.write("\n\n");
    }

    // Parents before their children, then the accounts that are gone and
    // the tool's own.
    void writeAccounts() {
        for (const uint32_t index : book.accountTree()) {
            const records::Account& account = book.account(index)->record;
            syntax.openAccount(journal, names.palm[index]);
            journal.metadataNumber("palm-uid", account.uniqueId);
            journal.metadataMoney("palm-balance", account.balance);
            journal.metadataMoney("palm-expected-balance", account.expectedBalance);
            if (!account.description.empty()) syntax.metadataText(journal, "description", account.description);
        }
        const std::span<const uint32_t> missing = book.missingAccounts();
        for (size_t k = 0; k < missing.size(); ++k) {
            syntax.openAccount(journal, names.missing[k]);
            journal.metadataNumber("palm-uid", missing[k]);
        }
        if (book.anyImbalance()) syntax.openAccount(journal, names.imbalance);
    }

    void writeTransaction(const book::Transaction& transaction) {
        const records::TransactionFields& fields = transaction.fields;
        const int64_t difference = -transaction.sum;

        if (transaction.missing() || transaction.undated()) {
            out.put('\n');
            out.write(journal_syntax::kFirstDayText);
        } else {
            // Transactions come in date order, most sharing the last one's
            // date: its text is kept, with the blank line's end before it
            // (2.7M instructions fewer, 1.8% of -L on the 65,535 set).
            if (fields.date != lastDate) {
                lastDate = fields.date;
                dateLength = 1 + records::palmDateChars(fields.date, dateText + 1);
            }
            out.write(dateText, dateLength);
        }
        syntax.transactionHead(journal, transaction, difference == 0);
        if (transaction.missing()) journal.metadataNumber("missing-transaction", transaction.uniqueId);
        if (transaction.undated()) journal.metadataNumber("undated", fields.date);
        if (fields.isScheduled) journal.metadataRepeatRule("scheduled", fields);
        if (syntax.note) syntax.note(journal, fields.note);

        for (const uint32_t split : book.postingsOf(transaction)) {
            const book::Posting& posting = book.posting(split);
            writePosting(leadOf(posting), posting.amount, posting.cleared());
        }
        if (difference != 0) writePosting(leads.back(), difference, false);
    }

    // The lead, then the blanks, the amount and the suffix made in one piece
    // of fixed-size copies and written at once: two writes a line where it
    // took eight, with the leads 10.2M instructions fewer, 7% of -L on the
    // benchmark's 65,535 set (10.4M of -B).
    void writePosting(const PostingLead& lead, int64_t amount, bool cleared) {
        static constexpr char kBlanks[] =
            "                                                                                ";
        constexpr size_t kBlankRoom = sizeof kBlanks - 1;
        out.write(cleared ? lead.cleared : lead.plain);
        char money[24];
        const size_t length = journal_syntax::moneyText(amount, money);
        const size_t used = lead.plainColumns + (cleared ? 2 : 0) + length;
        size_t blanks = amountEnd > used ? amountEnd - used : 0;
        blanks = std::max<size_t>(blanks, 2);
        while (blanks > kBlankRoom) {
            out.write(kBlanks, kBlankRoom);
            blanks -= kBlankRoom;
        }
        char tail[kBlankRoom + sizeof money + kSuffixRoom];
        std::memcpy(tail, kBlanks, kBlankRoom);
        std::memcpy(tail + blanks, money, sizeof money);
        if (suffix.size() <= kSuffixRoom) {
            std::memcpy(tail + blanks + length, suffixPiece, kSuffixRoom);
            out.write(tail, blanks + length + suffix.size());
        } else {
            out.write(tail, blanks + length);
            out.write(suffix);
        }
    }
};

}  // namespace

bool writeJournal(const book::Book& book, const JournalOptions& options, OutFile& out) {
    if (!out.isOpen()) return false;
    JournalWriter writer(book, options, options.beancount ? journal_syntax::kBeancount : journal_syntax::kLedger, out);
    writer.write();
    return true;
}

}  // namespace exports
