// The body of fuzz_decoders (fuzz_targets.h) and the checks only it makes.
#include "fuzz_targets.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/delimited.h"
#include "export/out_file.h"
#include "fuzz_checks.h"
#include "palmdb/database.h"
#include "records/account.h"
#include "records/endian.h"
#include "records/split.h"
#include "records/transaction.h"

using fuzz::check;
using fuzz::readBytes;
using fuzz::Scratch;

namespace {

// Parses one line of fields written by writeDelimitedText, RFC 4180 style.
bool parseDelimited(std::string_view text, char delimiter, std::vector<std::string>* fields) {
    // A quote opens a quoted field only as a field's first character, and every field, the last
    // one too, must end in the delimiter. With a comma, `a,"b,c",,` gives three fields: a, then
    // b,c, then an empty one. Fields before an error stay in the vector, so the result counts only
    // when true is returned.
    size_t at = 0;
    while (at < text.size()) {
        std::string field;
        if (text[at] == '"') {
            ++at;
            for (;;) {
                if (at >= text.size()) return false;
                if (text[at] == '"') {
                    // A doubled quote stands for one quote and the field goes on: `"a""b",` yields
                    // a"b. A single quote closes the field.
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += text[at++];
            }
        } else {
            while (at < text.size() && text[at] != delimiter) {
                // A bare quote in an unquoted field means the writer failed to quote a text that
                // needed it.
                if (text[at] == '"') return false;
                field += text[at++];
            }
        }
        // Also rejects anything between a closing quote and the delimiter.
        if (at >= text.size() || text[at] != delimiter) return false;
        ++at;
        fields->push_back(field);
    }
    return true;
}

// Compares needsQuoting with the rule restated here, then writes the texts, reads the file back
// and expects the same bytes in the same order.
void checkDelimited(const std::vector<const std::string*>& texts, char delimiter) {
    for (const std::string* text : texts) {
        // The delimiter is searched for on its own because it can be NUL, which would end the C
        // string of special characters.
        bool special = text->find_first_of("\"\r\n") != std::string::npos || text->find(delimiter) != std::string::npos;
        check(exports::needsQuoting(*text, delimiter) == special, "needsQuoting disagrees with its rule");
        check(!exports::needsQuoting(*text, '"'), "a text was to be quoted with the double quote as delimiter");
    }
    const std::string path = Scratch::get().file("delimited.txt");
    exports::OutFile out;
    if (!out.open(path.c_str())) return;
    for (const std::string* text : texts) {
        exports::writeDelimitedText(out, *text, delimiter);
        // The delimiter follows the last text as well, as parseDelimited demands; an empty text
        // thus still counts as a field.
        out.put(delimiter);
    }
    check(out.close(), "writing the delimited texts failed");
    std::vector<uint8_t> bytes;
    check(readBytes(path, &bytes), "cannot read the delimited texts back");
    std::vector<std::string> fields;
    bool parsed = parseDelimited(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 delimiter, &fields);
    check(parsed && fields.size() == texts.size(), "delimited texts do not parse back");
    // The conditions are tested again so that a failure handler that returns does not lead to an
    // index past either list.
    for (size_t i = 0; parsed && i < fields.size() && i < texts.size(); ++i) {
        check(fields[i] == *texts[i], "a delimited text parses back to other bytes");
    }
}

// Looks at the first len bytes only; a NUL further on does not count.
bool isTerminatedWithin(const char* buf, size_t len) { return std::memchr(buf, 0, len) != nullptr; }

// room is what the record holds beyond its minimum size, an upper bound for a single text.
void checkText(const std::string& text, size_t room) {
    check(text.find('\0') == std::string::npos, "a record text holds a NUL");
    check(text.size() <= room, "a record text is longer than the record");
}

}  // namespace

// Feeds the same bytes to all three decoders, whatever kind of record they resemble, and works out
// from the size whether each should accept them.
int fuzzRecordDecoders(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // An exact-size copy: any read past the record's end is out of bounds.
    std::unique_ptr<uint8_t[]> bytes = std::make_unique<uint8_t[]>(size ? size : 1);
    // With no input data may be null, which memcpy does not allow even for zero bytes.
    if (size) std::memcpy(bytes.get(), data, size);
    palmdb::RecordDescriptor record;
    record.data = bytes.get();
    record.length = uint32_t(size);
    record.uniqueId = 0x00ABCDEFu;
    record.attributes = size ? data[0] : 0;

    char buf[512];
    // The lengths straddle the date texts: 10 characters need 11 bytes with the terminator, and
    // the 16 characters for date zero need 17.
    const size_t lengths[] = {1, 2, 5, 10, 11, 16, 17, sizeof buf};

    records::Account account;
    // A marker value: a failed decode must leave it in place.
    account.name = "unchanged";
    const bool accountDecoded = account.decode(record);
    check(accountDecoded == (size >= records::Account::kMinRecordSize), "Account::decode disagrees with the record's size");
    if (!accountDecoded) {
        check(account.name == "unchanged", "a failed Account::decode changed the account");
    } else {
        check(account.uniqueId == record.uniqueId && account.recordFlags == record.attributes,
              "Account::decode lost the record's ID or attributes");
        checkText(account.description, size - records::Account::kMinRecordSize);
        checkText(account.name, size - records::Account::kMinRecordSize);
        // Each text may fit alone while both together exceed the record, so the sum is checked
        // too.
        check(account.description.size() + account.name.size() <= size - records::Account::kMinRecordSize,
              "an account's texts are longer than its record");
    }

    records::Split split;
    split.amount = 7;
    const bool splitDecoded = split.decode(record);
    check(splitDecoded == (size >= records::Split::kMinRecordSize), "Split::decode disagrees with the record's size");
    if (!splitDecoded) check(split.amount == 7, "a failed Split::decode changed the split");

    records::Transaction transaction;
    transaction.payee = "unchanged";
    // The size test comes first, so a short record is not read at offset 6.
    const bool scheduled = size >= records::Transaction::kMinRecordSize && (records::swap16(bytes.get() + 6) & 0x8000) != 0;
    // A scheduled record has its own minimum, so a size may be enough without the flag and too
    // small with it.
    const bool transactionFits =
        size >= records::Transaction::kMinRecordSize && (!scheduled || size >= records::Transaction::kMinScheduledSize);
    const bool transactionDecoded = transaction.decode(record);
    check(transactionDecoded == transactionFits, "Transaction::decode disagrees with the record's size");
    if (!transactionDecoded) {
        check(transaction.payee == "unchanged", "a failed Transaction::decode changed the transaction");
    } else {
        check(transaction.isScheduled == scheduled && transaction.repeat.has_value() == scheduled,
              "a transaction's repeat block does not follow its scheduled flag");
        const size_t fixed = scheduled ? records::Transaction::kMinScheduledSize : records::Transaction::kMinRecordSize;
        checkText(transaction.payee, size - fixed);
        checkText(transaction.number, size - fixed);
        checkText(transaction.note, size - fixed);
    }
    // Runs after a failed decode too, so the formatters also meet a transaction that was never
    // filled in.
    for (size_t len : lengths) {
        // The filler makes sure that a NUL found later was written by formatDate; the buffer is
        // refilled before formatEndDate for the same reason.
        std::memset(buf, 'x', sizeof buf);
        transaction.formatDate(buf, len);
        check(isTerminatedWithin(buf, len), "formatDate left its buffer unterminated");
        transaction.paymentMethodName(buf, len);
        if (transaction.repeat) {
            std::memset(buf, 'x', sizeof buf);
            transaction.repeat->formatEndDate(buf, len);
            check(isTerminatedWithin(buf, len), "formatEndDate left its buffer unterminated");
            transaction.repeat->intervalName(buf, len);
        }
    }
    std::string date;
    records::appendPalmDate(transaction.date, &date);
    check(date.size() == (transaction.date == 0 ? 16u : 10u), "a date text has the wrong length");
    // With length zero, even a terminator would be one byte too many.
    std::memset(buf, 'x', sizeof buf);
    records::formatPalmDate(transaction.date, buf, 0);
    check(buf[0] == 'x', "formatPalmDate wrote into an empty buffer");

    static const char kDelimiters[] = {'\t', ',', '\n', '\0'};
    // The low two bits of the last byte choose: 0x2D & 3 is 1, a comma. Empty input takes the tab.
    const char delimiter = kDelimiters[(size ? data[size - 1] : 0) & 3];
    checkDelimited({&account.description, &account.name, &transaction.payee, &transaction.number, &transaction.note},
                   delimiter);
    return 0;
}
