// The body of fuzz_whole_run (fuzz_targets.h) and the checks only it makes.
#include "fuzz_targets.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/database_set.h"
#include "app/settings.h"
#include "book/book.h"
#include "export/gnucash_currencies.h"
#include "export/qif_names.h"
#include "export/utf8_text.h"
#include "fuzz_checks.h"
#include "palmdb/pdb_layout.h"
#include "records/split.h"
#include "records/tables.h"
#include "records/transaction.h"

using fuzz::be16At;
using fuzz::check;
using fuzz::devNull;
using fuzz::readBytes;
using fuzz::Scratch;
using fuzz::writeBytes;

namespace {

namespace fs = std::filesystem;

// One run of the tool, as main does it, with its console sent nowhere.
bool runTool(const std::string& directory, const std::vector<const char*>& extra, const char* delimiter) {
    std::vector<const char*> argv = {"tallyvale2csv", "-d", directory.c_str()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-u");
    argv.push_back(delimiter);
    Settings settings(devNull());
    settings.parse(int(argv.size()), argv.data());
    DatabaseSet set(devNull(), devNull());
    return set.process(&settings);
}

// True when bytes are well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        size_t length;
        char32_t value;
        if (c < 0x80) {
            ++at;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            value = c & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - at < length) return false;
        for (size_t i = 1; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

std::string fileText(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readBytes(path, &bytes)) return std::string();
    return std::string(bytes.begin(), bytes.end());
}

// The plain file converted as -U must have written it: every byte of 0x80 or
// above as its UTF-8 form; a GnuCash document also declares UTF-8 and names
// the run's currency, its imbalance account included.
std::string expectedUtf8(const std::string& plain, const std::string& currency) {
    std::string text = utf8_text::toUtf8(plain);
    if (currency.empty()) return text;
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    if (text.rfind(declaration, 0) == 0) {
        text.replace(0, declaration.size(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    }
    const std::string plz = "<cmdty:id>PLZ</cmdty:id>";
    const std::string code = "<cmdty:id>" + currency + "</cmdty:id>";
    for (size_t at = text.find(plz); at != std::string::npos; at = text.find(plz, at + code.size())) {
        text.replace(at, plz.size(), code);
    }
    // The imbalance account is named after the currency, as GnuCash names it.
    const std::string imbalance = "<act:name>Imbalance-PLN</act:name>\n  <act:id type=\"guid\">00acc402";
    const size_t at = text.find(imbalance);
    if (at != std::string::npos) {
        text.replace(at, imbalance.size(),
                     "<act:name>Imbalance-" + std::string(exports::gnucashCurrencyMnemonic(currency)) +
                         "</act:name>\n  <act:id type=\"guid\">00acc402");
    }
    return text;
}

bool endsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Runs args again with -U (and -C when currency is set: the upper-cased code
// is currency), reading the databases from dir and writing into a fresh
// dir/utf8. Its output must be the plain run's output (the file output in
// dir, or with none every QIF file of dir) converted, and UTF-8.
void checkUtf8Run(const std::string& dir, std::vector<const char*> args, const char* output, bool plainResult,
                  const char* delimiter, const char* currencyWord, const std::string& currency) {
    const std::string utf8 = dir + "/utf8";
    std::error_code error;
    fs::remove_all(utf8, error);
    fs::create_directory(utf8, error);
    std::vector<const char*> extra = {"-a", "TallyVale-Accounts.pdb", "-s", "TallyVale-Splits.pdb",
                                      "-t", "TallyVale-Transactions.pdb", "-d", utf8.c_str(), "-U"};
    if (currencyWord) extra.insert(extra.end(), {"-C", currencyWord});
    extra.insert(extra.end(), args.begin(), args.end());
    check(runTool(dir, extra, delimiter) == plainResult, "a run with -U did not end as the plain run");

    std::vector<std::pair<std::string, std::string>> pairs;  // plain path, UTF-8 path
    size_t made = 0;
    for (auto it = fs::directory_iterator(utf8, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        ++made;
    }
    if (output) {
        if (fs::exists(dir + "/" + output)) pairs.push_back({dir + "/" + output, utf8 + "/" + output});
    } else {
        const long nameMax = ::pathconf(utf8.c_str(), _PC_NAME_MAX);
        for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!endsWith(name, ".qif")) continue;
            const std::string converted = utf8_text::toUtf8(name);
            // A name only its conversion makes too long is passed over.
            if (nameMax > 0 && converted.size() > size_t(nameMax)) continue;
            pairs.push_back({dir + "/" + name, utf8 + "/" + converted});
        }
    }
    check(made == pairs.size(), "a run with -U made other files than the plain run");
    for (const auto& [plainPath, utf8Path] : pairs) {
        check(fs::exists(utf8Path), "a run with -U did not make a file the plain run made");
        const std::string text = fileText(utf8Path);
        check(isUtf8(text), "an output written with -U is not UTF-8");
        check(text == expectedUtf8(fileText(plainPath), currency), "an output with -U is not the plain one converted");
    }
    fs::remove_all(utf8, error);
}

// Calls line(text) for each line of text, without its LF.
template <typename Line>
void forEachLine(std::string_view text, Line line) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        line(text.substr(at, end - at));
        at = end + 1;
    }
}

// "-12.34" in hundredths; false for any other text.
bool parseMoney(std::string_view text, int64_t* hundredths) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    const size_t point = text.find('.');
    if (point == 0 || point == std::string_view::npos || text.size() != point + 3 || point > 17) return false;
    int64_t value = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == point) continue;
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    *hundredths = negative ? -value : value;
    return true;
}

