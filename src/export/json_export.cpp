// The book as one JSON document (RFC 8259), in UTF-8 whatever the run's text
// choice: the databases, every readable account in tree order, every
// transaction in the book's order with its postings, and the splits that
// cannot be read.
//
// Each account and each transaction takes one line, so that the document
// reads and compares line by line. Amounts come twice: as an integer of
// hundredths, exact, and as the decimal text of the same value.
#include "export/writers.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "export/byte_scan.h"
#include "export/utf8_text.h"
#include "records/transaction.h"

namespace exports {

namespace {

// The word of each kind of account.
const char* kindWord(book::Kind kind) {
    switch (kind) {
        case book::Kind::Asset: return "asset";
        case book::Kind::Liability: return "liability";
        case book::Kind::Income: return "income";
        case book::Kind::Expense: return "expense";
        case book::Kind::Equity: return "equity";
        case book::Kind::Unknown: break;
    }
    return "unknown";
}

class JsonWriter {
public:
    JsonWriter(const book::Book& book, const JsonOptions& options, records::Tables tables, OutFile& out)
        : book(book), options(options), tables(tables), out(out) {}

    void write() {
        out.write("{\"version\":");
        asciiString(options.version);
        out.write(",\"currency\":");
        asciiString(options.currency);
        out.write(",\n\"databases\":{");
        database("accounts", options.accountsPath, tables.accounts, book.accountCounts());
        out.put(',');
        database("splits", options.splitsPath, tables.splits, book.splitCounts());
        out.put(',');
        database("transactions", options.transactionsPath, tables.transactions, book.transactionCounts());
        out.write("},\n\"accounts\":[");
        bool first = true;
        for (const uint32_t index : book.accountTree()) {
            out.write(first ? "\n" : ",\n");
            first = false;
            account(*book.account(index));
        }
        out.write("],\n\"missingAccounts\":[");
        numbers(book.missingAccounts());
        out.write("],\n\"transactions\":[");
        first = true;
        for (uint32_t place = 0; place < book.transactionCount(); ++place) {
            out.write(first ? "\n" : ",\n");
            first = false;
            transaction(book.transactionAt(place));
        }
        out.write("],\n\"unreadable\":[");
        numbers(book.unreadableSplits());
        out.write("]}\n");
    }

private:
    // A text of Palm bytes: Windows-1252 made UTF-8, JSON's escapes for the
    // quote, the backslash and the control characters.
    void palmString(std::string_view text) {
        out.put('"');
        palmChars(text);
        out.put('"');
    }

    // The same without the quotes. Runs of bytes that go through as they are
    // are copied at once, found sixteen bytes at a time
    // (byte_scan::nextRunEnd); a byte at a time through asciiChar's switch it
    // was 68M instructions of the document on the benchmark's 65,535 set.
    void palmChars(std::string_view text) {
        const char* const data = text.data();
        const size_t size = text.size();
        size_t run = 0;
        for (size_t i = byte_scan::nextRunEnd(data, size, 0, '"', '\\', '\\'); i < size;
             i = byte_scan::nextRunEnd(data, size, i + 1, '"', '\\', '\\')) {
            out.write(text.substr(run, i - run));
            run = i + 1;
            const unsigned char byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x80) {
                const utf8_text::Utf8Form& form = utf8_text::kForms[byte];
                out.write(form.bytes, form.size);
            } else {
                asciiChar(text[i]);
            }
        }
        out.write(text.substr(run));
    }

    // A path of the command line: its UTF-8 kept, any other byte taken as
    // Windows-1252.
    void pathString(std::string_view path) {
        out.put('"');
        for (size_t i = 0; i < path.size();) {
            if (const size_t length = utf8_text::sequenceLength(path, i)) {
                out.write(path.substr(i, length));
                i += length;
                continue;
            }
            palmChars(path.substr(i++, 1));
        }
        out.put('"');
    }

    void asciiString(std::string_view text) {
        out.put('"');
        for (const char c : text) asciiChar(c);
        out.put('"');
    }

    void asciiChar(char c) {
        switch (c) {
            case '"': out.write("\\\""); return;
            case '\\': out.write("\\\\"); return;
            case '\b': out.write("\\b"); return;
            case '\f': out.write("\\f"); return;
            case '\n': out.write("\\n"); return;
            case '\r': out.write("\\r"); return;
            case '\t': out.write("\\t"); return;
            default: break;
        }
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
            out.write(escape, sizeof escape);
        } else {
            out.put(c);
        }
    }

    void key(const char* name) {
        out.put('"');
        out.write(name);
        out.write("\":");
    }

    void amount(const char* name, int64_t hundredths) {
        key(name);
        out.write("{\"hundredths\":");
        out.writeSigned(hundredths);
        out.write(",\"decimal\":\"");
        out.writeMoney(hundredths);
        out.write("\"}");
    }

    void boolean(bool value) { out.write(value ? "true" : "false"); }

