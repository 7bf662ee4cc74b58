// OFX statements: one OFX 1.0.2 (SGML) file per bank (Asset) and credit-card
// (Liability) account of the book, in the run's directory, named as the QIF
// files are. Each holds one statement transaction per book transaction that
// has postings on the account, with their sum as its amount, and the sum of
// the account's splits as the ledger balance.
//
// What the texts must avoid was measured with libofx 0.10.9, which GnuCash,
// KMyMoney and Skrooge read OFX with: it drops CR, LF and TAB inside a value
// and trims its ends, so control bytes become spaces and the ends are cut
// here; with CHARSET:1252 it hands each line to iconv, which refuses the five
// bytes Windows-1252 leaves undefined and loses the rest of the line, so
// those become spaces too (in both encodings, so that -U changes nothing but
// the encoding); "&" and "<" would start markup. A date without a time is a
// warning, so every date has one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "book/account_kind.h"
#include "export/account_files.h"
#include "export/byte_scan.h"
#include "export/gnucash_currencies.h"
#include "export/journal_names.h"
#include "export/utf8_text.h"
#include "export/writers.h"

namespace exports {

namespace {

using book::Book;
using book::Transaction;

// The longest values OFX 1.0.2 allows, in characters.
constexpr size_t kMaxNameChars = 32;
constexpr size_t kMaxCheckNumberDigits = 12;
constexpr size_t kMaxReferenceChars = 32;

// A statement transaction: what its lines say of the transaction and the
// sum of its postings on the account. Made in the pass over the postings,
// which goes in the book's order: each transaction is decoded there once,
// where the records come one after another, rather than again for each
// statement entry, where they lie all over the file (that decoding was a
// third of the run).
struct Entry {
    // The transaction's texts in its record's bytes: the payee at texts, the
    // number and the note at their offsets from it (a record is shorter
    // than 64 KiB).
    const char* texts;
    int64_t amount;
    uint32_t uniqueId;      // the record's, or the one of a missing transaction
    uint16_t payeeSize, numberOffset, numberSize, noteOffset, noteSize;
    uint16_t date;          // the date it is written on
    uint8_t flags;          // kMissing, kUndated

    static constexpr uint8_t kMissing = 1, kUndated = 2;
    bool missing() const { return flags & kMissing; }
    bool undated() const { return flags & kUndated; }
    std::string_view payee() const { return std::string_view(texts, payeeSize); }
    std::string_view number() const { return std::string_view(texts + numberOffset, numberSize); }
    std::string_view note() const { return std::string_view(texts + noteOffset, noteSize); }
};

constexpr std::array<bool, 256> kControl = [] {
    std::array<bool, 256> control{};
    for (unsigned byte = 0; byte < 256; ++byte) control[byte] = journal_names::isControl((unsigned char)byte);
    return control;
}();

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// What a text holds that its element needs to know of: a control byte or a
// byte Windows-1252 leaves undefined (valueText's), "&", "<" or ">" (to be
// escaped), a byte from 0x80 to 0x9F (where every character that takes
// three bytes in UTF-8 lies: texts with only accented letters need no
// padding count, 0.4M instructions on the 65,535 set). A value cut or
// trimmed from the text holds at most these.
constexpr unsigned kHasControl = 1, kHasMarkup = 2, kHasWide = 4;
constexpr bool kThreeByteFormsInC1 = [] {
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (utf8_text::kForms[byte].size == 3 && (byte < 0x80 || byte > 0x9F)) return false;
    }
    return true;
}();
static_assert(kThreeByteFormsInC1);

#if defined(__SSE2__)
// The three in one pass, sixteen bytes at a time; a text shorter than a
// block is looked at in a copy padded with spaces, a longer one's last
// block overlaps the one before it. Against a scan of its own for each,
// byte by byte after the last whole block, this (with the memo written
// piece by piece) is 4.4M instructions of -X's 86M fewer on the 65,535 set.
inline unsigned textBytesOf(__m128i block) {
    const __m128i lowEnd = _mm_set1_epi8(0x1F);
    const __m128i control = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(block, lowEnd), lowEnd),
                                         _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F)));
    const __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')),
                                        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('<')),
                                                     _mm_cmpeq_epi8(block, _mm_set1_epi8('>'))));
    unsigned found = (_mm_movemask_epi8(control) ? kHasControl : 0) | (_mm_movemask_epi8(markup) ? kHasMarkup : 0);
    if (_mm_movemask_epi8(block)) {
        const __m128i c1 = _mm_cmpeq_epi8(_mm_and_si128(block, _mm_set1_epi8(char(0xE0))), _mm_set1_epi8(char(0x80)));
        if (_mm_movemask_epi8(c1)) found |= kHasWide;
        __m128i undefined = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(char(0x81))),
                                         _mm_cmpeq_epi8(block, _mm_set1_epi8(char(0x8D))));
        undefined = _mm_or_si128(undefined, _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(char(0x8F))),
                                                         _mm_cmpeq_epi8(block, _mm_set1_epi8(char(0x90)))));
        undefined = _mm_or_si128(undefined, _mm_cmpeq_epi8(block, _mm_set1_epi8(char(0x9D))));
        if (_mm_movemask_epi8(undefined)) found |= kHasControl;
    }
    return found;
}

