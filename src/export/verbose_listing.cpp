// The verbose listing: every field of every record of the three databases,
// one delimited section per database, optionally after the split listing.
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "book/account_kind.h"
#include "book/uid_lookup.h"
#include "export/date_text.h"
#include "export/delimited.h"
#include "export/out_file.h"
#include "export/writers.h"

namespace exports {

namespace {

// "\n*********<d><title><d>*********\n"
void writeBanner(OutFile& out, char d, const char* title) {
    // The leading newline ends in a blank line when the previous output finished its own line,
    // which sets the sections apart.
    out.write("\n*********");
    out.put(d);
    out.write(title);
    out.put(d);
    out.write("*********\n");
}

// The headings, each followed by d except the last, which ends the line.
void writeHeadings(OutFile& out, char d, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out.put(d);
        out.write(names[i]);
    }
    out.put('\n');
}

// The three field writers are inlined into every line writer: as calls they
// were 12M of the verbose listing's 192M instructions on the 65,535 set.
[[gnu::always_inline]] inline void writeUnsignedField(OutFile& out, char d, uint64_t value) {
    out.writeUnsigned(value);
    out.put(d);
}

[[gnu::always_inline]] inline void writeSignedField(OutFile& out, char d, int64_t value) {
    out.writeSigned(value);
    out.put(d);
}

[[gnu::always_inline]] inline void writeTextField(OutFile& out, char d, std::string_view text) {
    writeDelimitedText(out, text, d);
    out.put(d);
}

// The order of the sixteen values must match kAccountHeadings, as nothing else ties a value to its
// heading. Balances and the credit limit are written as the stored integers, not through
// writeMoney as in the transactions file.
void writeAccountLine(OutFile& out, char d, const records::Account& account) {
    writeUnsignedField(out, d, account.uniqueId);
    writeTextField(out, d, account.name);
    writeTextField(out, d, account.description);
    writeSignedField(out, d, account.balance);
    writeSignedField(out, d, account.expectedBalance);
    writeSignedField(out, d, account.creditLimit);
    writeUnsignedField(out, d, account.parentId);
    writeSignedField(out, d, account.childrenTotal);
    writeSignedField(out, d, account.childrenExpectedTotal);
    // The type fills two columns, first its number and then its word, which is why the heading
    // "Account Type" stands twice.
    writeUnsignedField(out, d, account.type);
    out.write(book::kindOf(account.type).typeWord);
    out.put(d);
    writeUnsignedField(out, d, account.depth);
    writeUnsignedField(out, d, account.numChildren);
    writeUnsignedField(out, d, account.collapsed ? 1 : 0);
    writeUnsignedField(out, d, account.creditAccount ? 1 : 0);
    // The last column is written without a delimiter, so an account line has as many delimiters as
    // its heading line.
    out.writeHexByte(account.recordFlags);
    out.put('\n');
}

// Nine values for every transaction, then up to eight for a repeat, in the order of the seventeen
// names in kTransactionHeadings. A transaction without repeat columns stops after the scheduled
// flag and its delimiter, so its line is shorter than the heading line.
void writeTransactionLine(OutFile& out, char d, const records::TransactionFields& transaction) {
    writeUnsignedField(out, d, transaction.uniqueId);
    writePalmDate(out, transaction.date);
    out.put(d);
    writeTextField(out, d, transaction.payee);
    writeTextField(out, d, transaction.number);
    writeTextField(out, d, transaction.note);
    writeUnsignedField(out, d, transaction.paymentMethod);
    out.write(records::Transaction::paymentMethodWord(transaction.paymentMethod));
    out.put(d);
    out.writeHexByte(transaction.recordFlags);
    out.put(d);
    writeUnsignedField(out, d, transaction.isScheduled ? 1 : 0);
    // A scheduled transaction without its block shows no repeat columns.
    if (transaction.isScheduled && transaction.repeat) {
        const records::RepeatInfo& repeat = *transaction.repeat;
        // As with the payment method, the interval is given as a number and then as a word, under
        // two equal headings.
        writeUnsignedField(out, d, repeat.interval);
        out.write(records::RepeatInfo::intervalWord(repeat.interval));
        out.put(d);
        writeUnsignedField(out, d, repeat.repeatOn);
        writeUnsignedField(out, d, repeat.frequency);
        writeSignedField(out, d, repeat.numRepeats);
        writeUnsignedField(out, d, repeat.toBeCleared ? 1 : 0);
        writeUnsignedField(out, d, repeat.endByDate ? 1 : 0);
        // The end date is shown only when the repeat ends by date. Otherwise the line stops after
        // "0" and a delimiter, which leaves the last column empty.
        if (repeat.endByDate) writePalmDate(out, repeat.endDate);
    }
    out.put('\n');
}

// One split a few places ahead of the one written: decoded, its transaction
// record found and asked for.
struct SplitAhead {
    records::Split split;
    uint16_t transaction;
    bool readable;
};

// The splits in index order, each with its account's name and its
// transaction's payee: what book::SplitJoin joins, in one pass. Each split
// is decoded once, straight from its record, into a ring of the next ones
// (without the table's copies of the record and the split), and the
// transaction record of the split 16 places ahead is asked for, that of the
// split 8 ahead read in (as SplitJoin does; without it the listing took 1.9
// times as long on splits that point at random transactions). The join and
// the fetch of each split again were 20M of the verbose listing's 200M
// instructions on the 65,535 set.
void writeSplitLines(records::Tables tables, char d, OutFile& out) {
    constexpr uint16_t kNoRecord = 0xFFFF;
    constexpr uint32_t kAhead = 16;
    constexpr uint32_t kRing = 2 * kAhead;
    palmdb::Database* const splits = tables.splits.database();
    const palmdb::Database* const transactionDatabase = tables.transactions.database();
    const uint32_t count = splits ? splits->recordCount() : 0;
    if (count == 0) return;
    book::UidLookup accountUids(tables.accounts), transactionUids(tables.transactions);
    SplitAhead ring[kRing];
    auto load = [&](uint32_t index) {
        SplitAhead& ahead = ring[index % kRing];
        const palmdb::RecordDescriptor* record = splits->record(uint16_t(index));
        ahead.readable = record && ahead.split.decode(*record);
        // Record indexes run to 65,534, so a found one fits; kNone becomes
        // kNoRecord.
        ahead.transaction = ahead.readable ? uint16_t(transactionUids.find(ahead.split.transactionUid)) : kNoRecord;
        if (transactionDatabase) transactionDatabase->prefetchEntry(ahead.transaction);
    };
    for (uint32_t index = 0; index < kAhead && index < count; ++index) load(index);
    // Per account record: not decoded yet, decoded (its name kept, to be
    // written as it is or quoted), or unreadable. Whether a name needs
    // quoting is found once, with its decode: looking again on every split
    // line was 4M of the listing's 180M instructions on the 65,535 set.
    enum : uint8_t { kUnknown, kPlain, kQuoted, kUnreadable };
    std::vector<uint8_t> accountState(tables.accounts.recordCount(), kUnknown);
    std::vector<std::string> accountNames(accountState.size());
    // The fields of the transaction record at fieldsIndex, when fieldsRead:
    // the splits of one transaction follow one another.
    records::TransactionFields fields;
    uint16_t fieldsIndex = kNoRecord;
    bool fieldsRead = false;
    for (uint32_t index = 0; index < count; ++index) {
        if (index + kAhead < count) load(index + kAhead);
        if (transactionDatabase && index + kAhead / 2 < count) {
            transactionDatabase->prefetchRecord(ring[(index + kAhead / 2) % kRing].transaction);
        }
        const SplitAhead& ahead = ring[index % kRing];
        if (!ahead.readable) {
            out.write("Unable to open record\n");
            continue;
        }
        const records::Split& split = ahead.split;
        writeUnsignedField(out, d, split.uniqueId);
        writeUnsignedField(out, d, split.accountUid);
        writeUnsignedField(out, d, split.transactionUid);
        writeSignedField(out, d, split.amount);
        writeUnsignedField(out, d, split.lineNumber);
        out.writeHexByte(split.recordFlags);
        out.put(d);
        const uint32_t account = accountUids.find(split.accountUid);
        if (account < accountState.size() && accountState[account] == kUnknown) {
            const records::Account* decoded = tables.accounts.accountAt(account);
            accountState[account] = !decoded ? kUnreadable : needsQuoting(decoded->name, d) ? kQuoted : kPlain;
            if (decoded) accountNames[account] = decoded->name;
        }
        const uint8_t state = account < accountState.size() ? accountState[account] : uint8_t(kUnreadable);
        if (state == kPlain || state == kQuoted) {
            if (state == kQuoted) {
                writeQuotedText(out, accountNames[account]);
            } else {
                out.write(accountNames[account]);
            }
            out.put(d);
        } else {
            out.write("**BAD ACCOUNT**");
            out.put(d);
        }
        // What fieldsByUid would give: the fields of the record the unique
        // ID finds, none when that record does not decode.
        if (ahead.transaction != fieldsIndex) {
            fieldsIndex = ahead.transaction;
            fieldsRead = fieldsIndex != kNoRecord && tables.transactions.viewAt(fieldsIndex, &fields);
        }
        if (fieldsRead) {
            writeTextField(out, d, fields.payee);
        } else {
            out.write("**BAD TRANSACTION**");
            out.put(d);
        }
        out.put('\n');
    }
}

}  // namespace

