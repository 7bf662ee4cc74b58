// Text dumps of the tables: the Palm database header, then one block of
// labelled lines per record, built in a report.
#include "diag/table_dump.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "book/account_kind.h"

namespace {

// Size of the stack buffers that a dump reuses for one date or name after another.
constexpr size_t kTextSize = 512;

// The local calendar text of a header date, in the ctime form (24 characters
// and a line feed).
void calendarText(uint32_t seconds, char* buf, size_t len) {
    // Either way buf ends up with a text for this value, so the caller never prints the one left
    // from the previous date.
    if (platform::localCalendarText(seconds, buf, len)) return;
    std::snprintf(buf, len, "not a calendar date\n");
}

// A four-character code, first character from the most significant byte.
void codeBytes(uint32_t code, uint8_t out[4]) {
    // Shifting gives the same order on every host: 0x44415441 becomes 44 41 54 41, which reads
    // "DATA".
    out[0] = uint8_t(code >> 24);
    out[1] = uint8_t(code >> 16);
    out[2] = uint8_t(code >> 8);
    out[3] = uint8_t(code);
}

}  // namespace

// Clears the report before adding anything, so each dumpTable overload calls it first and appends
// its listing afterwards. The returned text belongs to the report, and the next dump into the same
// report replaces it.
const char* dumpHeader(const records::PdbTable& table, TextReport& out) {
    TextReport* report = &out;
    if (!report->text()) return nullptr;
    report->clear();
    report->addSection("PDB File Header");
    const palmdb::Database* db = table.database();
    // The error text is a non-null result, so a dumpTable overload does not stop here: it still
    // adds its listing title and loops over recordCount().
    if (!db) {
        report->addText("Error", "No database is open");
        return report->text();
    }
    const palmdb::Header& header = db->header();
    char date[kTextSize];
    uint8_t code[4];
    report->addText("PDB name", header.name);
    report->addUnsigned("Attributes", header.attributes);
    report->addUnsigned("Version", header.version);
    const struct {
        const char* label;
        uint32_t value;
    } dates[] = {
        {"Creation Date", header.creationDate},
        {"Modification Date", header.modificationDate},
        {"Last Backup Date", header.lastBackupDate},
    };
    // Each date gives two lines under one label, the stored number and then its calendar text, so
    // the number can still be read when the text is only the fallback. The buffer is overwritten
    // in the next round, which works because the report keeps its own copy.
    for (const auto& item : dates) {
        report->addUnsigned(item.label, item.value);
        calendarText(item.value, date, sizeof date);
        report->addText(item.label, date);
    }
    report->addUnsigned("Modification Number", header.modificationNumber);
    report->addUnsigned("App Info Size", header.appInfoSize);
    report->addUnsigned("Sort Info ID", header.sortInfoId);
    report->addUnsigned("Type", header.type);
    codeBytes(header.type, code);
    // The length is passed because code holds four bare bytes with no terminating zero.
    report->addBytes("Type", code, 4);
    report->addUnsigned("Creator", header.creator);
    codeBytes(header.creator, code);
    report->addBytes("Creator", code, 4);
    report->addUnsigned("Num Records", header.numRecords);
    return report->text();
}

// Numeric fields are added as stored, with no totals recomputed and no parent looked up, so the
// listing shows what the record itself says.
const char* dumpTable(records::AccountsDB& table, TextReport& out) {
    TextReport* report = &out;
    // Null means the report has no buffer, so nothing may be added after it.
    if (!dumpHeader(table, out)) return nullptr;
    const uint32_t n = table.recordCount();
    report->addSection("Account Listing");
    for (uint32_t i = 0; i < n; ++i) {
        // Added before the fetch, so the index of an account that cannot be read still appears
        // above its error line.
        report->addUnsigned("Account Number", i);
        const records::Account* account = table.accountAt(i);
        if (!account) {
            report->addText("Error", "Unable to open record");
            continue;
        }
        report->addUnsigned("Unique ID", account->uniqueId);
        report->addText("Name", account->name.c_str());
        report->addText("Description", account->description.c_str());
        report->addSigned("Balance", account->balance);
        report->addSigned("Expected Bal", account->expectedBalance);
        report->addSigned("Credit Limit", account->creditLimit);
        report->addUnsigned("Parent ID", account->parentId);
        report->addSigned("Children Total", account->childrenTotal);
        report->addSigned("Children Exp Total", account->childrenExpectedTotal);
        // The stored number comes before the word that kindOf gives for it, under the same label.
        report->addUnsigned("Account Type", account->type);
        report->addText("Account Type", book::kindOf(account->type).typeWord);
        report->addUnsigned("Depth", account->depth);
        report->addUnsigned("Num Children", account->numChildren);
        report->addBool("Collapsed", account->collapsed);
        report->addBool("Credit Account", account->creditAccount);
    }
    return report->text();
}