unsigned textBytes(std::string_view text) {
    const char* at = text.data();
    const size_t size = text.size();
    if (size < 16) {
        char padded[16];
        std::memset(padded, ' ', sizeof padded);
        if (size > 0) std::memcpy(padded, at, size);
        return textBytesOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(padded)));
    }
    auto block = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    unsigned found = 0;
    for (size_t i = 0; i + 16 < size; i += 16) found |= textBytesOf(block(at + i));
    return found | textBytesOf(block(at + size - 16));
}
#else
// Any byte of 0x80 or above counts as one from 0x80 to 0x9F here.
unsigned textBytes(std::string_view text) {
    return (byte_scan::containsControl(text) ? kHasControl : 0) |
           (byte_scan::containsAnyOf(text, '&', '<', '>', '>') ? kHasMarkup : 0) |
           (byte_scan::asciiPrefix(text.data(), text.size()) < text.size() ? kHasWide : 0);
}
#endif

// A text viewed as it is or made in a buffer, with what it holds (textBytes).
struct Value {
    std::string_view text;
    unsigned bytes = 0;
};

// A text as an element value, still in Palm bytes: every control byte and
// every byte Windows-1252 leaves undefined a space (a CR LF one space), the
// spaces at the ends cut. Empty when nothing is left: the element is then
// left out. A text with none of those bytes (almost every one) is viewed as
// it is; any other is made in *buffer: copying each text byte by byte was a
// fifth of a run's instructions.
Value valueText(std::string_view text, std::string* buffer) {
    const unsigned bytes = textBytes(text);
    if (!(bytes & kHasControl)) return Value{trimSpaces(text), bytes};
    size_t at = 0;
    while (!kControl[static_cast<unsigned char>(text[at])]) ++at;
    buffer->assign(text.substr(0, at));
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
        buffer->push_back(kControl[static_cast<unsigned char>(c)] ? ' ' : c);
    }
    return Value{trimSpaces(*buffer), bytes & ~kHasControl};
}

// A value cut to at most chars characters (one Palm byte each), without a
// space left at its end.
std::string_view cutValue(std::string_view value, size_t chars) {
    value = value.substr(0, chars);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return value;
}

