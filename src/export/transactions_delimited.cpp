// The transactions file: every account, then every transaction with its
// splits, as delimited lines.
#include <cstdio>

#include "export/delimited.h"
#include "export/error_lines.h"
#include "export/out_file.h"
#include "export/transaction_groups.h"
#include "export/writers.h"

namespace exports {

namespace {

// Five columns with the delimiter only between them, so the line ends right after the expected
// balance. Both balances pass through writeMoney, while split amounts further down are written as
// plain integers.
void writeAccountLine(OutFile& out, const records::Account& account, char d) {
    out.writeUnsigned(account.uniqueId);
    out.put(d);
    writeDelimitedText(out, account.name, d);
    out.put(d);
    writeDelimitedText(out, account.description, d);
    out.put(d);
    out.writeMoney(account.balance);
    out.put(d);
    out.writeMoney(account.expectedBalance);
    out.put('\n');
}

void writeTransactionHeader(OutFile& out, const records::TransactionFields& transaction, char d) {
    char date[records::kPalmDateTextMax];
    // palmDateChars returns how many characters it put in the buffer. That length goes to write,
    // so the buffer needs no terminating NUL.
    const size_t dateLength = records::palmDateChars(transaction.date, date);
    out.writeUnsigned(transaction.uniqueId);
    out.put(d);
    out.write(date, dateLength);
    out.put(d);
    writeDelimitedText(out, transaction.payee, d);
    out.put(d);
    // This is the count stored in the record, not the number of split lines that follow. A
    // transaction with count 2 and three splits gets two header lines, both showing 2, with two
    // split lines under the first and one under the second.
    out.writeUnsigned(transaction.numSplits);
    out.put(d);
    writeDelimitedText(out, transaction.note, d);
    out.put('\n');
}

// A split line begins with a TAB whatever the delimiter.
void writeSplitLine(OutFile& out, const records::Split& split, char d) {
    out.put('\t');
    out.writeUnsigned(split.uniqueId);
    out.put(d);
    out.writeUnsigned(split.accountUid);
    out.put(d);
    out.writeUnsigned(split.lineNumber);
    out.put(d);
    out.writeSigned(split.amount);
    // The delimiter also follows the last value, so a split line ends in an empty column, unlike
    // the account and transaction lines.
    out.put(d);
    out.put('\n');
}

}  // namespace

bool writeTransactionsFile(records::Tables tables, const DelimitedOptions& options, OutFile& out,
                                    FILE* errors) {
    ErrorLines messages(errors);
    const char d = options.delimiter;
    const uint32_t count = tables.accounts.recordCount();
    for (uint32_t i = 0; i < count; ++i) {
        const records::Account* account = tables.accounts.accountAt(i);
        if (account) writeAccountLine(out, *account, d);
    }
    TransactionGroups groups(tables, messages);
    // The list has to be sorted before the first call of next(), which walks it one transaction at
    // a time.
    if (!groups.sort()) return false;
    // Header and splits are written before next() is called again, since that call invalidates the
    // group. nextMissing() is not called here, so splits of a missing transaction show up in the
    // error lines but not in the file.
    while (const TransactionGroup* group = groups.next()) {
        writeTransactionHeader(out, *group->transaction, d);
        for (const records::Split& split : group->splits) writeSplitLine(out, split, d);
    }
    return true;
}

}  // namespace exports
