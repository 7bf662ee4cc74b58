// The postings CSV: one row per posting of the book, with everything the row
// needs to stand alone (its transaction's date, ID and texts, the account's
// journal name and type, the amount as a decimal, the currency, the cleared
// flag, the split's ID), so that a spreadsheet, pandas or hledger's CSV rules
// can rebuild every transaction from its rows.
//
// The rows of each transaction add up to zero, as in the journal: one whose
// postings do not gets a row on Equity:Imbalance with the difference. The
// file is UTF-8 whatever the run's text choice, and starts with a byte-order
// mark: Excel reads UTF-8 only behind one, and Python's csv (as "utf-8-sig")
// and hledger's CSV reader take it without a change to the first column's
// name.
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "export/byte_scan.h"
#include "export/delimited.h"
#include "export/journal_names.h"
#include "export/utf8_text.h"
#include "export/writers.h"
#include "records/transaction.h"

namespace exports {

namespace {

using book::Book;
using book::Transaction;

constexpr char kHeader[] =
    "\xEF\xBB\xBF"
    "date,transaction,number,payee,note,account,account_type,amount,currency,cleared,split,status\n";

// A record text as a field, added to row: quoted the RFC 4180 way when it
// holds a comma, a double quote, CR or LF (line breaks stay inside the
// quotes), and every byte of 0x80 or above in its UTF-8 form.
void appendText(std::string& row, std::string_view text) {
    const bool quoted = needsQuoting(text, ',');
    if (!quoted && byte_scan::asciiPrefix(text.data(), text.size()) == text.size()) {
        row.append(text);
        return;
    }
    if (quoted) row.push_back('"');
    // The runs that go through as they are found sixteen bytes at a time: a
    // byte at a time, the long notes of the bench's set (quoted, as they hold
    // commas) were most of this function's instructions. The scan stops at C0
    // controls too, which go through as they are.
    size_t run = 0;
    for (size_t i = 0; (i = byte_scan::nextRunEnd(text.data(), text.size(), i, '"', '"', '"')) < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80 && byte != '"') continue;
        row.append(text.substr(run, i - run));
        run = i + 1;
        if (byte == '"') {
            row.append("\"\"");
        } else {
            const utf8_text::Utf8Form& form = utf8_text::kForms[byte];
            row.append(form.bytes, form.size);
        }
    }
    row.append(text.substr(run));
    if (quoted) row.push_back('"');
}

void appendUnsigned(std::string& row, uint64_t value) {
    char digits[20];
    row.append(digits, size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

// An account name as a field (writeDelimitedText's form), added to row.
void appendName(std::string& row, std::string_view name) {
    if (!needsQuoting(name, ',')) {
        row.append(name);
        return;
    }
    row.push_back('"');
    for (const char c : name) {
        row.push_back(c);
        if (c == '"') row.push_back('"');
    }
    row.push_back('"');
}

class PostingsWriter {
public:
    PostingsWriter(const Book& book, const PostingsOptions& options, OutFile& out)
        : book(book), options(options), out(out) {
        // The account and account_type fields of each Palm account, made
        // once: a posting row copies them.
        accountFields.resize(names.palm.size());
        for (uint32_t index = 0; index < accountFields.size(); ++index) {
            const book::Account* account = book.account(index);
            if (!account) continue;
            std::string& field = accountFields[index];
            appendName(field, names.palm[index]);
            field.push_back(',');
            field.append(account->kind->typeWord);
            field.push_back(',');
        }
        appendName(imbalanceField, names.imbalance);
        imbalanceField.append(",,");
    }

    void write() {
        out.write(kHeader);
        for (uint32_t place = 0; place < book.transactionCount(); ++place) {
            const Transaction transaction = book.transactionAt(place);
            // No postings, no rows (and a sum of zero).
            if (transaction.firstPosting == transaction.endPosting) continue;
            const char* status = transaction.missing() ? "missing-transaction" : transaction.undated() ? "undated" : "";
            // The transaction's fields, made once for all its rows: made
            // again for each row, with each row's account fields, they were
            // 28M instructions of the 65,535 set's 143M.
            makeTransactionFields(transaction);
            for (const uint32_t split : book.postingsOf(transaction)) {
                const book::Posting& posting = book.posting(split);
                out.write(transactionFields);
                if (posting.missingAccount()) {
                    // An account that is gone: its name, no type word.
                    writeDelimitedText(out, names.of(book, posting), ',');
                    out.write(",,");
                } else {
                    out.write(accountFields[posting.account]);
                }
                writeAmount(posting.amount);
                out.write(posting.cleared() ? "true," : "false,");
                out.writeUnsigned(posting.splitUid);
                out.put(',');
                out.write(status);
                out.put('\n');
            }
            if (transaction.sum != 0) {
                out.write(transactionFields);
                out.write(imbalanceField);
                writeAmount(-transaction.sum);
                out.write("false,,imbalance\n");
            }
        }
    }

private:
    const Book& book;
    const PostingsOptions& options;
    OutFile& out;
    // The account names of the journal (ledger syntax), exactly.
    const journal_names::PostingAccountNames names =
        journal_names::namePostingAccounts(book, journal_names::kLedgerNames);
    // By account record index: its name and type word as fields, each with
    // its comma; empty for an account that cannot be read.
    std::vector<std::string> accountFields;
    std::string imbalanceField;
    // The date, transaction, number, payee and note fields of the
    // transaction being written, each with its comma.
    std::string transactionFields;

    void makeTransactionFields(const Transaction& transaction) {
        std::string& row = transactionFields;
        row.clear();
        char date[records::kPalmDateTextMax];
        row.append(date, records::palmDateChars(transaction.bookDate(), date));
        row.push_back(',');
        if (!transaction.missing()) appendUnsigned(row, transaction.uniqueId);
        row.push_back(',');
        appendText(row, transaction.fields.number);
        row.push_back(',');
        appendText(row, transaction.fields.payee);
        row.push_back(',');
        appendText(row, transaction.fields.note);
        row.push_back(',');
    }

    // amount and currency, each with its comma.
    void writeAmount(int64_t hundredths) {
        out.writeMoney(hundredths);
        out.put(',');
        out.write(options.currency);
        out.put(',');
    }
};

}  // namespace

bool writePostingsCsv(const Book& book, const PostingsOptions& options, OutFile& out) {
    if (!out.isOpen()) return false;
    PostingsWriter(book, options, out).write();
    return true;
}

}  // namespace exports