// The account numbers of a run's statements. Importers name the accounts
// they make after the number (HomeBank "Bank account ACCTID", KMyMoney and
// GnuCash show it when they ask which account a statement is), so it is the
// account's name as a value, cut to OFX 1.0.2's 22 characters; a name that
// leaves nothing, or one an earlier account of the run has taken (compared
// without ASCII case), is followed by "-" and the Palm unique ID, the name
// cut to make room. The same book gives the same numbers in every run.
class AccountIds {
public:
    std::string choose(const book::Account& account) {
        std::string buffer;
        const std::string_view name = cutValue(valueText(account.name(), &buffer).text, kMaxAccountIdChars);
        if (!name.empty() && take(std::string(name))) return std::string(name);
        for (uint32_t n = 1;; ++n) {
            std::string suffix(1, '-');
            suffix += std::to_string(account.uniqueId());
            if (n > 1) {
                suffix += '-';
                suffix += std::to_string(n);
            }
            std::string id(cutValue(name, kMaxAccountIdChars - suffix.size()));
            if (id.empty()) id = "account";
            id += suffix;
            if (take(id)) return id;
        }
    }

private:
    static constexpr size_t kMaxAccountIdChars = 22;
    std::unordered_set<std::string> taken;

    bool take(const std::string& id) {
        std::string lower = id;
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        return taken.insert(lower).second;
    }
};

class StatementWriter {
public:
    StatementWriter(const Book& book, OutFile& out, const OfxOptions& options)
        : book(book), out(out), options(options) {}

    void write(const book::Account& account, const std::string& accountId, const std::vector<Entry>& entries) {
        const bool bank = account.kind->kind == book::Kind::Asset;
        // The dates span the transactions, which come in date order (those
        // without a date of their own first, on the book's first date); a
        // statement without any is dated on the book's first date.
        const uint16_t first = entries.empty() ? undatedDay : entries.front().date;
        // The last entry's moment: its day, a second for each entry of that
        // day before it.
        Moment last{first, 0};
        if (!entries.empty()) {
            last.date = entries.back().date;
            for (size_t at = entries.size() - 1; at > 0 && last.seconds < kSecondsToMidnight; --at) {
                if (entries[at - 1].date != last.date) break;
                ++last.seconds;
            }
        }

        out.write("OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\n");
        out.write(options.utf8Texts ? "ENCODING:UTF-8\nCHARSET:NONE\n" : "ENCODING:USASCII\nCHARSET:1252\n");
        out.write("COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n");
        out.write("<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n");
        writeDate("DTSERVER", last);
        // The institution is the tool: importers that match statements to
        // accounts by institution (ledger-autosync) need one.
        out.write("<LANGUAGE>ENG\n<FI>\n<ORG>tallyvale2csv\n<FID>tallyvale2csv\n</FI>\n</SONRS>\n</SIGNONMSGSRSV1>\n");
        out.write(bank ? "<BANKMSGSRSV1>\n<STMTTRNRS>\n" : "<CREDITCARDMSGSRSV1>\n<CCSTMTTRNRS>\n");
        out.write("<TRNUID>0\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n");
        out.write(bank ? "<STMTRS>\n" : "<CCSTMTRS>\n");
        // The code as importers know it: an old alias becomes its successor
        // (PLZ, replaced in 1995, is PLN), as GnuCash reads it.
        writeValue("CURDEF", gnucashCurrencyMnemonic(options.currencyCode));
        if (bank) {
            out.write("<BANKACCTFROM>\n<BANKID>TALLYVALE\n");
            writeText("ACCTID", accountId);
            out.write("<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n");
        } else {
            out.write("<CCACCTFROM>\n");
            writeText("ACCTID", accountId);
            out.write("</CCACCTFROM>\n");
        }
        out.write("<BANKTRANLIST>\n");
        writeDate("DTSTART", Moment{first, 0});
        writeDate("DTEND", last);
        accountTail = "-A" + std::to_string(account.uniqueId()) + "\n";
        Moment at{first, 0};
        bool firstEntry = true;
        for (size_t i = 0; i < entries.size(); ++i) {
            // The texts lie all over the transactions' bytes: asked for a
            // few entries ahead.
            if (i + 8 < entries.size()) __builtin_prefetch(entries[i + 8].texts);
            const Entry& entry = entries[i];
            at = firstEntry ? Moment{entry.date, 0} : next(at, entry.date);
            firstEntry = false;
            writeEntry(entry, at);
        }
        out.write("</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>");
        out.writeMoney(account.splitSum);
        out.put('\n');
        writeDate("DTASOF", last);
        out.write("</LEDGERBAL>\n");
        out.write(bank ? "</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n"
                       : "</CCSTMTRS>\n</CCSTMTTRNRS>\n</CREDITCARDMSGSRSV1>\n");
        out.write("</OFX>\n");
    }

private:
    const Book& book;
    OutFile& out;
    const OfxOptions& options;
    // The date of the entries without one of their own.
    const uint16_t undatedDay = book.firstDate();