// A journal the run wrote: UTF-8 throughout, and the postings of every
// transaction (indented lines that end with the currency) add up to zero.
void checkJournal(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readBytes(path, &bytes)) return;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    check(isUtf8(text), "a journal is not UTF-8");
    const std::string_view currency = " PLZ";
    int64_t sum = 0;
    bool inTransaction = false;
    forEachLine(text, [&](std::string_view line) {
        if (!line.empty() && line[0] != ' ') {
            // A transaction ends at the next line that is not indented; a
            // dated line other than a declaration begins one.
            check(!inTransaction || sum == 0, "a journal transaction does not balance");
            const std::string_view rest = line.size() > 10 ? line.substr(10) : std::string_view();
            inTransaction = line[0] >= '0' && line[0] <= '9' && rest.rfind(" open ", 0) != 0 &&
                            rest.rfind(" commodity ", 0) != 0;
            sum = 0;
            return;
        }
        const size_t first = line.find_first_not_of(' ');
        const bool posting = inTransaction && first != std::string_view::npos && line[first] != ';' &&
                             line.size() > currency.size() && line.substr(line.size() - currency.size()) == currency;
        if (!posting) return;
        const std::string_view amount = line.substr(0, line.size() - currency.size());
        int64_t hundredths = 0;
        check(parseMoney(amount.substr(amount.rfind(' ') + 1), &hundredths), "an amount without two decimals");
        sum += hundredths;
    });
    check(!inTransaction || sum == 0, "a journal transaction does not balance");
}

