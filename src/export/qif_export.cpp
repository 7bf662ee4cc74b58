// QIF export: one file per account in the run's directory, named after the
// account, holding the account block and one entry per split of the account.
#include <string>
#include <string_view>

#include "book/account_kind.h"
#include "export/account_files.h"
#include "export/byte_scan.h"
#include "export/date_text.h"
#include "export/out_file.h"
#include "export/qif_text.h"
#include "export/splits_by_account.h"
#include "export/writers.h"

namespace exports {

namespace {

// A record text on one QIF line: CR and LF would end the line, so each is
// written as a blank.
void writeQifText(OutFile& out, std::string_view text) {
    if (!byte_scan::containsAnyOf(text, '\r', '\n', '\r', '\n')) {
        out.write(text);
        return;
    }
    qif_text::writeSpaced(out, text, [](unsigned char byte) { return byte == '\r' || byte == '\n'; });
}

void writeTextLine(OutFile& out, char code, std::string_view text) {
    out.put(code);
    writeQifText(out, text);
    out.put('\n');
}

void writeMoneyLine(OutFile& out, char code, int32_t hundredths) {
    out.put(code);
    out.writeMoney(hundredths);
    out.put('\n');
}

void writeAccountBlock(OutFile& out, const records::Account& account, bool useExpected) {
    out.write("!Account\n");
    writeTextLine(out, 'N', account.name);
    writeTextLine(out, 'T', book::kindOf(account.type).typeWord);
    writeTextLine(out, 'D', account.description);
    if (account.creditAccount) writeMoneyLine(out, 'L', account.creditLimit);
    writeMoneyLine(out, '$', useExpected ? account.expectedBalance : account.balance);
    out.write("^\n!Type:");
    out.write(book::kindOf(account.type).qifFileType);
    out.put('\n');
}

}  // namespace

std::vector<AccountFile> planQifFiles(records::AccountsDB& accounts, const QifOptions& options) {
    return account_files::planFiles(accounts, options.directory, ".qif", options.utf8Texts, nullptr);
}

bool writeQifFiles(records::Tables tables, const QifOptions& options, const std::vector<AccountFile>& files,
                            FILE* errors) {
    records::AccountsDB& accounts = tables.accounts;
    const uint32_t splitCount = tables.splits.recordCount();
    SplitsByAccount byAccount;
    byAccount.build(accounts, tables.splits, tables.transactions, splitCount);

    bool result = true;
    OutFile out;
    for (const AccountFile& file : files) {
        const records::Account* account = accounts.accountAt(file.accountIndex);
        if (!account) continue;
        if (!account_files::createPlannedFile(out, options.directory, file, options.utf8Texts, errors)) {
            result = false;
            continue;
        }
        out.setUtf8Texts(options.utf8Texts);

        writeAccountBlock(out, *account, options.useExpected);
        const auto [first, end] = byAccount.rangeOf(account->uniqueId);
        for (size_t at = first; at < end; ++at) {
            byAccount.prefetch(at + SplitsByAccount::kPrefetchDistance);
            const AccountSplit split = byAccount.at(at);
            if (split.hasTransaction) {
                out.put('D');
                writePalmDate(out, split.date);
                out.put('\n');
                writeTextLine(out, 'P', split.payee);
                writeTextLine(out, 'N', split.number);
                writeTextLine(out, 'M', split.note);
            } else {
                // Importers drop an entry without a date: it gets the date
                // the journals give the splits of a missing transaction, and
                // a payee that says what happened.
                out.write("D1904-01-01\nPMissing transaction ");
                out.writeUnsigned(split.transactionUid);
                out.put('\n');
            }
            writeMoneyLine(out, 'T', split.amount);
            out.write("^\n");
        }
        if (!finishOutput(out, file.path, errors)) result = false;
    }
    return result;
}

}  // namespace exports