    // A day and the seconds after 10:30 GMT on it.
    struct Moment {
        uint16_t date;
        uint32_t seconds;
    };
    // The moment of the entry after one at previous: a second later on the
    // same day, so that no two entries of a day share their time (importers
    // take two entries of one date and time for one); the start of a later
    // day. A day of more entries than seconds before midnight keeps its last
    // second.
    static Moment next(Moment previous, uint16_t date) {
        if (date != previous.date) return Moment{date, 0};
        return Moment{date, previous.seconds < kSecondsToMidnight ? previous.seconds + 1 : previous.seconds};
    }
    static constexpr uint32_t kSecondsToMidnight = 13 * 3600 + 29 * 60 + 59;
    // The texts of the entry being written, their room kept from one entry
    // to the next.
    std::string numberText, payeeText, noteText, missingText;
    // What follows the transaction's ID in each FITID of the statement.
    std::string accountTail;

    // A check number: 1 to 12 digits.
    static bool isCheckNumber(std::string_view number) {
        if (number.empty() || number.size() > kMaxCheckNumberDigits) return false;
        for (const char c : number) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    }

    void writeValue(const char* tag, std::string_view value) {
        out.put('<');
        out.write(tag);
        out.put('>');
        out.write(value);
        out.put('\n');
    }

    // YYYYMMDD103000: 10:30 GMT (OFX's zone when none is given), so that an
    // importer that shows the local date shows the same day anywhere from
    // UTC-10:30 to UTC+13:29 (noon would move it in New Zealand's summer).
    // The digits are made here in one piece, two at a time: three
    // zero-padded numbers were a fifteenth of a run's instructions. Two at a
    // time, with each entry's lines up to its amount written at once, is
    // 5.2M instructions of -X's 86M fewer on the 65,535 set.
    static void dateDigits(Moment moment, char* to) {
        const uint16_t date = moment.date;
        const unsigned year = (date >> 9) + 1904u, month = (date >> 5) & 0x0Fu, day = date & 0x1Fu;
        auto pair = [](unsigned value, char* at) { std::memcpy(at, out_file_detail::kPairs + 2 * value, 2); };
        pair(year / 100, to);
        pair(year % 100, to + 2);
        pair(month, to + 4);
        pair(day, to + 6);
        if (moment.seconds == 0) {
            std::memcpy(to + 8, "103000", 6);
            return;
        }
        const uint32_t time = 10 * 3600 + 30 * 60 + moment.seconds;
        pair(time / 3600, to + 8);
        pair(time / 60 % 60, to + 10);
        pair(time % 60, to + 12);
    }
    static constexpr size_t kDateDigits = 14;

    void writeDate(const char* tag, Moment moment) {
        out.put('<');
        out.write(tag);
        out.put('>');
        char text[kDateDigits + 1];
        dateDigits(moment, text);
        text[kDateDigits] = '\n';
        out.write(text, sizeof text);
    }

    // A value made by valueText, "&", "<" and ">" escaped. In a Windows-1252
    // file each character that takes three bytes in UTF-8 (the euro sign,
    // the typographic quotes, ...) gets a space behind the value: libofx
    // converts a line into a buffer twice its length and loses what does not
    // fit, and it cuts the spaces off again.
    void writeText(const char* tag, std::string_view value, unsigned bytes) {
        if (value.empty()) return;
        out.put('<');
        out.write(tag);
        out.put('>');
        const size_t wide = writeEscaped(value, bytes);
        for (size_t n = 0; n < wide; ++n) out.put(' ');
        out.put('\n');
    }
    void writeText(const char* tag, std::string_view value) { writeText(tag, value, textBytes(value)); }