// The QIF book the run wrote from the databases in dir: the split lines of
// every entry add up to its amount, and over the whole file each account and
// category gets what its Palm splits add up to. An entry puts its amount on
// the account of its section, and the opposite of each split line's amount
// (of its whole amount for an "L" line) on that line's category or
// "[account]"; so each transaction's amounts over every place they go add up
// to zero.
void checkQifBook(const std::string& path, const std::string& dir) {
    std::vector<uint8_t> bytes;
    if (!readBytes(path, &bytes)) return;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    records::AccountsDB accounts;
    records::SplitsDB splits;
    records::TransactionsDB transactions;
    accounts.open((dir + "/TallyVale-Accounts.pdb").c_str());
    splits.open((dir + "/TallyVale-Splits.pdb").c_str());
    transactions.open((dir + "/TallyVale-Transactions.pdb").c_str());
    book::Book book;
    book::buildBook(records::Tables{accounts, splits, transactions}, &book);
    const qif_names::BookNames names = qif_names::nameAccounts(book);
    std::map<std::string, int64_t> expected;  // "[account]" or category -> sum
    for (const uint32_t index : book.accountTree()) {
        const book::Account& account = *book.account(index);
        const std::string& name = names.accounts[index];
        expected[qif_names::isQifAccount(account) ? "[" + name + "]" : name] = account.splitSum;
    }
    const std::span<const uint32_t> missing = book.missingAccounts();
    int64_t imbalance = 0;
    for (uint32_t place = 0; place < book.transactionCount(); ++place) {
        const book::Transaction transaction = book.transactionAt(place);
        imbalance -= transaction.sum;
        for (const uint32_t split : book.postingsOf(transaction)) {
            const book::Posting& posting = book.posting(split);
            if (!posting.missingAccount()) continue;
            const size_t k = size_t(std::lower_bound(missing.begin(), missing.end(), posting.account) - missing.begin());
            expected[names.missingAccounts[k]] += posting.amount;
        }
    }
    expected[std::string(qif_names::kImbalance)] += imbalance;

    std::map<std::string, int64_t> found;
    std::string section, pendingName, category;
    bool inEntries = false, hasCategory = false, pendingSplit = false;
    int64_t amount = 0, splitTotal = 0;
    size_t splitLines = 0;
    forEachLine(text, [&](std::string_view line) {
        if (line.empty()) return;
        if (line[0] == '!') {
            inEntries = line.rfind("!Type:", 0) == 0 && line != "!Type:Cat";
            return;
        }
        if (!inEntries) {
            // The "N" line of the "!Account" header names the next section.
            if (line[0] == 'N') pendingName = std::string(line.substr(1));
            if (line[0] == '^') section = "[" + pendingName + "]";
            return;
        }
        const std::string_view value = line.substr(1);
        int64_t money = 0;
        switch (line[0]) {
            case 'T':
                check(parseMoney(value, &amount), "a QIF book amount is not money");
                break;
            case 'L':
                category = std::string(value);
                hasCategory = true;
                break;
            case 'S':
                check(!pendingSplit, "a QIF book split line has no amount");
                category = std::string(value);
                pendingSplit = true;
                break;
            case '$':
                check(pendingSplit && parseMoney(value, &money), "a QIF book split amount without its split line");
                found[category] -= money;
                splitTotal += money;
                ++splitLines;
                pendingSplit = false;
                break;
            case '^':
                check(!pendingSplit, "a QIF book split line has no amount");
                check(!(hasCategory && splitLines), "a QIF book entry has both a category and split lines");
                check(splitLines == 0 || splitTotal == amount, "a QIF book entry's split lines do not add up to it");
                found[section] += amount;
                if (hasCategory) found[category] -= amount;
                check(splitLines != 1, "a QIF book entry has a single split line");
                check(section != "[Unassigned]" || amount == 0, "an entry of Unassigned has an amount");
                amount = splitTotal = 0;
                splitLines = 0;
                hasCategory = false;
                break;
            default: break;
        }
    });
    for (const auto& [name, sum] : found) {
        check(sum == 0 || expected.count(name), "a QIF book names an account or category the book does not have");
    }
    for (const auto& [name, sum] : expected) {
        const auto it = found.find(name);
        check((it == found.end() ? 0 : it->second) == sum,
              "an account or category of a QIF book does not get the sum of its Palm splits");
    }
}

}  // namespace