    void numbers(std::span<const uint32_t> values) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) out.put(',');
            out.writeUnsigned(values[i]);
        }
    }

    void date(uint16_t value) {
        char text[records::kPalmDateTextMax];
        out.put('"');
        out.write(text, records::palmDateChars(value, text));
        out.put('"');
    }

    void database(const char* name, const std::string& path, const records::PdbTable& table,
                  book::RecordCounts counts) {
        key(name);
        out.write("{\"path\":");
        pathString(path);
        out.write(",\"name\":");
        const palmdb::Database* db = table.database();
        palmString(db ? std::string_view(db->header().name) : std::string_view());
        out.write(",\"records\":");
        out.writeUnsigned(counts.records);
        out.write(",\"unreadable\":");
        out.writeUnsigned(counts.unreadable);
        out.put('}');
    }

    void account(const book::Account& account) {
        const records::Account& record = account.record;
        out.write("{\"uid\":");
        out.writeUnsigned(account.uniqueId());
        out.write(",\"index\":");
        out.writeUnsigned(account.index);
        out.write(",\"name\":");
        palmString(record.name);
        // The names from the topmost linked ancestor down, joined by ":".
        out.write(",\"fullName\":\"");
        book.namePath(account.index, &path);
        for (size_t i = 0; i < path.size(); ++i) {
            if (i) out.put(':');
            palmChars(book.account(path[i])->name());
        }
        out.write("\",\"description\":");
        palmString(record.description);
        out.write(",\"type\":");
        out.writeUnsigned(record.type);
        out.write(",\"typeWord\":\"");
        out.write(account.kind->typeWord);
        out.write("\",\"kind\":\"");
        out.write(kindWord(account.kind->kind));
        out.write("\",\"parent\":");
        if (const book::Account* parent = book.account(account.parent)) {
            out.writeUnsigned(parent->uniqueId());
            out.write(",\"parentIndex\":");
            out.writeUnsigned(parent->index);
        } else {
            out.write("null,\"parentIndex\":null");
        }
        out.put(',');
        amount("balance", record.balance);
        out.put(',');
        amount("expectedBalance", record.expectedBalance);
        out.write(",\"creditAccount\":");
        boolean(record.creditAccount);
        out.put(',');
        amount("creditLimit", record.creditLimit);
        out.put(',');
        amount("splitBalance", account.splitSum);
        out.write(",\"splitCount\":");
        out.writeUnsigned(account.splitCount);
        out.put('}');
    }

    void transaction(const book::Transaction& transaction) {
        const records::TransactionFields& fields = transaction.fields;
        const bool missing = transaction.missing();
        out.write("{\"uid\":");
        out.writeUnsigned(transaction.uniqueId);
        out.write(",\"index\":");
        if (missing) {
            out.write("null,\"date\":null,\"dateValue\":null");
        } else {
            out.writeUnsigned(transaction.index);
            out.write(",\"date\":");
            if (transaction.undated()) {
                out.write("null");
            } else {
                date(fields.date);
            }
            out.write(",\"dateValue\":");
            out.writeUnsigned(fields.date);
        }
        out.write(",\"number\":");
        palmString(fields.number);
        out.write(",\"payee\":");
        palmString(fields.payee);
        out.write(",\"note\":");
        palmString(fields.note);
        out.write(",\"splitCount\":");
        out.writeUnsigned(fields.numSplits);
        out.write(",\"scheduled\":");
        boolean(fields.isScheduled);
        out.write(",\"repeat\":");
        repeat(fields);
        // What the outputs mark about the transaction, in this order.
        out.write(",\"status\":[");
        bool first = true;
        auto status = [&](bool on, const char* word) {
            if (!on) return;
            if (!first) out.put(',');
            first = false;
            out.put('"');
            out.write(word);
            out.put('"');
        };
        status(missing, "missing-transaction");
        status(transaction.undated(), "undated");
        status(fields.isScheduled, "scheduled");
        status(transaction.sum != 0, "unbalanced");
        out.write("],");
        amount("sum", transaction.sum);
        out.write(",\"postings\":[");
        first = true;
        for (const uint32_t split : book.postingsOf(transaction)) {
            if (!first) out.put(',');
            first = false;
            posting(split, book.posting(split));
        }
        out.write("]}");
    }

    void repeat(const records::TransactionFields& fields) {
        if (!fields.repeat) {
            out.write("null");
            return;
        }
        const records::RepeatInfo& repeat = *fields.repeat;
        out.write("{\"interval\":\"");
        out.write(records::RepeatInfo::intervalWord(repeat.interval));
        out.write("\",\"intervalValue\":");
        out.writeUnsigned(repeat.interval);
        out.write(",\"frequency\":");
        out.writeUnsigned(repeat.frequency);
        out.write(",\"repeatOn\":");
        out.writeUnsigned(repeat.repeatOn);
        out.write(",\"repeats\":");
        out.writeSigned(repeat.numRepeats);
        out.write(",\"endDate\":");
        if (book::isCalendarDate(repeat.endDate)) {
            date(repeat.endDate);
        } else {
            out.write("null");
        }
        out.write(",\"endDateValue\":");
        out.writeUnsigned(repeat.endDate);
        out.write(",\"endByDate\":");
        boolean(repeat.endByDate);
        out.write(",\"toBeCleared\":");
        boolean(repeat.toBeCleared);
        out.put('}');
    }

    void posting(uint32_t split, const book::Posting& posting) {
        out.write("{\"split\":");
        out.writeUnsigned(posting.splitUid);
        out.write(",\"index\":");
        out.writeUnsigned(split);
        out.write(",\"line\":");
        out.writeUnsigned(book.lineNumber(split));
        out.write(",\"account\":");
        if (posting.missingAccount()) {
            out.writeUnsigned(posting.account);
            out.write(",\"accountIndex\":null");
        } else {
            out.writeUnsigned(book.account(posting.account)->uniqueId());
            out.write(",\"accountIndex\":");
            out.writeUnsigned(posting.account);
        }
        out.put(',');
        amount("amount", posting.amount);
        out.write(",\"cleared\":");
        boolean(posting.cleared());
        out.put('}');
    }

    const book::Book& book;
    const JsonOptions& options;
    records::Tables tables;
    OutFile& out;
    std::vector<uint32_t> path;
};

}  // namespace

bool writeJson(records::Tables tables, const book::Book& book, const JsonOptions& options, OutFile& out) {
    if (!out.isOpen()) return false;
    JsonWriter(book, options, tables, out).write();
    return true;
}

}  // namespace exports
