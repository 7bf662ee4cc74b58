// The journal: a heading, the commodity and the declarations, every account,
// then every transaction in date order with its splits as postings, and a
// comment for each split that cannot be read.
//
// The journal's balances come from the splits alone, and every transaction
// balances: the difference of one whose splits do not add up to zero goes to
// Equity:Imbalance, the splits of a transaction that cannot be fetched form a
// transaction of their own, and a split whose account is gone is posted on an
// account named after the lost account's unique ID.
#include "export/writers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/byte_scan.h"
#include "export/journal_names.h"
#include "export/utf8_text.h"

using journal_names::isControl;
using exports::JournalOptions;

namespace {

// 1904-01-01, the first day a Palm date can name: the date of every
// transaction without a real one, and of the beancount declarations.
constexpr uint16_t kFirstDay = (1 << 5) | 1;
constexpr char kFirstDayText[] = "1904-01-01";

// ledger refuses a line of more than 4095 bytes, and a Palm byte takes up to
// three in UTF-8: a comment line holds at most this many Palm bytes of a
// text (the rest goes on further lines), the transaction line a code and a
// payee of at most these (the rest is left out).
constexpr size_t kMaxLinePalmBytes = 1200;
constexpr size_t kMaxCodePalmBytes = 500;
constexpr size_t kMaxPayeePalmBytes = 700;

// The keys of the metadata the journal writes.
constexpr const char* kTags[] = {"palm-uid", "palm-balance", "palm-expected-balance", "description", "note",
                                 "scheduled", "undated", "missing-transaction"};

// A Palm date that names a day of the calendar: years 1904 to 2031, in which
// every fourth year is a leap year (2000 included).
bool isCalendarDate(uint16_t date) {
    const unsigned year = (date >> 9) + 1904u, month = (date >> 5) & 0x0Fu, day = date & 0x1Fu;
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    return day <= kDays[month - 1] + unsigned(month == 2 && year % 4 == 0);
}

// How a text is written: every control byte becomes a space, and what would
// change how the reader parses the line is replaced.
enum class TextUse {
    kPlain,
    kLedgerPayee,      // ";" would start a comment: ","
    kLedgerCode,       // ")" would end the code: "]"
    kBeancountString,  // '"' and '\' escaped, a line break one space
};

// For each use, the bytes it cannot copy as they are: the control bytes, the
// bytes above 0x7F (written in their UTF-8 form) and the use's own.
constexpr std::array<std::array<bool, 256>, 4> kSpecial = [] {
    std::array<std::array<bool, 256>, 4> special{};
    for (size_t use = 0; use < 4; ++use) {
        for (unsigned byte = 0; byte < 256; ++byte) special[use][byte] = byte >= 0x80 || isControl((unsigned char)byte);
    }
    special[size_t(TextUse::kLedgerPayee)][';'] = true;
    special[size_t(TextUse::kLedgerCode)][')'] = true;
    special[size_t(TextUse::kBeancountString)]['"'] = true;
    special[size_t(TextUse::kBeancountString)]['\\'] = true;
    return special;
}();

// Runs of bytes that need no change are copied at once.
void writeText(OutFile& out, std::string_view text, TextUse use) {
    const std::array<bool, 256>& special = kSpecial[size_t(use)];
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (!special[byte]) continue;
        out.write(text.substr(run, i - run));
        run = i + 1;
        if (isControl(byte)) {
            if (use == TextUse::kBeancountString && byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
                run = i + 1;
            }
            out.put(' ');
        } else if (byte >= 0x80) {
            const utf8_text::Utf8Form& form = utf8_text::kForms[byte];
            out.write(form.bytes, form.size);
        } else if (use == TextUse::kLedgerPayee) {
            out.put(',');
        } else if (use == TextUse::kLedgerCode) {
            out.put(']');
        } else {
            out.put('\\');
            out.put(char(byte));
        }
    }
    out.write(text.substr(run));
}