void writeVerboseListing(records::Tables tables, const DelimitedOptions& options, OutFile& out) {
    records::AccountsDB& accounts = tables.accounts;
    records::TransactionsDB& transactions = tables.transactions;
    const uint32_t accountCount = accounts.recordCount();
    const uint32_t transactionCount = transactions.recordCount();
    const char d = options.delimiter;

    static const char* const kAccountHeadings[] = {
        "Unique ID",      "Name",         "Description",   "Balance",        "Expected Balance", "Credit Limit",
        "Parent ID",      "Children Total", "Children Expected Total", "Account Type", "Account Type",
        "Depth",          "Num Children", "Collapsed",     "Credit Account", "Flags"};
    writeBanner(out, d, "Account Listing");
    writeHeadings(out, d, kAccountHeadings, std::size(kAccountHeadings));
    for (uint32_t index = 0; index < accountCount; ++index) {
        const records::Account* account = accounts.accountAt(index);
        if (account) {
            writeAccountLine(out, d, *account);
        } else {
            out.write("Unable to open record\n");
        }
    }

    static const char* const kSplitHeadings[] = {"Unique ID", "Account UID", "Transaction UID", "Amount",
                                                 "Line Num",  "Flags",       "Account Name",    "Payee"};
    writeBanner(out, d, "Splits Listing");
    writeHeadings(out, d, kSplitHeadings, std::size(kSplitHeadings));
    writeSplitLines(tables, d, out);

    static const char* const kTransactionHeadings[] = {
        "Unique ID",     "Date",        "Payee",           "Number",          "Note",      "Payment Method",
        "Payment Method", "Flags",      "Is Scheduled",    "Repeat Interval", "Repeat Interval",
        "Repeat On",     "Frequency",   "Num Repeats",     "To Be Cleared",   "End By Date", "End Date"};
    writeBanner(out, d, "Transactions Listing");
    writeHeadings(out, d, kTransactionHeadings, std::size(kTransactionHeadings));
    // Filled by every fetch; made once, as clearing it is not free.
    records::TransactionFields fields;
    for (uint32_t index = 0; index < transactionCount; ++index) {
        // What transactionAt would fetch, its texts read in place; each
        // record once, so without the table's copy of the fields read last.
        if (transactions.viewAt(index, &fields)) {
            writeTransactionLine(out, d, fields);
        } else {
            out.write("Unable to open record\n");
        }
    }
}

}  // namespace exports
