// OFX statements (-X): the exact files of a bank and a card account, their
// names beside the QIF files', libofx's ofxdump and Skrooge reading every
// statement of the sample, of a hostile book and of generated damaged books,
// FITIDs that stay the same, and a file that cannot be created.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/utf8_text.h"
#include "export/writers.h"
#include "random_books.h"
#include "records/tables.h"
#include "statement_book.h"
#include "test_support.h"

namespace {

using namespace testing_support;
using nlohmann::json;

const char kSuccess[] = "OFX Output\nWe succeeded in parsing the files.  YIPEEE!!!\n";

std::string consoleOf(const std::string& dir) {
    return echo(dir + "TallyVale-Accounts.pdb", dir + "TallyVale-Splits.pdb", dir + "TallyVale-Transactions.pdb",
                dir + "output.txt", '\t');
}

// The statement of Current Account in kStatementBook, in Windows-1252: the
// missing transaction first, on the book's first date (2004-02-29), then the
// others by date, each a second after the one before on its day; the
// three-byte characters of each text padded with as many spaces. The
// account number is the account's name.
const std::string kCurrentAccount =
    "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\n"
    "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
    "<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n"
    "<DTSERVER>20050401103000\n<LANGUAGE>ENG\n<FI>\n<ORG>tallyvale2csv\n<FID>tallyvale2csv\n</FI>\n"
    "</SONRS>\n</SIGNONMSGSRSV1>\n"
    "<BANKMSGSRSV1>\n<STMTTRNRS>\n<TRNUID>0\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n"
    "<STMTRS>\n<CURDEF>PLN\n<BANKACCTFROM>\n<BANKID>TALLYVALE\n<ACCTID>Current Account\n<ACCTTYPE>CHECKING\n"
    "</BANKACCTFROM>\n"
    "<BANKTRANLIST>\n<DTSTART>20040229103000\n<DTEND>20050401103000\n"
    "<STMTTRN>\n<TRNTYPE>CREDIT\n<DTPOSTED>20040229103000\n<TRNAMT>0.42\n<FITID>M999-A1\n"
    "<MEMO>missing transaction 999; undated\n</STMTTRN>\n"
    "<STMTTRN>\n<TRNTYPE>CREDIT\n<DTPOSTED>20040229103001\n<TRNAMT>100.00\n<FITID>T102-A1\n"
    "<REFNUM>0001234567890123\n<NAME>Caf\xE9 \x80\x80 \x82q\x92  x    \n<MEMO>" +
    std::string(30, '\x80') + std::string(30, ' ') +
    "\n</STMTTRN>\n"
    "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20050307103000\n<TRNAMT>-12.50\n<FITID>T100-A1\n<CHECKNUM>12\n"
    "<NAME>Smith &amp; Sons &lt;Ltd&gt; \"Q\"\n<MEMO>line one line two tab, comma\n</STMTTRN>\n"
    "<STMTTRN>\n<TRNTYPE>CREDIT\n<DTPOSTED>20050401103000\n<TRNAMT>3.00\n<FITID>T103-A1\n<NAME>Transfer\n"
    "</STMTTRN>\n</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>90.92\n<DTASOF>20050401103000\n</LEDGERBAL>\n"
    "</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";

// The card: the undated transaction on the book's first date, its payee cut
// to 32 characters in NAME and whole in MEMO.
const std::string kVisa =
    "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\n"
    "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
    "<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n"
    "<DTSERVER>20040229103000\n<LANGUAGE>ENG\n<FI>\n<ORG>tallyvale2csv\n<FID>tallyvale2csv\n</FI>\n"
    "</SONRS>\n</SIGNONMSGSRSV1>\n"
    "<CREDITCARDMSGSRSV1>\n<CCSTMTTRNRS>\n<TRNUID>0\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n"
    "<CCSTMTRS>\n<CURDEF>PLN\n<CCACCTFROM>\n<ACCTID>Visa\n</CCACCTFROM>\n"
    "<BANKTRANLIST>\n<DTSTART>20040229103000\n<DTEND>20040229103000\n"
    "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20040229103000\n<TRNAMT>-9.99\n<FITID>T101-A2\n<REFNUM>A-7\n"
    "<NAME>A very long payee name that OFX\n<MEMO>A very long payee name that OFX cuts after 32; undated\n"
    "</STMTTRN>\n</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>-9.99\n<DTASOF>20040229103000\n</LEDGERBAL>\n"
    "</CCSTMTRS>\n</CCSTMTTRNRS>\n</CREDITCARDMSGSRSV1>\n</OFX>\n";

// A statement written with -U: the plain one with the UTF-8 header, without
// the padding spaces, converted.
std::string asUtf8Statement(const std::string& plain) {
    std::string text;
    std::istringstream lines(plain);
    for (std::string line; std::getline(lines, line);) {
        if (line == "ENCODING:USASCII") line = "ENCODING:UTF-8";
        if (line == "CHARSET:1252") line = "CHARSET:NONE";
        while (line.size() > 1 && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return exports::utf8_text::toUtf8(text);
}

TEST(OfxText, BankAndCardStatementsByteForByte) {
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "-U" : "plain");
        TempDir dir;
        buildFixture(kStatementBook, dir.path());
        std::vector<std::string> args = {"-X"};
        if (utf8) args.push_back("-U");
        RunResult run = runTool(args, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, kDamagedLines);
        EXPECT_EQ(run.out, consoleOf("./") + kSuccess);
        // The bank and card accounts, named as their QIF files: the later of
        // two names that differ only in case with its unique ID, the empty
        // name after the ID. The income account, the unreadable one and the
        // databases get none.
        EXPECT_EQ(listDirectory(dir.path()),
                  (std::vector<std::string>{"Current Account.ofx", "Empty.ofx", "TallyVale-Accounts.pdb",
                                            "TallyVale-Splits.pdb", "TallyVale-Transactions.pdb", "Visa.ofx",
                                            "Visa_ Gold.ofx", "account-5.ofx", "current account-4.ofx"}));
        EXPECT_EQ(readFile(dir.file("Current Account.ofx")), utf8 ? asUtf8Statement(kCurrentAccount) : kCurrentAccount);
        EXPECT_EQ(readFile(dir.file("Visa.ofx")), utf8 ? asUtf8Statement(kVisa) : kVisa);
        // Every account number is the account's name; a name an earlier
        // account has (without regard to case) and the empty one get the
        // unique ID behind them. An account without splits has an empty
        // statement, dated on the book's first date.
        const std::string accountIds[][2] = {{"Visa_ Gold.ofx", "<CCACCTFROM>\n<ACCTID>Visa: Gold\n"},
                                             {"current account-4.ofx", "<ACCTID>current account-4\n"},
                                             {"account-5.ofx", "<ACCTID>account-5\n"},
                                             {"Empty.ofx", "<ACCTID>Empty\n"}};
        for (const auto& [file, id] : accountIds) {
            EXPECT_NE(readFile(dir.file(file)).find(id), std::string::npos) << file;
        }
        EXPECT_NE(readFile(dir.file("Empty.ofx"))
                      .find("<BANKTRANLIST>\n<DTSTART>20040229103000\n<DTEND>20040229103000\n</BANKTRANLIST>\n"
                            "<LEDGERBAL>\n<BALAMT>0.00\n<DTASOF>20040229103000\n</LEDGERBAL>\n"),
                  std::string::npos);
    }
}

// The statements come after the QIF files, and each has the name of its
// account's QIF file; -C names the currency.
TEST(OfxText, NamedAsTheQifFilesInTheRunsCurrency) {
    TempDir dir;
    buildFixture(kStatementBook, dir.file("backup"));
    RunResult run = runTool({"-d", "backup", "-q", "-X", "-C", "eur"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, consoleOf("backup/") + "Quicken Output\n" + kSuccess);
    std::set<std::string> qif, ofx;
    for (const std::string& name : listDirectory(dir.file("backup"))) {
        const std::string stem = name.substr(0, name.rfind('.'));
        if (name.ends_with(".qif")) qif.insert(stem);
        if (name.ends_with(".ofx")) ofx.insert(stem);
    }
    EXPECT_EQ(ofx.size(), 6u);
    for (const std::string& stem : ofx) EXPECT_TRUE(qif.count(stem)) << stem;
    EXPECT_NE(readFile(dir.file("backup/Visa.ofx")).find("\n<CURDEF>EUR\n"), std::string::npos);
}

// Texts on both sides of 16 and 32 bytes, each with what it must lose or
// escape at its first, last or sixteenth byte: the values are looked at
// sixteen bytes at a time, a text shorter than that in a padded copy, and
// a longer one's last block overlaps the one before it. Each row is a
// payee and a note and the NAME and MEMO lines they give in Windows-1252
// (empty: no line); with -U the same, the padding spaces gone.
TEST(OfxText, ValuesAtTheBlockBoundaries) {
    struct Row {
        const char* payee;  // UTF-8, as the book's JSON has it
        const char* note;
        std::string name, memo;  // the lines in Windows-1252
    };
    const std::string c32 = "abcdefghijklmnopqrstuvwxyz012345";
    const Row rows[] = {
        {"abcdefghijklm\u0001n", "", "abcdefghijklm n", ""},
        {"abcdefghijklmno", "abcdefghijklmno\t", "abcdefghijklmno", "abcdefghijklmno"},
        {"abcdefghijklmno&", "\u007f", "abcdefghijklmno&amp;", ""},
        {"abcdefghijklmnop<", "abcdefghijklmnop\u007fq", "abcdefghijklmnop&lt;", "abcdefghijklmnop q"},
        {">abcdefghijklmnop", "abcdefghijklmnop\u0081qrstuvwxyz012345", "&gt;abcdefghijklmnop",
         "abcdefghijklmnop qrstuvwxyz012345"},
        {"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e", "abcdefghijklmnopqrstuvwxyz012345\u20ac",
         "Caf\xE9 cr\xE8me br\xFBl\xE9" "e", c32 + "\x80 "},
        {"abcdefghijklmnopqrstuvwxyz012345\u2122", "", c32, c32 + "\x99 "},
        {"abcdefghijklmnopqrstuvwxyz0123456&", "\u20ac>\r\n", c32, c32 + "6&amp;; \x80&gt; "},
        {"", "\t\r\n ", "", ""},
        {" \u2013abcdefghijklmn\u2014 ", "abcdefghijklmnopqrstuvwxyz01234\u2019",
         "\x96" "abcdefghijklmn\x97  ", "abcdefghijklmnopqrstuvwxyz01234\x92 "},
    };
    json book = {{"accounts", {{"records", {{{"uid", 1}, {"type", 0}, {"name", "Bank"}},
                                            {{"uid", 3}, {"type", 3}, {"name", "Spent"}}}}}},
                 {"transactions", {{"records", json::array()}}},
                 {"splits", {{"records", json::array()}}}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const int uid = 100 + int(i);
        book["transactions"]["records"].push_back(
            {{"uid", uid}, {"date", "2005-01-01"}, {"payee", rows[i].payee}, {"note", rows[i].note}});
        book["splits"]["records"].push_back(
            {{"uid", 2 * uid}, {"transaction", uid}, {"account", 1}, {"amount", 100}, {"line", 0}});
        book["splits"]["records"].push_back(
            {{"uid", 2 * uid + 1}, {"transaction", uid}, {"account", 3}, {"amount", -100}, {"line", 1}});
    }
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "-U" : "plain");
        TempDir dir;
        buildFixture(book.dump(), dir.path());
        std::vector<std::string> args = {"-X"};
        if (utf8) args.push_back("-U");
        ASSERT_EQ(runTool(args, dir.path()).status, 0);
        // The NAME and MEMO values of each entry, in the book's order.
        std::vector<std::pair<std::string, std::string>> found;
        std::istringstream lines(readFile(dir.file("Bank.ofx")));
        for (std::string line; std::getline(lines, line);) {
            if (line == "<STMTTRN>") found.emplace_back();
            if (line.starts_with("<NAME>")) found.back().first = line.substr(6);
            if (line.starts_with("<MEMO>")) found.back().second = line.substr(6);
        }
        auto inFile = [utf8](std::string value) {
            if (!utf8) return value;
            while (!value.empty() && value.back() == ' ') value.pop_back();
            return exports::utf8_text::toUtf8(value);
        };
        ASSERT_EQ(found.size(), std::size(rows));
        for (size_t i = 0; i < std::size(rows); ++i) {
            EXPECT_EQ(found[i].first, inFile(rows[i].name)) << "row " << i;
            EXPECT_EQ(found[i].second, inFile(rows[i].memo)) << "row " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// ofxdump and Skrooge.

void writeCase(const std::string& path, const json& content) { writeFile(path, content.dump(1)); }

// Zones where a day at 10:30 GMT is the same day (New Zealand's summer,
// Hawaii, and India's half hour).
const json kZones = {"Pacific/Auckland", "Pacific/Honolulu", "Asia/Kolkata"};

TEST(OfxReaders, SampleAndStatementBookInOfxdumpAndSkrooge) {
    TempDir dir;
    buildFixture(readFile(sourceDir() + "/samples/household.json"), dir.file("sample"));
    ASSERT_EQ(runTool({"-d", "sample", "-X"}, dir.path()).status, 0);
    std::vector<std::string> cases;
    struct Statement {
        const char* file;
        int64_t balance;
        const char* skrooge;   // the name Skrooge gives the account
        size_t transactions;
    };
    const Statement sample[] = {{"Current Account.ofx", 789101, "Current Account", 23},
                                {"Savings.ofx", 562590, "Savings", 7},
                                {"Visa.ofx", -9770, "Credit card Visa", 9},
                                {"Wallet.ofx", 20015, "Wallet", 6}};
    for (const Statement& statement : sample) {
        const std::string path = dir.file(std::string("sample/") + statement.file);
        std::string text = readFile(path);
        size_t count = 0;
        for (size_t at = 0; (at = text.find("<STMTTRN>", at)) != std::string::npos; ++at) ++count;
        EXPECT_EQ(count, statement.transactions) << statement.file;
        cases.push_back(path + ".json");
        writeCase(cases.back(), {{"path", path}, {"balance", statement.balance}, {"skrooge", statement.skrooge},
                                 {"zones", kZones}});
    }

    // The statement book, plain and with -U: every transaction as ofxdump
    // gives it back (texts in UTF-8 either way).
    std::string euros;
    for (int i = 0; i < 30; ++i) euros += "\u20ac";
    const json current = json::array({
        {{"date", "2004-02-29"}, {"amount", 42}, {"fitid", "M999-A1"}, {"memo", "missing transaction 999; undated"}},
        {{"date", "2004-02-29"}, {"amount", 10000}, {"fitid", "T102-A1"}, {"refnum", "0001234567890123"},
         {"name", "Caf\u00e9 \u20ac\u20ac \u201aq\u2019  x"}, {"memo", euros}},
        {{"date", "2005-03-07"}, {"amount", -1250}, {"fitid", "T100-A1"}, {"checknum", "12"},
         {"name", "Smith & Sons <Ltd> \"Q\""}, {"memo", "line one line two tab, comma"}},
        {{"date", "2005-04-01"}, {"amount", 300}, {"fitid", "T103-A1"}, {"name", "Transfer"}},
    });
    const json visa = json::array({
        {{"date", "2004-02-29"}, {"amount", -999}, {"fitid", "T101-A2"}, {"refnum", "A-7"},
         {"name", "A very long payee name that OFX"},
         {"memo", "A very long payee name that OFX cuts after 32; undated"}},
    });
    for (const bool utf8 : {false, true}) {
        const std::string sub = dir.file(utf8 ? "utf8" : "plain");
        buildFixture(kStatementBook, sub);
        std::vector<std::string> args = {"-d", sub, "-X"};
        if (utf8) args.push_back("-U");
        ASSERT_EQ(runTool(args, dir.path()).status, 0);
        const json statements = {{"Current Account.ofx", 9092, "Current Account", current},
                                 {"Visa.ofx", -999, "Credit card Visa", visa},
                                 {"Visa_ Gold.ofx", 0, "Credit card Visa: Gold", json::array()},
                                 {"Empty.ofx", 0, "Empty", json::array()}};
        for (const json& statement : statements) {
            const std::string path = sub + "/" + statement[0].get<std::string>();
            cases.push_back(path + ".json");
            writeCase(cases.back(), {{"path", path}, {"utf8", utf8}, {"balance", statement[1]},
                                     {"skrooge", statement[2]}, {"entries", statement[3]}, {"zones", kZones}});
        }
    }
    expectCheckPasses("ofx_check.py", cases, dir.path());
}

// Generated damaged books: every statement reads without a warning, and
// holds exactly the transactions its account's splits name, each with the
// sum of those splits, the balance their sum. What to expect is worked out
// from the records, by unique ID, as the splits name them.
TEST(OfxReaders, GeneratedDamagedBooks) {
    const unsigned kBooks = 150;
    std::mt19937 rng(20261225);
    TempDir dir;
    std::vector<std::string> cases;
    for (unsigned n = 0; n < kBooks; ++n) {
        const json description = random_books::randomBook(rng);
        std::string book = "b";
        book += std::to_string(n);
        const std::string sub = dir.file(book);
        SCOPED_TRACE(description.dump());
        buildFixture(description.dump(), sub);
        const bool utf8 = n % 2 == 1;
        std::vector<std::string> args = {"-d", sub, "-X"};
        if (utf8) args.push_back("-U");
        records::AccountsDB accounts;
        records::SplitsDB splits;
        records::TransactionsDB transactions;
        // A database cut short may not open: the run fails before any output.
        const bool opened = openFixtureTables(sub, &accounts, &splits, &transactions);
        ASSERT_EQ(runTool(args, dir.path()).status, opened ? 0 : 1);
        if (!opened) continue;
        // By account record index: the FITIDs with their amounts.
        std::map<uint32_t, std::map<std::string, int64_t>> fitids;
        std::map<uint32_t, int64_t> balances;
        for (uint32_t i = 0; i < splits.recordCount(); ++i) {
            const records::Split* split = splits.splitAt(i);
            uint16_t index = 0;
            if (!split || !accounts.indexOfUid(split->accountUid, &index)) continue;
            const records::Account* account = accounts.accountAt(index);
            if (!account || account->type > 1) continue;
            const std::string fitid = (transactions.transactionByUid(split->transactionUid) ? "T" : "M") +
                                      std::to_string(split->transactionUid) + "-A" + std::to_string(split->accountUid);
            fitids[index][fitid] += split->amount;
            balances[index] += split->amount;
        }
        // Each statement account's file, by the name the run plans for it;
        // every account number differs from the others of the book.
        exports::OfxOptions options;
        options.directory = sub + "/";
        options.utf8Texts = utf8;
        const std::vector<exports::AccountFile> planned = exports::planOfxFiles(accounts, options);
        std::set<std::string> accountIds;
        size_t files = 0;
        for (const exports::AccountFile& file : planned) {
            // A copy under a name JSON can hold (the file's own is in
            // Windows-1252 without -U).
            const std::string text = readFile(file.path);
            const std::string path = dir.file(book + "-" + std::to_string(files++) + ".ofx");
            writeFile(path, text);
            const size_t at = text.find("<ACCTID>");
            ASSERT_NE(at, std::string::npos) << path;
            const std::string accountId = text.substr(at + 8, text.find('\n', at) - at - 8);
            EXPECT_FALSE(accountId.empty()) << path;
            EXPECT_TRUE(accountIds.insert(accountId).second) << path << ": " << accountId;
            const uint32_t index = file.accountIndex;
            json expected = {{"path", path}, {"utf8", utf8}, {"balance", balances[index]},
                             {"fitids", fitids[index]}};
            // Skrooge names the account after its number; a number that is
            // plain ASCII text is also the name it shows (markup and the
            // Windows-1252 padding aside).
            const bool plain = std::all_of(accountId.begin(), accountId.end(), [](char c) {
                return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>';
            });
            if (plain && accountId.back() != ' ') {
                expected["skrooge"] = accounts.accountAt(index)->type == 0 ? accountId : "Credit card " + accountId;
            }
            cases.push_back(path + ".json");
            writeCase(cases.back(), expected);
        }
        size_t written = 0;
        for (const std::string& name : listDirectory(sub)) written += name.ends_with(".ofx");
        EXPECT_EQ(files, written);
    }
    expectCheckPasses("ofx_check.py", cases, dir.path());
}

// ---------------------------------------------------------------------------
// FITIDs: an importer skips what it has seen by FITID, so each stays the same
// in another run, with -U, and when the handheld has more transactions.

// Every FITID of the statements in dir with the date and amount it carries.
std::map<std::string, std::string> fitidsIn(const std::string& dir) {
    std::map<std::string, std::string> found;
    for (const std::string& name : listDirectory(dir)) {
        if (!name.ends_with(".ofx")) continue;
        std::istringstream lines(readFile(dir + "/" + name));
        std::string line, date, amount;
        while (std::getline(lines, line)) {
            if (line.starts_with("<DTPOSTED>")) date = line.substr(10);
            if (line.starts_with("<TRNAMT>")) amount = line.substr(8);
            if (line.starts_with("<FITID>")) {
                EXPECT_TRUE(found.emplace(line.substr(7), date + " " + amount).second) << line;
            }
        }
    }
    return found;
}

TEST(OfxFitids, TheSameInAnotherRunWithUtf8AndWithMoreTransactions) {
    TempDir dir;
    buildFixture(kStatementBook, dir.file("first"));
    ASSERT_EQ(runTool({"-d", "first", "-X"}, dir.path()).status, 0);
    const std::map<std::string, std::string> first = fitidsIn(dir.file("first"));
    EXPECT_EQ(first.size(), 5u);
    const std::string statement = readFile(dir.file("first/Current Account.ofx"));
    ASSERT_EQ(runTool({"-d", "first", "-X"}, dir.path()).status, 0);
    EXPECT_EQ(readFile(dir.file("first/Current Account.ofx")), statement);

    buildFixture(kStatementBook, dir.file("utf8"));
    ASSERT_EQ(runTool({"-d", "utf8", "-X", "-U"}, dir.path()).status, 0);
    EXPECT_EQ(fitidsIn(dir.file("utf8")), first);

    // A transaction on the bank account dated before the others, and one
    // more split on the card's transaction: the old FITIDs stay, the card's
    // with its new amount.
    json more = json::parse(kStatementBook);
    more["transactions"]["records"].push_back({{"uid", 104}, {"date", "2005-01-02"}, {"payee", "New"}});
    more["splits"]["records"].push_back({{"uid", 22}, {"transaction", 104}, {"account", 1}, {"amount", 700}});
    more["splits"]["records"].push_back({{"uid", 23}, {"transaction", 101}, {"account", 2}, {"amount", -1}});
    buildFixture(more.dump(), dir.file("more"));
    ASSERT_EQ(runTool({"-d", "more", "-X"}, dir.path()).status, 0);
    std::map<std::string, std::string> expected = first;
    expected["T104-A1"] = "20050102103000 7.00";
    expected["T101-A2"] = "20040229103000 -10.00";
    EXPECT_EQ(fitidsIn(dir.file("more")), expected);
}

// ---------------------------------------------------------------------------
// Failures.

TEST(OfxFailures, AFileThatCannotBeCreatedFailsTheRunAndTheOthersAreWritten) {
    TempDir dir;
    buildFixture(kStatementBook, dir.path());
    std::filesystem::create_directory(dir.file("Visa.ofx"));
    RunResult run = runTool({"-X"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("Cannot create ./Visa.ofx: Is a directory\n") + kDamagedLines);
    EXPECT_EQ(run.out, consoleOf("./") + "OFX Output\nWe failed to parse the files.  DARN IT :(\n");
    EXPECT_EQ(readFile(dir.file("Current Account.ofx")), kCurrentAccount);
    EXPECT_TRUE(fileExists(dir.file("Visa_ Gold.ofx")));
}

// After a main output that failed, no statement is written.
TEST(OfxFailures, NoStatementsAfterAFailedMainOutput) {
    TempDir dir;
    buildFixture(kStatementBook, dir.path());
    RunResult run = runTool({"-P", "-o", "no/such/dir/postings.csv", "-X"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("OFX Output"), std::string::npos) << run.out;
    for (const std::string& name : listDirectory(dir.path())) EXPECT_FALSE(name.ends_with(".ofx")) << name;
}

}  // namespace
