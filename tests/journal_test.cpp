// The plain-text accounting journals (-L, -B): exact text for the household
// sample, the account names, and hledger, ledger and beancount reading every
// journal back, for a hostile fixture and for generated damaged datasets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "book/book.h"
#include "export/writers.h"
#include "export/journal_names.h"
#include "export/journal_syntax.h"
#include "export/out_file.h"
#include "records/tables.h"
#include "test_support.h"

using namespace testing_support;
using nlohmann::json;

namespace {

// Runs the readers on the cases (journal_check.py CASE.json...).
void expectReadersAgree(const std::vector<std::string>& cases, const std::string& cwd) {
    std::vector<std::string> args = {sourceDir() + "/tests/journal_check.py"};
    args.insert(args.end(), cases.begin(), cases.end());
    RunResult check = runProgram("/usr/bin/python3", args, cwd);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

void writeCase(const std::string& path, const json& content) { writeFile(path, content.dump(1)); }

struct Journals {
    std::string ledgerPath, beancountPath;
    std::string ledger, beancount;
};

// Builds the fixture into dir and writes both journals there.
Journals writeJournals(const TempDir& dir, const std::string& description) {
    buildFixture(description, dir.path());
    records::AccountsDB accounts;
    records::SplitsDB splits;
    records::TransactionsDB transactions;
    // A database that cannot be opened is an empty table.
    accounts.open(dir.file("TallyVale-Accounts.pdb").c_str());
    splits.open(dir.file("TallyVale-Splits.pdb").c_str());
    transactions.open(dir.file("TallyVale-Transactions.pdb").c_str());
    book::Book book;
    book::buildBook(records::Tables{accounts, splits, transactions}, &book);
    Journals journals;
    journals.ledgerPath = dir.file("money.journal");
    journals.beancountPath = dir.file("money.beancount");
    for (const bool beancount : {false, true}) {
        exports::JournalOptions options;
        options.beancount = beancount;
        options.accountsPath = "TallyVale-Accounts.pdb";
        options.splitsPath = "TallyVale-Splits.pdb";
        options.transactionsPath = "TallyVale-Transactions.pdb";
        const std::string& path = beancount ? journals.beancountPath : journals.ledgerPath;
        exports::OutFile out;
        EXPECT_TRUE(out.open(path.c_str()));
        EXPECT_TRUE(exports::writeJournal(book, options, out));
        EXPECT_TRUE(out.close());
        (beancount ? journals.beancount : journals.ledger) = readFile(path);
    }
    return journals;
}

// ---------------------------------------------------------------------------
// Texts.

// Writes each text into one file, a line end after each (writeText writes
// none); returns what each became.
std::vector<std::string> writtenTexts(const std::vector<std::string>& texts, exports::journal_syntax::TextUse use) {
    TempDir dir;
    const std::string path = dir.file("texts");
    exports::OutFile out;
    EXPECT_TRUE(out.open(path.c_str()));
    for (const std::string& text : texts) {
        exports::journal_syntax::writeText(out, text, use);
        out.put('\n');
    }
    EXPECT_TRUE(out.close());
    std::vector<std::string> written;
    std::string piece;
    for (const char c : readFile(path)) {
        if (c != '\n') {
            piece += c;
            continue;
        }
        written.push_back(piece);
        piece.clear();
    }
    return written;
}

// Texts are looked at a word or a block at a time, and from the byte after
// each change on: every length to 40, on either side of the word and block
// sizes, with a byte to change at every place and another at every place
// after it, is written as its bytes are one at a time.
TEST(JournalText, TextsAreWrittenAsTheirBytesAreOneAtATime) {
    using exports::journal_syntax::TextUse;
    const TextUse uses[] = {TextUse::kPlain, TextUse::kLedgerPayee, TextUse::kLedgerCode,
                            TextUse::kBeancountString};
    const char changed[] = {'\0', '\r', '\n', '\x1F', '\x7F', '\x80', '\xE9', '\xFF', ';', ')', '"', '\\'};
    for (const TextUse use : uses) {
        std::vector<std::string> bytes;
        for (int byte = 0; byte < 256; ++byte) bytes.push_back(std::string(1, char(byte)));
        const std::vector<std::string> single = writtenTexts(bytes, use);
        ASSERT_EQ(single.size(), 256u);
        for (size_t length = 0; length <= 40; ++length) {
            // Around every byte to change, bytes one bit away from the
            // changed kinds (':' from ';', '~' from DEL, the blank from 0x1F).
            static const char kAround[] = "a:~#(*]! [0";
            std::string plain(length, ' ');
            for (size_t k = 0; k < length; ++k) plain[k] = kAround[(k + length) % (sizeof kAround - 1)];
            std::vector<std::string> texts = {plain};
            for (size_t first = 0; first < length; ++first) {
                for (size_t second = first; second < length; ++second) {
                    for (const char a : changed) {
                        std::string text = plain;
                        text[first] = a;
                        // The second, of one of two kinds, at or after the first.
                        text[second] = second == first ? a : (second % 2 ? '\xE9' : ';');
                        texts.push_back(text);
                    }
                }
            }
            const std::vector<std::string> written = writtenTexts(texts, use);
            ASSERT_EQ(written.size(), texts.size());
            for (size_t k = 0; k < texts.size(); ++k) {
                std::string expected;
                for (const char c : texts[k]) expected += single[static_cast<unsigned char>(c)];
                std::string bytesOf;
                for (const char c : texts[k]) {
                    bytesOf.append(1, ' ').append(std::to_string(static_cast<unsigned char>(c)));
                }
                ASSERT_EQ(written[k], expected) << "use " << int(use) << ", bytes" << bytesOf;
            }
        }
    }
}

// Amounts take their units and cents from a table of digit pairs below a
// hundred units and are formatted in full above: both sides of every edge.
TEST(JournalText, AmountsHaveTwoDecimalsAtEveryEdge) {
    const int64_t values[] = {0,      1,      -1,      9,        10,        99,        100,      -100,
                              101,    909,    999,     1000,     -1000,     9999,      -9999,    10000,
                              -10000, 10001,  99999,   100000,   123456789, INT32_MAX, INT32_MIN, INT64_MAX,
                              INT64_MIN, INT64_MIN + 1};
    for (const int64_t value : values) {
        const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
        std::string expected = value < 0 ? "-" : "";
        expected.append(std::to_string(magnitude / 100)).append(1, '.');
        expected.append(1, char('0' + magnitude % 100 / 10)).append(1, char('0' + magnitude % 10));
        char text[24];
        const size_t length = exports::journal_syntax::moneyText(value, text);
        EXPECT_EQ(std::string(text, length), expected) << value;
    }
}

// ---------------------------------------------------------------------------
// Name parts.

std::string repeat(const std::string& text, size_t times) {
    std::string result;
    for (size_t i = 0; i < times; ++i) result += text;
    return result;
}

TEST(JournalNames, PartsAreCleanedForEachSyntax) {
    struct Case {
        std::string palm, ledger, beancount;
    };
    const Case cases[] = {
        {"Cash", "Cash", "Cash"},
        {"Bank: Main", "Bank- Main", "Bank-Main"},
        {"  a \t b\xA0\xA0" "c  ", "a b c", "A-b-c"},
        {"x\xA0y", "x y", "X-y"},
        {"a;b\"c\\d", "a;b\"c\\d", "A-b-c-d"},
        {"--a--b--", "--a--b--", "A-b"},
        {"\x01\x1F\x7F\x81\x8D\x8F\x90\x9D", "", ""},
        {" : ", "-", ""},
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},      // été: Été
        {"\x80 Fund!", "\xE2\x82\xAC Fund!", "X\xE2\x82\xAC-Fund"},  // € Fund!: X€-Fund
        {"\xDF" "a", "\xC3\x9F" "a", "X\xC3\x9F" "a"},                  // ß has no capital
        {"\xF7x", "\xC3\xB7x", "X\xC3\xB7x"},                          // ÷ is no letter
        {"\x9A\x9C\x9E\xFF", "\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF", "\xC5\xA0\xC5\x93\xC5\xBE\xC3\xBF"},  // š: Š
        {"\xFF", "\xC3\xBF", "\xC5\xB8"},                              // ÿ: Ÿ
        {"2nd", "2nd", "2nd"},
        {"_x", "_x", "X"},
        // Cut to 230 bytes at a character boundary, no blank left at the end.
        {std::string(124, 'a') + " " + std::string(200, '\xE9'), std::string(124, 'a') + " " + repeat("\xC3\xA9", 52),
         "A" + std::string(123, 'a') + "-" + repeat("\xC3\xA9", 52)},
        {std::string(229, 'a') + " bbb", std::string(229, 'a'), "A" + std::string(228, 'a')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exports::journal_names::cleanPart(c.palm, false), c.ledger) << c.palm;
        EXPECT_EQ(exports::journal_names::cleanPart(c.palm, true), c.beancount) << c.palm;
    }
}

// ---------------------------------------------------------------------------
// The household sample, byte for byte, written through the command line.

TEST(JournalText, HouseholdJournalsThroughTheCommandLine) {
    struct Case {
        const char* option;
        const char* file;
        const char* golden;  // under tests/golden
    };
    const Case cases[] = {{"-L", "money.journal", "household.journal"}, {"-B", "money.beancount", "household.beancount"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        buildFixture(readFile(sourceDir() + "/samples/household.json"), dir.file("backup"));
        RunResult run = runTool({"-o", c.file, "-d", "backup", c.option}, dir.path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, echo("backup/TallyVale-Accounts.pdb", "backup/TallyVale-Splits.pdb",
                                "backup/TallyVale-Transactions.pdb", c.file, '\t') +
                               "Journal Output\nWe succeeded in parsing the files.  YIPEEE!!!\n");
        EXPECT_EQ(readFile(dir.file(c.file)), readFile(sourceDir() + "/tests/golden/" + c.golden));
    }
}


// -C names the commodity of every amount, upper-cased.
TEST(JournalText, CurrencyCodeFromTheCommandLine) {
    TempDir dir;
    buildFixture(R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
                     "splits": {"records": [{"transaction": 9, "account": 1, "amount": -1250}]},
                     "transactions": {"records": [{"uid": 9, "date": "2005-03-07", "payee": "Shop"}]}})",
                 dir.path());
    RunResult run = runTool({"-L", "-C", "eur", "-o", "money.journal"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string text = readFile(dir.file("money.journal"));
    EXPECT_NE(text.find("commodity EUR\n    format 1000.00 EUR\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    * Assets:Cash             -12.50 EUR\n"
                        "    Equity:Imbalance           12.50 EUR\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("PLZ"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The real readers.

// Every account of the sample with its balance: the sums of its splits, the
// split of the lost transaction 1999 included (on Groceries, balanced
// through Equity:Imbalance).
const std::map<std::string, std::pair<std::string, int64_t>> kHouseholdBalances = {
    {"Assets:Current Account", {"Assets:Current-Account", 789101}},
    {"Assets:Savings", {"Assets:Savings", 562590}},
    {"Liabilities:Visa", {"Liabilities:Visa", -9770}},
    {"Income:Salary", {"Income:Salary", -860000}},
    {"Income:Interest", {"Income:Interest", -2590}},
    {"Expenses:Household", {"Expenses:Household", 19989}},
    {"Expenses:Household:Groceries", {"Expenses:Household:Groceries", 34245}},
    {"Expenses:Household:Utilities:Electricity", {"Expenses:Household:Utilities:Electricity", 23710}},
    {"Expenses:Household:Utilities:Water", {"Expenses:Household:Utilities:Water", 5680}},
    {"Expenses:Dining Out", {"Expenses:Dining-Out", 11480}},
    {"Assets:Wallet", {"Assets:Wallet", 20015}},
    {"Equity:Opening Balances", {"Equity:Opening-Balances", -592950}},
    {"Equity:Imbalance", {"Equity:Imbalance", -1500}},
};

TEST(JournalReaders, HouseholdBalancesInAllThreeReaders) {
    TempDir dir;
    Journals journals = writeJournals(dir, readFile(sourceDir() + "/samples/household.json"));
    json ledger = {{"syntax", "ledger"}, {"path", journals.ledgerPath}, {"transactions", 38}};
    json beancount = {{"syntax", "beancount"}, {"path", journals.beancountPath}, {"transactions", 38}};
    for (const auto& [name, expected] : kHouseholdBalances) {
        ledger["balances"][name] = expected.second;
        beancount["balances"][expected.first] = expected.second;
    }
    writeCase(dir.file("ledger.json"), ledger);
    writeCase(dir.file("beancount.json"), beancount);
    expectReadersAgree({dir.file("ledger.json"), dir.file("beancount.json")}, dir.path());
}

// Every kind of hostile text and damaged record the readers must survive.
const char kHostile[] = R"({
  "accounts": {"records": [
    {"uid": 1, "type": 0, "name": "Bank: Main; \"Q\" \\ x", "balance": 100, "expectedBalance": -100,
     "description": "Line one\r\nLine two; [12]\nRent: paid"},
    {"uid": 2, "type": 3, "parentId": 3, "name": "  tab\there\u00a0\u00a0nbsp  "},
    {"uid": 3, "type": 3, "name": "\u00e9t\u00e9 \u20ac"},
    {"uid": 4, "type": 4, "name": "Imbalance"},
    {"uid": 5, "type": 4, "name": "Missing account 77"},
    {"uid": 6, "type": 9, "name": ""},
    {"uid": 7, "type": 2, "parentId": 7, "name": "Salary"},
    {"uid": 8, "type": 2, "name": "Salary"},
    {"uid": 9, "type": 1, "parentId": 10, "name": "Loop A"},
    {"uid": 10, "type": 1, "parentId": 9, "name": "Loop B"},
    {"uid": 11, "type": 0, "parentId": 99, "name": "\u00df\u0001x"},
    {"uid": 1, "type": 0, "name": "Bank: Main; \"Q\" \\ x"},
    {"uid": 1, "type": 0, "name": "Bank- Main; \"Q\" \\ x"},
    {"uid": 13, "raw": "00"},
    {"uid": 14, "type": 3, "parentId": 2, "name": "Sub:Part"},
    {"uid": 15, "type": 3, "name": "\u20ac Fund!"}]},
  "transactions": {"records": [
    {"uid": 100, "date": "2005-03-07", "payee": " (Shop; \"A\" \\ B", "note": "Rent: paid\r\n[12]\rthird\nfourth"},
    {"uid": 101, "date": 0, "payee": "*star", "number": "1)2"},
    {"uid": 102, "date": 51806, "payee": "!bang", "scheduled": true,
     "repeat": {"interval": 2, "frequency": 1, "repeatOn": 4, "numRepeats": 12, "endDate": "2005-12-31",
                "toBeCleared": true}},
    {"uid": 103, "date": "1904-01-01", "payee": "Tab\there", "number": "N\u0001o"},
    {"uid": 100, "date": "2004-12-31", "payee": "Dup \u0081\u00a0\u00e9\u20ac"},
    {"uid": 105, "date": "2004-02-29", "payee": "Lines", "note": "a\n\nb"},
    {"uid": 106, "raw": "0000"},
    {"uid": 107, "date": "2031-12-31", "payee": "Max"}]},
  "splits": {"records": [
    {"transaction": 100, "account": 1, "amount": 2147483647, "line": 0},
    {"transaction": 100, "account": 2, "amount": -2147483647, "line": 1, "attributes": 1},
    {"transaction": 101, "account": 3, "amount": -2147483648, "line": 0},
    {"transaction": 101, "account": 4, "amount": 100, "line": 1},
    {"transaction": 103, "account": 77, "amount": 500, "line": 0},
    {"transaction": 103, "account": 13, "amount": -200, "line": 1},
    {"transaction": 103, "account": 5, "amount": -300, "line": 2},
    {"transaction": 105, "account": 6, "amount": 1000, "line": 2},
    {"transaction": 105, "account": 7, "amount": -400, "line": 1},
    {"transaction": 105, "account": 8, "amount": -300, "line": 1},
    {"transaction": 105, "account": 9, "amount": 50, "line": 3},
    {"transaction": 105, "account": 10, "amount": -50, "line": 4},
    {"transaction": 105, "account": 11, "amount": 25, "line": 5},
    {"transaction": 105, "account": 14, "amount": -25, "line": 6},
    {"transaction": 105, "account": 15, "amount": -300, "line": 0},
    {"raw": "00"},
    {"transaction": 999, "account": 2, "amount": 1, "line": 0},
    {"transaction": 106, "account": 1, "amount": -700, "line": 1},
    {"transaction": 106, "account": 2, "amount": 700, "line": 0},
    {"transaction": 107, "account": 1, "amount": 2147483647, "line": 0},
    {"transaction": 107, "account": 1, "amount": 2147483647, "line": 1}]}})";

// The hostile accounts in both syntaxes, with the sums of their splits.
struct HostileAccount {
    const char* ledger;
    const char* beancount;
    int64_t balance;
};
const HostileAccount kHostileAccounts[] = {
    {"Assets:Bank- Main; \"Q\" \\ x", "Assets:Bank-Main-Q-x", 6442450241},
    {"Expenses:\u00e9t\u00e9 \u20ac", "Expenses:\u00c9t\u00e9-\u20ac", -2147483648},
    {"Expenses:\u00e9t\u00e9 \u20ac:tab here nbsp", "Expenses:\u00c9t\u00e9-\u20ac:Tab-here-nbsp", -2147482946},
    {"Equity:Imbalance 4", "Equity:Imbalance-4", 100},
    {"Equity:Missing account 77 5", "Equity:Missing-account-77-5", -300},
    {"Equity:Unknown:Account 6", "Equity:Unknown:Account-6", 1000},
    {"Income:Salary", "Income:Salary", -400},
    {"Income:Salary 8", "Income:Salary-8", -300},
    {"Liabilities:Loop A", "Liabilities:Loop-A", 50},
    {"Liabilities:Loop B", "Liabilities:Loop-B", -50},
    {"Assets:\u00df x", "Assets:X\u00df-x", 25},
    {"Assets:Bank- Main; \"Q\" \\ x 1", "Assets:Bank-Main-Q-x-1", 0},
    {"Assets:Bank- Main; \"Q\" \\ x 1-2", "Assets:Bank-Main-Q-x-1-2", 0},
    {"Expenses:\u00e9t\u00e9 \u20ac:tab here nbsp:Sub-Part", "Expenses:\u00c9t\u00e9-\u20ac:Tab-here-nbsp:Sub-Part", -25},
    {"Expenses:\u20ac Fund!", "Expenses:X\u20ac-Fund", -300},
    {"Equity:Missing account 13", "Equity:Missing-account-13", -200},
    {"Equity:Missing account 77", "Equity:Missing-account-77", 500},
    {"Equity:Imbalance", "Equity:Imbalance", -2147483747},
};

TEST(JournalReaders, HostileFixtureReadsBackAsTheRulesMakeIt) {
    TempDir dir;
    Journals journals = writeJournals(dir, kHostile);
    json ledger = {{"syntax", "ledger"}, {"path", journals.ledgerPath}};
    json beancount = {{"syntax", "beancount"}, {"path", journals.beancountPath}};
    std::vector<std::string> ledgerNames, beancountNames;
    for (const HostileAccount& account : kHostileAccounts) {
        ledger["balances"][account.ledger] = account.balance;
        beancount["balances"][account.beancount] = account.balance;
        ledgerNames.push_back(account.ledger);
        beancountNames.push_back(account.beancount);
    }
    // Posting accounts by their place in kHostileAccounts.
    auto postings = [&](const std::vector<std::string>& names,
                        const std::vector<std::tuple<int, int64_t, bool>>& list) {
        json result = json::array();
        for (const auto& [account, amount, cleared] : list) result.push_back({names[size_t(account)], amount, cleared});
        return result;
    };
    const int imbalance = 17;
    struct Entry {
        const char* date;
        const char* code;         // ledger syntax
        const char* payee;        // ledger syntax
        std::vector<std::string> notes;
        const char* flag;         // beancount
        const char* beanPayee;
        const char* narration;
        json number;
        std::vector<std::string> tags;
        std::vector<std::tuple<int, int64_t, bool>> postings;
    };
    const std::vector<Entry> entries = {
        // Undated ones and the real 1904-01-01 in index order, then the
        // splits of the missing transactions by their ID.
        {"1904-01-01", "1]2", "*star", {}, "!", "*star", "", "1)2", {"undated"},
         {{1, -2147483648, true}, {3, 100, true}, {imbalance, 2147483548, false}}},
        {"1904-01-01", "", "!bang", {}, "*", "!bang", "", nullptr, {"scheduled", "undated"}, {}},
        {"1904-01-01", "N o", "Tab here", {}, "*", "Tab here", "", "N o", {},
         {{16, 500, true}, {15, -200, true}, {4, -300, true}}},
        {"1904-01-01", "", "", {}, "*", "", "", nullptr, {"missing-transaction"}, {{2, 700, true}, {0, -700, true}}},
        {"1904-01-01", "", "", {}, "!", "", "", nullptr, {"missing-transaction"}, {{2, 1, true}, {imbalance, -1, false}}},
        {"2004-02-29", "", "Lines", {"a", "", "b"}, "*", "Lines", "a  b", nullptr, {},
         {{14, -300, true}, {6, -400, true}, {7, -300, true}, {5, 1000, true}, {8, 50, true}, {9, -50, true},
          {10, 25, true}, {13, -25, true}}},
        // The second record with ID 100 gets none of its splits.
        {"2004-12-31", "", "Dup  \u00a0\u00e9\u20ac", {}, "*", "Dup  \u00a0\u00e9\u20ac", "", nullptr, {}, {}},
        {"2005-03-07", "", "(Shop, \"A\" \\ B", {"Rent: paid", "[12]", "third", "fourth"}, "*",
         "(Shop; \"A\" \\ B", "Rent: paid [12] third fourth", nullptr, {},
         {{0, 2147483647, true}, {2, -2147483647, false}}},
        {"2031-12-31", "", "Max", {}, "!", "Max", "", nullptr, {},
         {{0, 2147483647, true}, {0, 2147483647, true}, {imbalance, -4294967294, false}}},
    };
    for (const Entry& entry : entries) {
        ledger["entries"].push_back({{"date", entry.date}, {"code", entry.code}, {"payee", entry.payee},
                                     {"notes", entry.notes}, {"tags", entry.tags},
                                     {"postings", postings(ledgerNames, entry.postings)}});
        beancount["entries"].push_back({{"date", entry.date}, {"flag", entry.flag}, {"payee", entry.beanPayee},
                                        {"narration", entry.narration}, {"number", entry.number},
                                        {"tags", entry.tags}, {"postings", postings(beancountNames, entry.postings)}});
    }
    writeCase(dir.file("ledger.json"), ledger);
    writeCase(dir.file("beancount.json"), beancount);
    expectReadersAgree({dir.file("ledger.json"), dir.file("beancount.json")}, dir.path());

    // What the readers do not show: the unreadable split, the stored
    // balances and the repeat rule.
    EXPECT_NE(journals.ledger.find("\n; split 15 cannot be read\n"), std::string::npos);
    EXPECT_NE(journals.beancount.find("\n; split 15 cannot be read\n"), std::string::npos);
    EXPECT_NE(journals.ledger.find("account Assets:Bank- Main; \"Q\" \\ x\n    ; palm-uid: 1\n    ; palm-balance: 1.00\n"
                                   "    ; palm-expected-balance: -1.00\n    ; description: Line one\n"
                                   "    ; description: Line two; [12]\n    ; description: Rent: paid\n"),
              std::string::npos);
    EXPECT_NE(journals.beancount.find("open Assets:Bank-Main-Q-x PLZ\n  palm-uid: 1\n  palm-balance: 1.00\n"
                                      "  palm-expected-balance: -1.00\n"
                                      "  description: \"Line one Line two; [12] Rent: paid\"\n"),
              std::string::npos);
    EXPECT_NE(journals.ledger.find("    ; scheduled: Monthly, frequency 1, repeat on 4, repeats 12, end date "
                                   "2005-12-31, to be cleared\n"),
              std::string::npos);
    EXPECT_NE(journals.ledger.find("1904-01-01 (1]2) *star\n    ; palm-uid: 101\n    ; undated: 0\n"),
              std::string::npos);
    EXPECT_NE(journals.beancount.find("  palm-uid: 102\n  undated: 51806\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Generated datasets, damaged at random: whatever the input, all three
// readers accept both journals, and each account's balance is the sum of its
// splits.

std::string randomText(std::mt19937& rng) {
    static const char* const kPieces[] = {
        "a", "Z", "7", " ", ":", ";", "\"", "\\", "(", ")", "*", "!", "-", "#", "[", "]", "|", "=", "@", "{",
        "\t", "\n", "\r", "\r\n", "\x01", "\x1f", "\x7f", "\u00a0", "\u00e9", "\u00df", "\u00ff", "\u0081",
        "\u009d", "\u20ac", "\u0153", "\u2019", "\u00f7", "Rent: paid", "  ", "note:", "%s"};
    std::string text;
    const unsigned length = rng() % 7;
    for (unsigned i = 0; i < length; ++i) text += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
    // Now and then a text longer than a line of ledger may be.
    if (rng() % 30 == 0) {
        for (unsigned i = 0; i < 1400; ++i) text += "\u20ac";
    }
    return text;
}

json randomDate(std::mt19937& rng) {
    switch (rng() % 5) {
        case 0: return 0;
        case 1: return int(rng() % 65536);
        case 2: return "1904-01-01";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1904 + unsigned(rng() % 128), 1 + unsigned(rng() % 12),
                          1 + unsigned(rng() % 28));
            return text;
        }
    }
}

int64_t randomAmount(std::mt19937& rng) {
    switch (rng() % 6) {
        case 0: return INT32_MAX;
        case 1: return INT32_MIN;
        case 2: return 0;
        default: return int64_t(rng() % 200001) - 100000;
    }
}

// Now and then a record that cannot be read, or a whole database that does
// not open.
void damage(std::mt19937& rng, json* database, const char* shortRecord) {
    for (json& record : (*database)["records"]) {
        if (rng() % 10 == 0) record = {{"uid", record["uid"]}, {"raw", shortRecord}};
    }
    if (rng() % 25 == 0) (*database)["damage"] = {{"truncate", 40}};
    if (rng() % 20 == 0 && !(*database)["records"].empty()) {
        (*database)["damage"] = {{"recordOffsets", {{"0", 999999}}}};
    }
}

json randomDescription(std::mt19937& rng) {
    json accounts = {{"records", json::array()}};
    for (unsigned i = rng() % 7; i > 0; --i) {
        accounts["records"].push_back({{"uid", 1 + rng() % 6}, {"type", rng() % 7}, {"parentId", rng() % 8},
                                       {"name", randomText(rng)}, {"description", randomText(rng)},
                                       {"balance", randomAmount(rng)}, {"expectedBalance", randomAmount(rng)}});
    }
    json transactions = {{"records", json::array()}};
    for (unsigned i = rng() % 7; i > 0; --i) {
        json record = {{"uid", 1 + rng() % 7}, {"date", randomDate(rng)}, {"numSplits", rng() % 4},
                       {"payee", randomText(rng)}, {"number", randomText(rng)}, {"note", randomText(rng)}};
        if (rng() % 4 == 0) {
            record["scheduled"] = true;
            record["repeat"] = {{"interval", rng() % 6}, {"frequency", rng() % 4}, {"endDate", randomDate(rng)}};
        }
        transactions["records"].push_back(record);
    }
    json splits = {{"records", json::array()}};
    for (unsigned i = rng() % 11; i > 0; --i) {
        splits["records"].push_back({{"uid", 1 + rng() % 20}, {"transaction", 1 + rng() % 8},
                                     {"account", rng() % 9}, {"amount", randomAmount(rng)}, {"line", rng() % 4},
                                     {"attributes", rng() % 2}});
    }
    damage(rng, &accounts, "00");
    damage(rng, &transactions, "000000");
    damage(rng, &splits, "00");
    return {{"accounts", accounts}, {"transactions", transactions}, {"splits", splits}};
}

// The journal's accounts and the unique IDs their declarations carry; false
// when a name is declared twice.
bool declaredUids(const std::string& text, bool beancount, json* uids) {
    const std::string opening = beancount ? "1904-01-01 open " : "account ";
    const std::string uidLine = beancount ? "  palm-uid: " : "    ; palm-uid: ";
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::set<std::string> names;
    size_t declarations = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(opening, 0) != 0) continue;
        std::string name = lines[i].substr(opening.size());
        if (beancount) name = name.substr(0, name.rfind(' '));
        ++declarations;
        names.insert(name);
        if (i + 1 < lines.size() && lines[i + 1].rfind(uidLine, 0) == 0) {
            (*uids)[name] = std::stoul(lines[i + 1].substr(uidLine.size()));
        }
    }
    return names.size() == declarations;
}

TEST(JournalReaders, GeneratedDamagedDatasets) {
    const unsigned kDatasets = 300;
    std::mt19937 rng(20261224);
    TempDir dir;
    std::vector<std::string> cases;
    for (unsigned n = 0; n < kDatasets; ++n) {
        const json description = randomDescription(rng);
        const std::string sub = dir.file("d" + std::to_string(n));
        SCOPED_TRACE(description.dump());
        buildFixture(description.dump(), sub);
        records::AccountsDB accounts;
        records::SplitsDB splits;
        records::TransactionsDB transactions;
        accounts.open((sub + "/TallyVale-Accounts.pdb").c_str());
        splits.open((sub + "/TallyVale-Splits.pdb").c_str());
        transactions.open((sub + "/TallyVale-Transactions.pdb").c_str());

        // What the readers must find: the splits summed by the account ID
        // they name, everything else on Equity:Imbalance, and one transaction
        // per readable record and per transaction ID that splits name in vain.
        std::map<uint32_t, int64_t> byUid;
        int64_t total = 0;
        std::set<uint32_t> lostTransactions;
        for (uint32_t i = 0; i < splits.recordCount(); ++i) {
            const records::Split* split = splits.splitAt(i);
            if (!split) continue;
            byUid[split->accountUid] += split->amount;
            total += split->amount;
            if (!transactions.transactionByUid(split->transactionUid)) lostTransactions.insert(split->transactionUid);
        }
        size_t transactionCount = lostTransactions.size();
        for (uint32_t i = 0; i < transactions.recordCount(); ++i) transactionCount += transactions.transactionAt(i) != nullptr;
        book::Book book;
        book::buildBook(records::Tables{accounts, splits, transactions}, &book);

        for (const bool beancount : {false, true}) {
            exports::JournalOptions options;
            options.beancount = beancount;
            options.accountsPath = sub + "/TallyVale-Accounts.pdb";
            const std::string path = sub + (beancount ? "/money.beancount" : "/money.journal");
            exports::OutFile out;
            ASSERT_TRUE(out.open(path.c_str()));
            ASSERT_TRUE(exports::writeJournal(book, options, out));
            ASSERT_TRUE(out.close());
            json uids = json::object();
            EXPECT_TRUE(declaredUids(readFile(path), beancount, &uids)) << path;
            json balances = json::object();
            for (const auto& [uid, sum] : byUid) balances[std::to_string(uid)] = sum;
            balances["Equity:Imbalance"] = -total;
            const std::string casePath = path + ".json";
            writeCase(casePath, {{"syntax", beancount ? "beancount" : "ledger"}, {"path", path}, {"uids", uids},
                                 {"balances", balances}, {"transactions", transactionCount}});
            cases.push_back(casePath);
        }
    }
    expectReadersAgree(cases, dir.path());
}

// ledger refuses lines of more than 4095 bytes: long names are cut, long
// note lines go on over several lines, long payees and numbers are cut.
TEST(JournalReaders, LongTextsStayWithinTheReadersLineLimit) {
    std::string euros;
    for (int i = 0; i < 2500; ++i) euros += "\\u20ac";
    TempDir dir;
    // A chain of twenty accounts, each with a long name.
    std::string chain;
    for (int uid = 1; uid <= 20; ++uid) {
        if (uid > 1) chain += ",";
        chain += R"({"uid": )" + std::to_string(uid) + R"(, "type": 3, "parentId": )" + std::to_string(uid - 1) +
                 R"(, "name": ")" + euros + R"(", "description": ")" + euros + R"("})";
    }
    Journals journals = writeJournals(dir, R"({
        "accounts": {"records": [)" + chain + R"(]},
        "splits": {"records": [
          {"transaction": 9, "account": 1, "amount": 100}, {"transaction": 9, "account": 2, "amount": 20},
          {"transaction": 9, "account": 20, "amount": -120}]},
        "transactions": {"records": [{"uid": 9, "date": "2005-03-07", "payee": ")" + euros + R"(",
                                      "number": ")" + euros + R"(", "note": ")" + euros + R"("}]}})");
    // beancount has no such limit.
    for (const std::string* text : {&journals.ledger}) {
        size_t longest = 0;
        for (size_t at = 0, end; at < text->size(); at = end + 1) {
            end = text->find('\n', at);
            if (end == std::string::npos) end = text->size();
            longest = std::max(longest, end - at);
        }
        EXPECT_LE(longest, 4000u);
    }
    // The note in pieces, all of it there.
    std::string note;
    for (size_t at = 0; (at = journals.ledger.find("    ; note: ", at)) != std::string::npos;) {
        at += 12;
        note += journals.ledger.substr(at, journals.ledger.find('\n', at) - at);
    }
    std::string utf8;
    for (int i = 0; i < 2500; ++i) utf8 += "\xE2\x82\xAC";
    EXPECT_EQ(note, utf8);

    json uids = json::object();
    json ledger = {{"syntax", "ledger"}, {"path", journals.ledgerPath}, {"transactions", 1}};
    json beancount = {{"syntax", "beancount"}, {"path", journals.beancountPath}, {"transactions", 1}};
    for (json* journal : {&ledger, &beancount}) {
        const bool isBeancount = journal == &beancount;
        EXPECT_TRUE(declaredUids(isBeancount ? journals.beancount : journals.ledger, isBeancount, &uids));
        (*journal)["uids"] = uids;
        (*journal)["balances"] = {{"1", 100}, {"2", 20}, {"20", -120}};
        EXPECT_EQ(uids.size(), 20u);
        uids = json::object();
    }
    writeCase(dir.file("ledger.json"), ledger);
    writeCase(dir.file("beancount.json"), beancount);
    expectReadersAgree({dir.file("ledger.json"), dir.file("beancount.json")}, dir.path());
}

}  // namespace
