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
#include <cstring>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "export/byte_scan.h"
#include "export/out_file.h"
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
    // The break for Unknown leads here, as does a value outside the enumerators, so the caller
    // gets a word in either case.
    return "unknown";
}

// Pieces of the document made in a buffer on the stack and handed to the file
// in one write: the keys, numbers, dates and amounts between the texts of a
// transaction, and each posting. Each piece's buffer holds the most its
// literals, numbers, dates and amounts can make. Written to the file one by
// one, each was a write of its own that read back the file's position and
// room after the bytes it stored (bytes may alias them): about 30 writes a
// transaction and 15 a posting, 22M instructions more for the document of
// the 65,535 set (181M in all).
namespace made {

// The digits of a 64-bit number.
constexpr size_t kNumberMax = 20;
// A date between double quotes.
constexpr size_t kDateMax = records::kPalmDateTextMax + 2;
// {"hundredths":N,"decimal":"N.NN"}: the keys and quotes, a sign and the
// digits twice, a 0 and the point.
constexpr size_t kAmountMax = sizeof "{\"hundredths\":,\"decimal\":\"\"}" + 2 * (1 + kNumberMax) + 2;

// A literal, without its terminating NUL.
template <size_t N>
char* text(char* at, const char (&literal)[N]) {
    std::memcpy(at, literal, N - 1);
    return at + N - 1;
}

// "%u"
inline char* number(char* at, uint64_t value) { return OutFile::decimalDigits(value, at); }

inline char* boolean(char* at, bool value) { return value ? text(at, "true") : text(at, "false"); }

// The text of a Palm date between double quotes.
inline char* date(char* at, uint16_t value) {
    *at++ = '"';
    at += records::palmDateChars(value, at);
    *at++ = '"';
    return at;
}

// {"hundredths":-1234,"decimal":"-12.34"}: what OutFile::writeSigned and
// OutFile::writeMoney write of the value, from one set of digits.
inline char* amount(char* at, int64_t hundredths) {
    uint64_t magnitude = uint64_t(hundredths);
    const bool negative = hundredths < 0;
    if (negative) magnitude = 0 - magnitude;
    char digits[kNumberMax];
    const size_t count = size_t(number(digits, magnitude) - digits);
    at = text(at, "{\"hundredths\":");
    if (negative) *at++ = '-';
    std::memcpy(at, digits, count);
    at += count;
    at = text(at, ",\"decimal\":\"");
    if (negative) *at++ = '-';
    // The whole units (0 under one), the point and two decimals.
    if (count > 2) {
        std::memcpy(at, digits, count - 2);
        at += count - 2;
    } else {
        *at++ = '0';
    }
    at[0] = '.';
    at[1] = count >= 2 ? digits[count - 2] : '0';
    at[2] = digits[count - 1];
    return text(at + 3, "\"}");
}

}  // namespace made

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
            // The separator goes before an item, not after it, since JSON allows no comma behind
            // the last one. With no accounts the array closes at once as "[]".
            out.write(first ? "\n" : ",\n");
            first = false;
            // Dereferenced without a test: the tree must hold only indexes for which the book has
            // an account.
            account(*book.account(index));
        }
        out.write("],\n\"missingAccounts\":[");
        numbers(book.missingAccounts());
        out.write("],\n\"transactions\":[");
        first = true;
        // A place is a position in the book's order, not a record index; missing transactions have
        // places too, and transaction() tells them apart.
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
        // The loop header has no step: a UTF-8 sequence advances i by its length, any other byte
        // by one. Both ways must move i, or the loop would not end.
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

    // Bytes from 0x80 up pass through unchanged, so this is for text that is ASCII or already
    // UTF-8. Palm texts need palmString.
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
            // Exactly six characters without a terminating zero, so that sizeof is the length to
            // write.
            const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
            out.write(escape, sizeof escape);
        } else {
            out.put(c);
        }
    }

    // The name is not escaped, so it must hold no quote, backslash or control character. No comma
    // is written either: the caller puts the one that separates members.
    void key(const char* name) {
        out.put('"');
        out.write(name);
        out.write("\":");
    }

    void amount(const char* name, int64_t hundredths) {
        key(name);
        char piece[made::kAmountMax];
        out.write(piece, size_t(made::amount(piece, hundredths) - piece));
    }

    void boolean(bool value) { out.write(value ? "true" : "false"); }

    void numbers(std::span<const uint32_t> values) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) out.put(',');
            out.writeUnsigned(values[i]);
        }
    }

    // The date is written by the length palmDateChars returns, so the buffer needs no terminator.
    // Callers test the value first and write null for one that is no real date.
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
        // A table without a database still gets its object, with an empty name, so that the three
        // entries have the same members.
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
        // namePath fills the member path with record indexes, topmost first; the vector is reused
        // so that its room serves the next account. The names are joined as they are, so a ":"
        // inside a name looks like a joint: parentIndex gives the link exactly.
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
        // Without a linked parent both members are null. The index stands beside the unique ID
        // because two accounts can share an ID, while a record index names one account.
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
        // The sum and count come from the split records, apart from the balance stored in the
        // account record, so a reader can compare the two.
        amount("splitBalance", account.splitSum);
        out.write(",\"splitCount\":");
        out.writeUnsigned(account.splitCount);
        out.put('}');
    }

    void transaction(const book::Transaction& transaction) {
        const records::TransactionFields& fields = transaction.fields;
        const bool missing = transaction.missing();
        {
            char piece[sizeof "{\"uid\":,\"index\":,\"date\":,\"dateValue\":,\"number\":\"" + 3 * made::kNumberMax +
                      made::kDateMax];
            char* at = made::text(piece, "{\"uid\":");
            at = made::number(at, transaction.uniqueId);
            at = made::text(at, ",\"index\":");
            if (missing) {
                at = made::text(at, "null,\"date\":null,\"dateValue\":null");
            } else {
                at = made::number(at, transaction.index);
                at = made::text(at, ",\"date\":");
                at = transaction.undated() ? made::text(at, "null") : made::date(at, fields.date);
                at = made::text(at, ",\"dateValue\":");
                at = made::number(at, fields.date);
            }
            at = made::text(at, ",\"number\":\"");
            out.write(piece, size_t(at - piece));
        }
        palmChars(fields.number);
        out.write("\",\"payee\":\"");
        palmChars(fields.payee);
        out.write("\",\"note\":\"");
        palmChars(fields.note);
        {
            char piece[sizeof "\",\"splitCount\":,\"scheduled\":false,\"repeat\":null" + made::kNumberMax];
            char* at = made::text(piece, "\",\"splitCount\":");
            at = made::number(at, fields.numSplits);
            at = made::text(at, ",\"scheduled\":");
            at = made::boolean(at, fields.isScheduled);
            at = made::text(at, ",\"repeat\":");
            if (!fields.repeat) at = made::text(at, "null");
            out.write(piece, size_t(at - piece));
        }
        if (fields.repeat) repeat(*fields.repeat);
        {
            // What the outputs mark about the transaction, in this order;
            // each word with a comma after it, the last one's taken back.
            char piece[sizeof ",\"status\":[\"missing-transaction\",\"undated\",\"scheduled\",\"unbalanced\",],\"sum\":"
                          ",\"postings\":[" +
                      made::kAmountMax];
            char* at = made::text(piece, ",\"status\":[");
            char* const words = at;
            if (missing) at = made::text(at, "\"missing-transaction\",");
            if (transaction.undated()) at = made::text(at, "\"undated\",");
            if (fields.isScheduled) at = made::text(at, "\"scheduled\",");
            if (transaction.sum != 0) at = made::text(at, "\"unbalanced\",");
            if (at != words) --at;
            at = made::text(at, "],\"sum\":");
            at = made::amount(at, transaction.sum);
            at = made::text(at, ",\"postings\":[");
            out.write(piece, size_t(at - piece));
        }
        bool first = true;
        for (const uint32_t split : book.postingsOf(transaction)) {
            posting(split, book.posting(split), first);
            first = false;
        }
        out.write("]}");
    }

    void repeat(const records::RepeatInfo& repeat) {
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

    // A posting, after a comma unless it is the transaction's first.
    void posting(uint32_t split, const book::Posting& posting, bool first) {
        char piece[sizeof ",{\"split\":,\"index\":,\"line\":,\"account\":,\"accountIndex\":null,\"amount\":,"
                         "\"cleared\":false}" +
                  5 * made::kNumberMax + made::kAmountMax];
        char* at = piece;
        if (!first) *at++ = ',';
        at = made::text(at, "{\"split\":");
        at = made::number(at, posting.splitUid);
        at = made::text(at, ",\"index\":");
        at = made::number(at, split);
        at = made::text(at, ",\"line\":");
        at = made::number(at, book.lineNumber(split));
        at = made::text(at, ",\"account\":");
        if (posting.missingAccount()) {
            at = made::number(at, posting.account);
            at = made::text(at, ",\"accountIndex\":null");
        } else {
            at = made::number(at, book.account(posting.account)->uniqueId());
            at = made::text(at, ",\"accountIndex\":");
            at = made::number(at, posting.account);
        }
        at = made::text(at, ",\"amount\":");
        at = made::amount(at, posting.amount);
        at = made::text(at, ",\"cleared\":");
        at = made::boolean(at, posting.cleared());
        *at++ = '}';
        out.write(piece, size_t(at - piece));
    }

    const book::Book& book;
    const JsonOptions& options;
    records::Tables tables;
    OutFile& out;
    // Scratch room for account(), overwritten for each account; nothing else reads it.
    std::vector<uint32_t> path;
};

}  // namespace

// Returns false, with nothing written, when the output is not open. True says that the whole
// document was passed to out; closing the file is left to the caller.
bool writeJson(records::Tables tables, const book::Book& book, const JsonOptions& options, OutFile& out) {
    if (!out.isOpen()) return false;
    JsonWriter(book, options, tables, out).write();
    return true;
}

}  // namespace exports