// The account and transaction are printed as the unique IDs the split stores, without looking them
// up, so a split that names a missing record is listed like the others.
const char* dumpTable(records::SplitsDB& table, TextReport& out) {
    TextReport* report = &out;
    if (!dumpHeader(table, out)) return nullptr;
    const uint32_t n = table.recordCount();
    report->addSection("Splits Listing");
    for (uint32_t i = 0; i < n; ++i) {
        const records::Split* split = table.splitAt(i);
        if (!split) {
            // The title takes the place of the record's block, and the loop goes on, so one bad
            // record does not end the listing.
            report->addSection("Unable to open record");
            continue;
        }
        report->addUnsigned("Unique ID", split->uniqueId);
        report->addUnsigned("Account UID", split->accountUid);
        report->addSigned("Amount", split->amount);
        report->addUnsigned("Line Num", split->lineNumber);
        report->addUnsigned("Transaction UID", split->transactionUid);
    }
    return report->text();
}

// A block varies in length: the repeat lines appear only for a scheduled transaction, and the end
// date only when its flag is set.
const char* dumpTable(records::TransactionsDB& table, TextReport& out) {
    TextReport* report = &out;
    if (!dumpHeader(table, out)) return nullptr;
    const uint32_t n = table.recordCount();
    report->addSection("Transaction Listing");
    char text[kTextSize];
    for (uint32_t i = 0; i < n; ++i) {
        const records::Transaction* transaction = table.transactionAt(i);
        if (!transaction) {
            report->addSection("Unable to open record");
            continue;
        }
        // Starts each record with an empty buffer, so no text from the previous transaction is
        // carried over.
        std::memset(text, 0, sizeof text);
        report->addUnsigned("Unique ID", transaction->uniqueId);
        transaction->formatDate(text, sizeof text);
        report->addText("Date", text);
        report->addText("Note", transaction->note.c_str());
        report->addText("Num", transaction->number.c_str());
        report->addText("Payee", transaction->payee.c_str());
        report->addUnsigned("Payment Method", transaction->paymentMethod);
        // Offered 511 of the 512 bytes, the call is kept away from the last one, which the memset
        // above cleared. The interval name below is fetched the same way.
        transaction->paymentMethodName(text, sizeof text - 1);
        report->addText("Payment Method", text);
        report->addBool("Is Scheduled", transaction->isScheduled);
        // A scheduled transaction always decodes with its repeat block.
        if (!transaction->isScheduled || !transaction->repeat) continue;
        // The test above has ruled out an empty repeat, which makes this dereference valid.
        const records::RepeatInfo& repeat = *transaction->repeat;
        report->addUnsigned("Repeat Interval", repeat.interval);
        repeat.intervalName(text, sizeof text - 1);
        report->addText("Repeat Interval", text);
        report->addUnsigned("Repeat On", repeat.repeatOn);
        report->addSigned("Num Repeats", repeat.numRepeats);
        report->addUnsigned("Frequency", repeat.frequency);
        report->addBool("End By Date", repeat.endByDate);
        // The flag's own line is printed in both cases, so a block without an end date still shows
        // why it has none.
        if (repeat.endByDate) {
            repeat.formatEndDate(text, sizeof text);
            report->addText("End Date", text);
        }
        report->addBool("To Be Cleared", repeat.toBeCleared);
    }
    return report->text();
}