int fuzzWholeRun(const uint8_t* data, size_t size) {
    const uint8_t options = size > 0 ? data[0] : 0;
    size_t at = std::min<size_t>(size, 5);
    size_t accountsSize = size >= 3 ? be16At(data + 1) : 0;
    size_t splitsSize = size >= 5 ? be16At(data + 3) : 0;
    accountsSize = std::min(accountsSize, size - at);
    const uint8_t* accountsBytes = data + at;
    at += accountsSize;
    splitsSize = std::min(splitsSize, size - at);
    const uint8_t* splitsBytes = data + at;
    at += splitsSize;
    const uint8_t* transactionsBytes = data + at;
    const size_t transactionsSize = size - at;

    // Everything of the run lies in whole/run; whole itself must hold nothing
    // else afterwards, whatever the records say.
    const std::string whole = Scratch::get().file("whole");
    const std::string dir = whole + "/run";
    std::error_code error;
    fs::remove_all(whole, error);
    fs::create_directories(dir, error);
    check(!error, "cannot create the run directory");
    const std::string accountsPath = dir + "/TallyVale-Accounts.pdb";
    const std::string splitsPath = dir + "/TallyVale-Splits.pdb";
    const std::string transactionsPath = dir + "/TallyVale-Transactions.pdb";
    const std::string copyPath = dir + "/copy-Splits.pdb";
    check(writeBytes(accountsPath, accountsBytes, accountsSize) && writeBytes(splitsPath, splitsBytes, splitsSize) &&
              writeBytes(transactionsPath, transactionsBytes, transactionsSize) &&
              writeBytes(copyPath, splitsBytes, splitsSize),
          "cannot write the run's databases");

    static const char* const kDelimiters[] = {"\\t", ",", "\"", "\\0"};
    const char* delimiter = kDelimiters[options & 3];
    const bool expected = (options & 4) != 0;

    static const char* const kCurrencies[] = {"eur", "USD", "Gbp", "plz"};
    const char* currencyWord = kCurrencies[(options >> 3) & 3];
    std::string currency = currencyWord;
    for (char& c : currency) c = char(std::toupper(static_cast<unsigned char>(c)));

    // Every export, then the same with -U: its output must be the plain one
    // converted.
    struct Export {
        std::vector<const char*> args;
        const char* output;  // none: the QIF files
    };
    const Export exports[] = {
        {{}, "output.txt"},
        {{"-v", "-o", "verbose.csv"}, "verbose.csv"},
        {{"-v"}, "output.txt"},
        {{"-A", "-o", "accounts.txt"}, "accounts.txt"},
        {{"-T", "-o", "transactions.txt"}, "transactions.txt"},
        {{"-G", "-o", "book.gnucash"}, "book.gnucash"},
        {expected ? std::vector<const char*>{"-q", "E"} : std::vector<const char*>{"-q"}, nullptr},
        // After the QIF files, which are every .qif file of the directory.
        {{"-Q", "-o", "book.qif"}, "book.qif"},
    };
    for (const Export& e : exports) {
        if (e.output) fs::remove(dir + "/" + e.output, error);
        const bool result = runTool(dir, e.args, delimiter);
        const bool gnucash = e.output && std::strcmp(e.output, "book.gnucash") == 0;
        checkUtf8Run(dir, e.args, e.output, result, delimiter, gnucash ? currencyWord : nullptr,
                     gnucash ? currency : std::string());
    }
    checkQifBook(dir + "/book.qif", dir);
    // The journals: UTF-8 whatever -U says, and every transaction balanced.
    runTool(dir, {"-L", "-o", "money.journal"}, delimiter);
    checkJournal(dir + "/money.journal");
    runTool(dir, {"-B", "-o", "money.beancount"}, delimiter);
    checkJournal(dir + "/money.beancount");
    // Refused before any database is opened: no file is made.
    check(!runTool(dir, {"-U", "-o", "refused.txt"}, "\xE9") && !fs::exists(dir + "/refused.txt"),
          "a run with -U and a delimiter above ASCII was not refused");
    check(!runTool(dir, {"-C", "e1r", "-o", "refused.txt"}, delimiter) && !fs::exists(dir + "/refused.txt"),
          "a run with a bad currency code was not refused");

    // The dry run of the repair leaves the copy as it was.
    runTool(dir, {"-c", "-n", "-s", "copy-Splits.pdb"}, delimiter);
    std::vector<uint8_t> afterDryRun;
    check(readBytes(copyPath, &afterDryRun) &&
              afterDryRun == std::vector<uint8_t>(splitsBytes, splitsBytes + splitsSize),
          "a dry run changed the splits file");

    // The repair, on a copy. A run that succeeded leaves only readable splits
    // whose transaction exists; a second repair changes nothing.
    const bool repaired = runTool(dir, {"-c", "-s", "copy-Splits.pdb"}, delimiter);
    std::vector<uint8_t> afterFirst;
    check(readBytes(copyPath, &afterFirst), "the repaired copy is gone");
    if (repaired) {
        records::SplitsDB splits;
        records::TransactionsDB transactions;
        check(splits.open(copyPath.c_str()), "the repaired splits database does not open");
        check(transactions.open(transactionsPath.c_str()), "the transactions database no longer opens");
        check(splits.recordCount() <= (splitsSize >= palmdb::kHeaderSize ? be16At(splitsBytes + palmdb::kOffNumRecords) : 0),
              "the repair added splits");
        for (uint32_t i = 0; i < splits.recordCount(); ++i) {
            const records::Split* split = splits.splitAt(i);
            check(split != nullptr, "a successful repair left an unreadable split");
            if (split) check(transactions.transactionByUid(split->transactionUid) != nullptr, "a repair left an orphan");
        }
    }
    runTool(dir, {"-c", "-s", "copy-Splits.pdb", "-o", "clean.txt"}, delimiter);
    std::vector<uint8_t> afterSecond;
    check(readBytes(copyPath, &afterSecond) && afterSecond == afterFirst, "a second repair changed the splits file");

    // The inputs themselves are never written.
    std::vector<uint8_t> now;
    check(readBytes(accountsPath, &now) && now == std::vector<uint8_t>(accountsBytes, accountsBytes + accountsSize),
          "a run changed the accounts database");
    check(readBytes(splitsPath, &now) && now == std::vector<uint8_t>(splitsBytes, splitsBytes + splitsSize),
          "a run without -c changed the splits database");
    check(readBytes(transactionsPath, &now) &&
              now == std::vector<uint8_t>(transactionsBytes, transactionsBytes + transactionsSize),
          "a run changed the transactions database");
    size_t entries = 0;
    for (auto it = fs::directory_iterator(whole, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        ++entries;
    }
    check(entries == 1, "a run wrote outside its directory");
    return 0;
}
