// QIF export: one file per account in the run's directory, named after the
// account, holding the account block and one entry per split of the account.
#include <string>
#include <string_view>

#include "book/account_kind.h"
#include "export/account_files.h"
#include "export/byte_scan.h"
#include "export/date_text.h"
#include "export/out_file.h"
#include "export/splits_by_account.h"
#include "export/writers.h"

namespace {

// A record text on one QIF line: CR and LF would end the line, so each is
// written as a blank.
void writeQifText(OutFile& out, std::string_view text) {
    if (!byte_scan::containsAnyOf(text, '\r', '\n', '\r', '\n')) {
        out.write(text);
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out.write(text.substr(start, i - start));
            out.put(' ');
            start = i + 1;
        }
    }
    out.write(text.substr(start));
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

bool exports::writeQifFiles(records::Tables tables, const QifOptions& options, FILE* errors) {
    records::AccountsDB& accounts = tables.accounts;
    const uint32_t accountCount = accounts.recordCount();
    const uint32_t splitCount = tables.splits.recordCount();
    SplitsByAccount byAccount;
    byAccount.build(accounts, tables.splits, tables.transactions, splitCount);

    bool result = true;
    account_files::UsedStems stems;
    OutFile out;
    std::string path;
    for (uint32_t index = 0; index < accountCount; ++index) {
        const records::Account* account = accounts.accountAt(index);
        if (!account) continue;
        // The name, its clash check and its length limit are decided on the
        // Palm bytes; only then is it converted. A file that cannot be
        // created (a converted name too long, say) is passed over.
        const std::string stem = stems.choose(*account);
        if (!account_files::createAccountFile(out, options.directory, stem, ".qif", options.utf8Texts, &path)) continue;
        out.setUtf8Texts(options.utf8Texts);
        stems.take(stem);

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
            }
            writeMoneyLine(out, 'T', split.amount);
            out.write("^\n");
        }
        if (!finishOutput(out, path, errors)) result = false;
    }
    return result;
}