// A file path of the command line: its UTF-8 kept, any other byte taken as
// Windows-1252, so that the journal stays UTF-8 whatever the path holds.
void writePath(OutFile& out, std::string_view path) {
    size_t i = 0;
    while (i < path.size()) {
        if (const size_t length = utf8_text::sequenceLength(path, i)) {
            out.write(path.substr(i, length));
            i += length;
        } else {
            writeText(out, path.substr(i, 1), TextUse::kPlain);
            ++i;
        }
    }
}

// Calls line(text) for each line of a Palm text: lines end at CR LF, CR or LF.
template <typename Line>
void forEachLine(std::string_view text, Line line) {
    if (!byte_scan::containsAnyOf(text, '\r', '\n', '\r', '\n')) {
        line(text);
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        line(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    line(text.substr(start));
}

// "-12.50": hundredths with two decimals, into text (room for 24); returns
// the length.
size_t moneyText(int64_t hundredths, char* text) {
    char* at = text;
    uint64_t value = uint64_t(hundredths);
    if (hundredths < 0) {
        *at++ = '-';
        value = 0 - value;
    }
    at = std::to_chars(at, text + 20, value / 100).ptr;
    *at++ = '.';
    *at++ = char('0' + (value % 100) / 10);
    *at++ = char('0' + value % 10);
    return size_t(at - text);
}

// Characters of a UTF-8 text (every Windows-1252 character is one column).
size_t columns(std::string_view text) {
    size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// One readable split, as the journal needs it.
struct Posting {
    uint32_t group;       // transaction record index, or the unique ID of a transaction that is gone
    uint32_t account;     // account record index, or the unique ID of an account that is gone
    int32_t amount;       // hundredths
    uint8_t line;
    uint8_t flags;
};
constexpr uint8_t kMissingTransaction = 1;
constexpr uint8_t kMissingAccount = 2;
constexpr uint8_t kCleared = 4;

class JournalWriter {
public:
    JournalWriter(records::Tables tables, const JournalOptions& options, OutFile& out)
        : tables(tables), options(options), out(out), beancount(options.beancount) {}

    void write() {
        collect();
        nameAccounts();
        writeHeading();
        writeDeclarations();
        for (const uint32_t entry : entries) writeTransaction(entry);
        if (!unreadable.empty()) {
            out.put('\n');
            for (const uint32_t index : unreadable) {
                out.write("; split ");
                out.writeUnsigned(index);
                out.write(" cannot be read\n");
            }
        }
    }

private:
    records::Tables tables;
    const JournalOptions& options;
    OutFile& out;
    const bool beancount;

    // The readable splits in split index order, and the places that group
    // them: order[groupStart[t]] up to order[groupStart[t + 1]] are the
    // postings of transaction record t; those of the missing transactions
    // follow, each from one missingStart to the next.
    std::vector<Posting> postings;
    std::vector<uint32_t> order;
    std::vector<uint32_t> groupStart;
    std::vector<uint32_t> missingStart;
    std::vector<uint32_t> unreadable;
    // The journal transactions in journal order: a transaction record's
    // index, or the record count plus the number of a missing transaction.
    std::vector<uint32_t> entries;
    bool anyImbalance = false;

    // Journal account names: the Palm accounts by record index (empty for
    // one that cannot be read), the missing ones by their sorted unique IDs.
    std::vector<std::string> palmNames;
    std::vector<uint32_t> palmWidths;
    // The named accounts' record indexes, parents before their children.
    std::vector<uint16_t> namedOrder;
    std::vector<uint32_t> missingUids;
    std::vector<std::string> missingNames;
    std::string imbalance = journal_names::imbalanceName();
    // Where amounts end, so that they line up.
    size_t amountEnd = 0;

    // Which transactions and accounts can be read, every readable split as a
    // posting grouped under its transaction, and the journal's order.
    void collect() {
        records::SplitsDB& splits = tables.splits;
        records::TransactionsDB& transactions = tables.transactions;
        records::AccountsDB& accounts = tables.accounts;
        // The journal date of each transaction record, 0 for one that cannot
        // be read (no journal date is 0).
        const uint32_t transactionCount = transactions.recordCount();
        std::vector<uint16_t> journalDate(transactionCount, 0);
        records::TransactionFields fields;
        for (uint32_t t = 0; t < transactionCount; ++t) {
            if (transactions.fieldsAt(t, &fields)) journalDate[t] = isCalendarDate(fields.date) ? fields.date : kFirstDay;
        }
        std::vector<uint8_t> readableAccount(accounts.recordCount(), 0);
        for (uint32_t a = 0; a < accounts.recordCount(); ++a) readableAccount[a] = accounts.accountAt(a) != nullptr;

        const uint32_t count = splits.recordCount();
        postings.reserve(count);
        // Postings per transaction record, counted at index + 1.
        groupStart.assign(transactionCount + 1, 0);
        for (uint32_t i = 0; i < count; ++i) {
            const records::Split* split = splits.splitAt(i);
            if (!split) {
                unreadable.push_back(i);
                continue;
            }
            Posting posting{split->transactionUid, split->accountUid, split->amount, split->lineNumber, 0};
            uint16_t index = 0;
            if (transactions.indexOfUid(split->transactionUid, &index) && index < transactionCount &&
                journalDate[index] != 0) {
                posting.group = index;
                ++groupStart[index + 1];
            } else {
                posting.flags |= kMissingTransaction;
            }
            if (accounts.indexOfUid(split->accountUid, &index) && index < readableAccount.size() &&
                readableAccount[index]) {
                posting.account = index;
            } else {
                posting.flags |= kMissingAccount;
                missingUids.push_back(split->accountUid);
            }
            // Bit 0 of the record's attributes clear: reconciled.
            if (!(split->recordFlags & 1)) posting.flags |= kCleared;
            postings.push_back(posting);
        }
        std::sort(missingUids.begin(), missingUids.end());
        missingUids.erase(std::unique(missingUids.begin(), missingUids.end()), missingUids.end());

        // The postings grouped by transaction record in one counting pass,
        // which keeps index order within a group, and the splits of missing
        // transactions after them. What moves is a 4-byte place per split:
        // sorting or copying the postings themselves took a tenth of the run
        // (fresh memory costs more here than the work).
        for (uint32_t t = 0; t < transactionCount; ++t) groupStart[t + 1] += groupStart[t];
        const uint32_t missingFirst = groupStart[transactionCount];
        order.resize(postings.size());
        {
            std::vector<uint32_t> next(groupStart.begin(), groupStart.end() - 1);
            uint32_t missingAt = missingFirst;
            for (uint32_t p = 0; p < postings.size(); ++p) {
                order[(postings[p].flags & kMissingTransaction) ? missingAt++ : next[postings[p].group]++] = p;
            }
        }
        // Within a group by line number, ties in index order.
        auto byLine = [this](uint32_t left, uint32_t right) { return postings[left].line < postings[right].line; };
        for (uint32_t t = 0; t < transactionCount; ++t) {
            const auto first = order.begin() + groupStart[t], end = order.begin() + groupStart[t + 1];
            if (!std::is_sorted(first, end, byLine)) std::stable_sort(first, end, byLine);
        }
        std::sort(order.begin() + missingFirst, order.end(), [this](uint32_t left, uint32_t right) {
            const Posting &a = postings[left], &b = postings[right];
            if (a.group != b.group) return a.group < b.group;
            if (a.line != b.line) return a.line < b.line;
            return left < right;
        });
        missingStart.push_back(missingFirst);
        for (uint32_t at = missingFirst; at < order.size();) {
            const uint32_t uid = postings[order[at]].group;
            while (at < order.size() && postings[order[at]].group == uid) ++at;
            missingStart.push_back(at);
        }

        // The journal's order: by date (a counting pass over the 16-bit
        // dates), ties in index order. The first day, where the undated
        // records are, is the first date there is; the missing transactions
        // follow its records.
        std::vector<uint32_t> byDate(65537, 0);
        for (uint32_t t = 0; t < transactionCount; ++t) {
            if (journalDate[t] != 0) ++byDate[journalDate[t] + 1u];
        }
        for (size_t d = 0; d < 65536; ++d) byDate[d + 1] += byDate[d];
        const uint32_t missingGroups = uint32_t(missingStart.size() - 1);
        entries.resize(byDate[65536] + missingGroups);
        for (uint32_t t = 0; t < transactionCount; ++t) {
            if (journalDate[t] == 0) continue;
            uint32_t place = byDate[journalDate[t]]++;
            if (journalDate[t] != kFirstDay) place += missingGroups;
            entries[place] = t;
        }
        const uint32_t firstDayEnd = byDate[kFirstDay];
        for (uint32_t k = 0; k < missingGroups; ++k) entries[firstDayEnd + k] = transactionCount + k;
        for (const uint32_t entry : entries) {
            if (sumOf(entry) != 0) anyImbalance = true;
        }
    }

    // The postings of an entry, as places in order.
    struct Range {
        uint32_t first, end;
    };
    Range rangeOf(uint32_t entry) const {
        const uint32_t records = uint32_t(groupStart.size() - 1);
        if (entry < records) return {groupStart[entry], groupStart[entry + 1]};
        return {missingStart[entry - records], missingStart[entry - records + 1]};
    }

    int64_t sumOf(uint32_t entry) const {
        const Range range = rangeOf(entry);
        int64_t sum = 0;
        for (uint32_t at = range.first; at < range.end; ++at) sum += postings[order[at]].amount;
        return sum;
    }

    void nameAccounts() {
        std::vector<std::string> reserved = {imbalance};
        for (const uint32_t uid : missingUids) reserved.push_back(journal_names::missingAccountName(uid, beancount));
        missingNames.assign(reserved.begin() + 1, reserved.end());
        palmNames.assign(tables.accounts.recordCount(), std::string());
        palmWidths.assign(tables.accounts.recordCount(), 0);
        size_t widest = imbalance.size();
        for (journal_names::NamedAccount& account : journal_names::nameAccounts(tables.accounts, reserved, beancount)) {
            palmWidths[account.index] = uint32_t(columns(account.name));
            widest = std::max<size_t>(widest, palmWidths[account.index]);
            namedOrder.push_back(account.index);
            palmNames[account.index] = std::move(account.name);
        }
        for (const std::string& name : missingNames) widest = std::max(widest, name.size());
        // Indent, cleared mark, the name, two blanks and a dozen digits; a
        // very long name does not push every amount far to the right.
        amountEnd = (beancount ? 2 : 4) + 2 + std::min<size_t>(widest, 60) + 2 + 12;
    }

    // The journal name of a posting's account, and its width in columns.
    struct NameRef {
        const std::string& name;
        size_t width;
    };
    NameRef accountOf(const Posting& posting) const {
        if (!(posting.flags & kMissingAccount)) return {palmNames[posting.account], palmWidths[posting.account]};
        const size_t k = size_t(std::lower_bound(missingUids.begin(), missingUids.end(), posting.account) - missingUids.begin());
        return {missingNames[k], missingNames[k].size()};
    }

    void writeHeading() {
        out.write("; Plain-text accounting journal written by tallyvale2csv from the databases\n;   accounts:     ");
        writePath(out, options.accountsPath);
        out.write("\n;   splits:       ");
        writePath(out, options.splitsPath);
        out.write("\n;   transactions: ");
        writePath(out, options.transactionsPath);
        out.write("\n\n");
    }

    void writeDeclarations() {
        if (beancount) {
            out.write("option \"operating_currency\" \"");
            out.write(options.currency);
            out.write("\"\n\n");
            out.write(kFirstDayText);
            out.write(" commodity ");
            out.write(options.currency);
            out.write("\n\n");
        } else {
            out.write("commodity ");
            out.write(options.currency);
            out.write("\n    format 1000.00 ");
            out.write(options.currency);
            out.write("\n\n");
            for (const char* tag : kTags) {
                out.write("tag ");
                out.write(tag);
                out.put('\n');
            }
            out.put('\n');
        }
        records::AccountsDB& accounts = tables.accounts;
        // In the order the names were made: parents before their children.
        for (const uint16_t index : namedOrder) {
            const records::Account* account = accounts.accountAt(index);
            if (!account) continue;
            openAccount(palmNames[index]);
            writeMetadataNumber("palm-uid", account->uniqueId);
            writeMetadataMoney("palm-balance", account->balance);
            writeMetadataMoney("palm-expected-balance", account->expectedBalance);
            if (!account->description.empty()) writeMetadataText("description", account->description);
        }
        for (size_t k = 0; k < missingUids.size(); ++k) {
            openAccount(missingNames[k]);
            writeMetadataNumber("palm-uid", missingUids[k]);
        }
        if (anyImbalance) openAccount(imbalance);
    }

    void openAccount(const std::string& name) {
        if (beancount) {
            out.write(kFirstDayText);
            out.write(" open ");
            out.write(name);
            out.put(' ');
            out.write(options.currency);
        } else {
            out.write("account ");
            out.write(name);
        }
        out.put('\n');
    }

    // A metadata line of an account or a transaction. In ledger syntax a
    // comment line "; key: value" under it, which hledger and ledger both
    // take as a tag with a value.
    void beginMetadata(const char* key) {
        out.write(beancount ? "  " : "    ; ");
        out.write(key);
        out.put(':');
    }
    void writeMetadataNumber(const char* key, uint64_t value) {
        beginMetadata(key);
        out.put(' ');
        out.writeUnsigned(value);
        out.put('\n');
    }
    void writeMetadataMoney(const char* key, int64_t hundredths) {
        beginMetadata(key);
        out.put(' ');
        out.writeMoney(hundredths);
        out.put('\n');
    }
    // A text: a beancount string, or one comment line per line of it.
    void writeMetadataText(const char* key, std::string_view text) {
        if (beancount) {
            beginMetadata(key);
            out.write(" \"");
            writeText(out, text, TextUse::kBeancountString);
            out.write("\"\n");
            return;
        }
        forEachLine(text, [&](std::string_view line) {
            // A long line goes on as many lines as it takes.
            do {
                const std::string_view piece = line.substr(0, kMaxLinePalmBytes);
                line.remove_prefix(piece.size());
                beginMetadata(key);
                if (!piece.empty()) out.put(' ');
                writeText(out, piece, TextUse::kPlain);
                out.put('\n');
            } while (!line.empty());
        });
    }
    // The metadata of a tag in beancount: "#key" on the transaction line.
    void writeMetadataString(const char* key, const std::string& value) {
        beginMetadata(key);
        out.put(' ');
        if (beancount) out.put('"');
        out.write(value);
        if (beancount) out.put('"');
        out.put('\n');
    }

    void writeTransaction(uint32_t entry) {
        records::TransactionFields fields;
        const Range range = rangeOf(entry);
        const bool missing = entry >= groupStart.size() - 1;
        if (!missing && !tables.transactions.fieldsAt(entry, &fields)) return;
        const bool undated = !missing && !isCalendarDate(fields.date);
        const bool scheduled = !missing && fields.isScheduled;
        const int64_t difference = -sumOf(entry);

        out.put('\n');
        if (missing || undated) {
            out.write(kFirstDayText);
        } else {
            char date[records::kPalmDateTextMax];
            out.write(date, records::palmDateChars(fields.date, date));
        }
        if (beancount) {
            out.write(difference != 0 ? " ! \"" : " * \"");
            writeText(out, fields.payee, TextUse::kBeancountString);
            out.write("\" \"");
            writeText(out, fields.note, TextUse::kBeancountString);
            out.put('"');
            if (scheduled) out.write(" #scheduled");
            if (undated) out.write(" #undated");
            if (missing) out.write(" #missing-transaction");
            out.put('\n');
            if (!missing) writeMetadataNumber("palm-uid", fields.uniqueId);
            if (!fields.number.empty()) {
                out.write("  number: \"");
                writeText(out, fields.number, TextUse::kBeancountString);
                out.write("\"\n");
            }
        } else {
            writeLedgerHeader(fields);
            if (!missing) writeMetadataNumber("palm-uid", fields.uniqueId);
        }
        if (missing) writeMetadataNumber("missing-transaction", postings[order[range.first]].group);
        if (undated) writeMetadataNumber("undated", fields.date);
        if (scheduled) writeMetadataString("scheduled", repeatRule(fields));
        if (!beancount && !fields.note.empty()) writeMetadataText("note", fields.note);

        for (uint32_t at = range.first; at < range.end; ++at) {
            const Posting& posting = postings[order[at]];
            writePosting(accountOf(posting), posting.amount, (posting.flags & kCleared) != 0);
        }
        if (difference != 0) writePosting({imbalance, imbalance.size()}, difference, false);
    }

    // DATE [(CODE)] PAYEE: a payee that would read as a code or a mark gets
    // an empty code before it.
    void writeLedgerHeader(const records::TransactionFields& fields) {
        bool code = !fields.number.empty();
        if (!code) {
            for (const char c : fields.payee) {
                const unsigned char byte = static_cast<unsigned char>(c);
                if (byte == ' ' || byte == 0xA0 || isControl(byte)) continue;
                code = c == '(' || c == '*' || c == '!';
                break;
            }
        }
        if (code) {
            out.write(" (");
            writeText(out, fields.number.substr(0, kMaxCodePalmBytes), TextUse::kLedgerCode);
            out.put(')');
        }
        if (!fields.payee.empty()) {
            out.put(' ');
            writeText(out, fields.payee.substr(0, kMaxPayeePalmBytes), TextUse::kLedgerPayee);
        }
        out.put('\n');
    }

    static std::string repeatRule(const records::TransactionFields& fields) {
        if (!fields.repeat) return "no repeat block";
        const records::RepeatInfo& repeat = *fields.repeat;
        std::string rule = records::RepeatInfo::intervalWord(repeat.interval);
        auto add = [&rule](const char* label, long value) {
            rule += label;
            rule += std::to_string(value);
        };
        if (rule == "Unknown") add(" ", long(repeat.interval));
        add(", frequency ", repeat.frequency);
        add(", repeat on ", repeat.repeatOn);
        add(", repeats ", repeat.numRepeats);
        if (repeat.endDate == 0) {
            rule += ", no end date";
        } else {
            rule += ", end date ";
            records::appendPalmDate(repeat.endDate, &rule);
        }
        if (repeat.endByDate) rule += ", end by date";
        if (repeat.toBeCleared) rule += ", to be cleared";
        return rule;
    }

    void writePosting(NameRef account, int64_t amount, bool cleared) {
        out.write(beancount ? "  " : "    ");
        if (cleared) out.write("* ");
        out.write(account.name);
        char text[24];
        const size_t length = moneyText(amount, text);
        const size_t used = (beancount ? 2 : 4) + (cleared ? 2 : 0) + account.width + length;
        size_t blanks = amountEnd > used ? amountEnd - used : 0;
        blanks = std::max<size_t>(blanks, 2);
        static const char kBlanks[] = "                                                                                ";
        while (blanks > 0) {
            const size_t piece = std::min(blanks, sizeof kBlanks - 1);
            out.write(kBlanks, piece);
            blanks -= piece;
        }
        out.write(text, length);
        out.put(' ');
        out.write(options.currency);
        out.put('\n');
    }
};

}  // namespace

bool exports::writeJournal(records::Tables tables, const JournalOptions& options, OutFile& out) {
    if (!out.isOpen()) return false;
    JournalWriter writer(tables, options, out);
    writer.write();
    return true;
}