    // Writes a value's bytes, "&", "<" and ">" escaped, and returns the
    // number of padding spaces it takes in a Windows-1252 file; bytes says
    // what the value may hold (textBytes).
    size_t writeEscaped(std::string_view value, unsigned bytes) {
        if (!(bytes & kHasMarkup)) {
            out.write(value);
        } else {
            size_t run = 0;
            for (size_t i = 0; i < value.size(); ++i) {
                const char c = value[i];
                const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
                if (!entity) continue;
                out.write(value.substr(run, i - run));
                out.write(entity);
                run = i + 1;
            }
            out.write(value.substr(run));
        }
        size_t wide = 0;
        if (!options.utf8Texts && (bytes & kHasWide)) {
            for (const char c : value) wide += utf8_text::kForms[static_cast<unsigned char>(c)].size == 3;
        }
        return wide;
    }

    void writeEntry(const Entry& entry, Moment at) {
        // The lines up to the amount made in one piece and written at once.
        static constexpr std::string_view kDebit = "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>";
        static constexpr std::string_view kCredit = "<STMTTRN>\n<TRNTYPE>CREDIT\n<DTPOSTED>";
        static constexpr std::string_view kAmount = "\n<TRNAMT>";
        char head[kCredit.size() + kDateDigits + kAmount.size()];
        const std::string_view type = entry.amount < 0 ? kDebit : kCredit;
        std::memcpy(head, type.data(), type.size());
        dateDigits(at, head + type.size());
        std::memcpy(head + type.size() + kDateDigits, kAmount.data(), kAmount.size());
        out.write(head, type.size() + kDateDigits + kAmount.size());
        out.writeMoney(entry.amount);
        // The Palm unique IDs of the transaction (of the lost one for a
        // missing transaction) and of the account: the same in every run,
        // and unique across every statement of the book.
        out.write(entry.missing() ? "\n<FITID>M" : "\n<FITID>T");
        out.writeUnsigned(entry.uniqueId);
        out.write(accountTail);

        const Value number = valueText(entry.number(), &numberText);
        if (isCheckNumber(number.text)) {
            writeValue("CHECKNUM", number.text);
        } else {
            writeText("REFNUM", cutValue(number.text, kMaxReferenceChars), number.bytes);
        }

        const Value payee = valueText(entry.payee(), &payeeText);
        writeText("NAME", cutValue(payee.text, kMaxNameChars), payee.bytes);
        // The memo's pieces, joined by "; ": each written as it is rather
        // than copied into one text first.
        std::array<Value, 4> pieces;
        size_t count = 0;
        auto addToMemo = [&](Value piece) {
            if (!piece.text.empty()) pieces[count++] = piece;
        };
        if (payee.text.size() > kMaxNameChars) addToMemo(payee);
        addToMemo(valueText(entry.note(), &noteText));
        if (entry.missing()) {
            missingText = "missing transaction " + std::to_string(entry.uniqueId);
            addToMemo(Value{missingText, 0});
        }
        if (entry.missing() || entry.undated()) addToMemo(Value{"undated", 0});
        if (count > 0) {
            out.write("<MEMO>");
            size_t wide = 0;
            for (size_t i = 0; i < count; ++i) {
                if (i > 0) out.write("; ");
                wide += writeEscaped(pieces[i].text, pieces[i].bytes);
            }
            for (size_t n = 0; n < wide; ++n) out.put(' ');
            out.put('\n');
        }
        out.write("</STMTTRN>\n");
    }
};

