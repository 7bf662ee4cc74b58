// QIF export: one file per account in the run's directory, named after the
// account, holding the account block and one entry per split of the account.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "book/account_kind.h"
#include "export/byte_scan.h"
#include "export/date_text.h"
#include "export/out_file.h"
#include "export/qif_text.h"
#include "export/splits_by_account.h"
#include "export/utf8_text.h"
#include "export/writers.h"
#include "platform/platform.h"

namespace {

// Longest file name (directory included, as Palm bytes) the export creates;
// a longer one is refused as too long.
constexpr size_t kMaxFileName = 511;

bool isUnsafeNameByte(unsigned char c) { return c < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr; }

// The account-name part of the file name: bytes that would choose another
// directory, or that file systems reject, become '_'; a name that is empty,
// "." or ".." after that becomes "account-<uniqueId>", and a device name gets
// "-<uniqueId>" behind its device word.
std::string safeFileStem(const records::Account& account) {
    std::string stem = account.name;
    for (char& c : stem) {
        if (isUnsafeNameByte(static_cast<unsigned char>(c))) c = '_';
    }
    if (stem.empty() || stem == "." || stem == "..") stem = "account-" + std::to_string(account.uniqueId);
    // A name the system keeps for a device (CON, NUL, COM1 on Windows) would
    // write to the device: "-<uniqueId>" goes right behind the device word,
    // which makes it a name like any other ("CON-7", "Com1-8.old").
    if (platform::isDeviceName(stem)) {
        const size_t word = stem.size() >= 4 && stem[3] != ' ' && stem[3] != '.' ? 4 : 3;
        stem.insert(word, std::to_string(account.uniqueId));
        stem.insert(word, 1, '-');
    }
    return stem;
}

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return lower;
}

// The file stems of this run, compared without ASCII case, so that no account
// replaces the file of an earlier one, on case-insensitive file systems too.
class UsedStems {
public:
    // The stem for an account: its safe name, or, when an earlier account of
    // the run has taken that, the safe name with "-<uniqueId>" (and, should
    // that be taken as well, "-2", "-3", ... behind it).
    std::string choose(const records::Account& account) const {
        const std::string safe = safeFileStem(account);
        if (!taken(safe)) return safe;
        const std::string withUid = safe + "-" + std::to_string(account.uniqueId);
        std::string stem = withUid;
        for (uint32_t n = 2; taken(stem); ++n) stem = withUid + "-" + std::to_string(n);
        return stem;
    }
    void take(const std::string& stem) { used.insert(asciiLower(stem)); }

private:
    bool taken(const std::string& stem) const { return used.count(asciiLower(stem)) != 0; }
    std::unordered_set<std::string> used;
};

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

std::vector<exports::QifFile> exports::planQifFiles(records::AccountsDB& accounts, const QifOptions& options) {
    std::vector<QifFile> files;
    UsedStems stems;
    const uint32_t accountCount = accounts.recordCount();
    for (uint32_t index = 0; index < accountCount; ++index) {
        const records::Account* account = accounts.accountAt(index);
        if (!account) continue;
        // The name and its clash check are decided on the Palm bytes; only
        // then is it converted.
        const std::string stem = stems.choose(*account);
        stems.take(stem);
        QifFile file;
        file.accountIndex = index;
        file.name = (options.utf8Texts ? utf8_text::toUtf8(stem) : stem) + ".qif";
        file.path = options.directory + file.name;
        // The length limit is decided on the Palm bytes.
        file.tooLong = options.directory.size() + stem.size() + 4 > kMaxFileName;
        files.push_back(std::move(file));
    }
    return files;
}

bool exports::writeQifFiles(records::Tables tables, const QifOptions& options, const std::vector<QifFile>& files,
                            FILE* errors) {
    records::AccountsDB& accounts = tables.accounts;
    const uint32_t splitCount = tables.splits.recordCount();
    SplitsByAccount byAccount;
    byAccount.build(accounts, tables.splits, tables.transactions, splitCount);

    bool result = true;
    OutFile out;
    for (const QifFile& file : files) {
        const records::Account* account = accounts.accountAt(file.accountIndex);
        if (!account) continue;
        const bool opened = !file.tooLong && (options.utf8Texts ? out.openUtf8Name(options.directory, file.name)
                                                                : out.open(file.path.c_str()));
        if (!opened) {
            reportNotCreated(file.tooLong ? ENAMETOOLONG : out.failure(), file.path, errors);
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