// The records of the next places mostly follow the one just decoded in the
// file (a book is mostly entered in date order): the lines half a KiB and a
// KiB further on are asked for from memory. Only a hint, which reads nothing
// and cannot fault, made as an address so that no pointer leaves its record.
// In perf samples waiting for the records' first bytes (Transaction::view
// and its memchr) was about a third of the statements' time on the 65,535
// and the random set; with the hints it is a third less, and the statements
// take 15% less time on the 65,535 set, 5% on the random set.
void prefetchFollowingRecords(const char* texts) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(texts);
    __builtin_prefetch(reinterpret_cast<const void*>(at + 512));
    __builtin_prefetch(reinterpret_cast<const void*>(at + 1024));
}

}  // namespace

std::vector<AccountFile> planOfxFiles(records::AccountsDB& accounts, const OfxOptions& options) {
    return account_files::planFiles(accounts, options.directory, ".ofx", options.utf8Texts,
                                    [](const records::Account& account) { return book::kindOf(account.type).statement; });
}

bool writeOfxStatements(const Book& book, const OfxOptions& options, const std::vector<AccountFile>& files,
                                 FILE* errors) {
    // The entries of every statement account, in the book's order: one pass
    // over the postings, which come transaction by transaction in that
    // order, each transaction's postings on one account summed. The places
    // come from the postings, without decoding a transaction record: a
    // transaction record's from its index, the missing transactions' one
    // after another from the first of theirs.
    const uint32_t accountCount = book.accountRecords();
    std::vector<std::vector<Entry>> entries(accountCount);
    std::vector<uint32_t> lastSeen(accountCount, book::kNone);
    uint32_t place = book::kNone, nextMissing = book.firstMissingPlace();
    const book::Posting* previous = nullptr;
    // The transaction at place as an entry's lines need it, decoded at the
    // first posting of the place on a statement account.
    uint32_t decodedPlace = book::kNone;
    Entry decoded{};
    const uint16_t undatedDay = book.firstDate();
    for (const uint32_t split : book.postingOrder()) {
        const book::Posting& posting = book.posting(split);
        if (!previous || posting.transaction != previous->transaction ||
            posting.missingTransaction() != previous->missingTransaction()) {
            place = posting.missingTransaction() ? nextMissing++ : book.placeOf(posting.transaction);
        }
        previous = &posting;
        if (posting.missingAccount() || !book.account(posting.account)->kind->statement) continue;
        std::vector<Entry>& list = entries[posting.account];
        if (lastSeen[posting.account] == place) {
            list.back().amount += posting.amount;
            continue;
        }
        lastSeen[posting.account] = place;
        if (decodedPlace != place) {
            decodedPlace = place;
            const Transaction transaction = book.transactionAt(place);
            const records::TransactionFields& fields = transaction.fields;
            decoded = Entry{fields.payee.data(), 0, transaction.uniqueId, uint16_t(fields.payee.size()), 0,
                            uint16_t(fields.number.size()), 0, uint16_t(fields.note.size()),
                            transaction.missing() || transaction.undated() ? undatedDay : fields.date,
                            uint8_t((transaction.missing() ? Entry::kMissing : 0) |
                                    (transaction.undated() ? Entry::kUndated : 0))};
            if (!fields.number.empty()) decoded.numberOffset = uint16_t(fields.number.data() - fields.payee.data());
            if (!fields.note.empty()) decoded.noteOffset = uint16_t(fields.note.data() - fields.payee.data());
            if (decoded.texts) prefetchFollowingRecords(decoded.texts);
        }
        list.push_back(decoded);
        list.back().amount = posting.amount;
    }

    bool result = true;
    AccountIds accountIds;
    OutFile out;
    for (const AccountFile& file : files) {
        const book::Account* account = book.account(file.accountIndex);
        if (!account || !account->kind->statement) continue;
        const std::string accountId = accountIds.choose(*account);

        if (!account_files::createPlannedFile(out, options.directory, file, options.utf8Texts, errors)) {
            result = false;
            continue;
        }
        out.setUtf8Texts(options.utf8Texts);
        StatementWriter(book, out, options).write(*account, accountId, entries[file.accountIndex]);
        if (!finishOutput(out, file.path, errors)) result = false;
    }
    return result;
}

}  // namespace exports
