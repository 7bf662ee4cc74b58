// The postings CSV (-P): the exact file of a hostile book, the same bytes
// whatever -u and -U say, and Python's csv module and hledger's CSV rules
// reading it back against the -L journal, for the sample, the hostile book
// and generated damaged books.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "random_books.h"
#include "records/tables.h"
#include "statement_book.h"
#include "test_support.h"

namespace {

using namespace testing_support;
using nlohmann::json;

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

const std::string kThirtyEuros = repeated("\u20ac", 30);

// The book's order: the undated transaction and the missing one at
// 1904-01-01, then by date; each transaction that does not balance with its
// imbalance row; the texts in UTF-8, quoted where they hold a comma, a quote
// or a line break; the split that cannot be read left out.
const std::string kPostings =
    "\xEF\xBB\xBF"
    "date,transaction,number,payee,note,account,account_type,amount,currency,cleared,split,status\n"
    "1904-01-01,101,A-7,A very long payee name that OFX cuts after 32,,Liabilities:Visa,Liability,-9.99,PLZ,true,"
    "13,undated\n"
    "1904-01-01,101,A-7,A very long payee name that OFX cuts after 32,,\"Expenses:Food, \"\"fresh\"\"\",Expense,"
    "9.00,PLZ,true,14,undated\n"
    "1904-01-01,101,A-7,A very long payee name that OFX cuts after 32,,Equity:Imbalance,,0.99,PLZ,false,,"
    "imbalance\n"
    "1904-01-01,,,,,Assets:Current Account,Asset,0.42,PLZ,true,21,missing-transaction\n"
    "1904-01-01,,,,,Equity:Imbalance,,-0.42,PLZ,false,,imbalance\n"
    "2004-02-29,102,0001234567890123,Caf\u00e9 \u20ac\u20ac \u201aq\u2019 \u0081x," + kThirtyEuros +
    ",Assets:Current Account,Asset,100.00,PLZ,false,15,\n"
    "2004-02-29,102,0001234567890123,Caf\u00e9 \u20ac\u20ac \u201aq\u2019 \u0081x," + kThirtyEuros +
    ",\"Expenses:Food, \"\"fresh\"\"\",Expense,-100.00,PLZ,false,16,\n"
    "2005-03-07,100,12,\" Smith & Sons <Ltd> \"\"Q\"\" \",\"line one\r\nline two\ttab, comma\","
    "Assets:Current Account,Asset,-12.50,PLZ,true,10,\n"
    "2005-03-07,100,12,\" Smith & Sons <Ltd> \"\"Q\"\" \",\"line one\r\nline two\ttab, comma\","
    "\"Expenses:Food, \"\"fresh\"\"\",Expense,12.50,PLZ,true,11,\n"
    "2005-03-07,100,12,\" Smith & Sons <Ltd> \"\"Q\"\" \",\"line one\r\nline two\ttab, comma\","
    "Equity:Missing account 77,,0.05,PLZ,true,12,\n"
    "2005-03-07,100,12,\" Smith & Sons <Ltd> \"\"Q\"\" \",\"line one\r\nline two\ttab, comma\","
    "Equity:Imbalance,,-0.05,PLZ,false,,imbalance\n"
    "2005-04-01,103,,Transfer,,Assets:Current Account,Asset,5.00,PLZ,true,18,\n"
    "2005-04-01,103,,Transfer,,Assets:Current Account,Asset,-2.00,PLZ,true,19,\n"
    "2005-04-01,103,,Transfer,,\"Expenses:Food, \"\"fresh\"\"\",Expense,-3.00,PLZ,true,20,\n";

TEST(PostingsText, TheStatementBookByteForByteWhateverTheDelimiterAndTexts) {
    struct Run {
        std::vector<std::string> args;
        char delimiter;     // of the echo
        const char* currency;
    };
    const Run runs[] = {
        {{"-P", "-o", "postings.csv"}, ',', "PLZ"},
        {{"-P", "-o", "postings.txt", "-u", ";", "-U"}, ';', "PLZ"},
        {{"-P", "-o", "postings.csv", "-C", "eur"}, ',', "EUR"},
    };
    for (const Run& r : runs) {
        const std::string& output = r.args[2];
        SCOPED_TRACE(output + " " + r.currency);
        TempDir dir;
        buildFixture(kStatementBook, dir.path());
        RunResult run = runTool(r.args, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, kDamagedLines);
        EXPECT_EQ(run.out, echo("./TallyVale-Accounts.pdb", "./TallyVale-Splits.pdb", "./TallyVale-Transactions.pdb",
                                output, r.delimiter) +
                               "Postings Output\nWe succeeded in parsing the files.  YIPEEE!!!\n");
        std::string expected = kPostings;
        for (size_t at = 0; (at = expected.find(",PLZ,", at)) != std::string::npos; at += 5) {
            expected.replace(at + 1, 3, r.currency);
        }
        EXPECT_EQ(readFile(dir.file(output)), expected);
    }
}

// The first main output asked for runs: -P before the verbose listing and the
// split listing.
TEST(PostingsText, AMainOutputBeforeTheVerboseAndSplitListings) {
    TempDir dir;
    buildFixture(kStatementBook, dir.path());
    RunResult run = runTool({"-v", "-o", "out.csv", "-P"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\nPostings Output\nWe succeeded"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(dir.file("out.csv")), kPostings);
}

// ---------------------------------------------------------------------------
// Python's csv and hledger.

void writeCase(const std::string& path, const json& content) { writeFile(path, content.dump(1)); }

// Writes the postings and the journal of the databases in dir and the case
// of the two; false when the databases do not open (the run then fails).
bool writePostingsCase(const std::string& dir, std::vector<std::string>* cases) {
    records::AccountsDB accounts;
    records::SplitsDB splits;
    records::TransactionsDB transactions;
    const bool opened = openFixtureTables(dir, &accounts, &splits, &transactions);
    EXPECT_EQ(runTool({"-d", dir, "-P", "-o", "postings.csv"}, dir).status, opened ? 0 : 1);
    EXPECT_EQ(runTool({"-d", dir, "-L", "-o", "money.journal"}, dir).status, opened ? 0 : 1);
    if (!opened) return false;
    size_t readable = 0;
    for (uint32_t i = 0; i < splits.recordCount(); ++i) readable += splits.splitAt(i) != nullptr;
    cases->push_back(dir + "/case.json");
    writeCase(cases->back(), {{"path", dir + "/postings.csv"}, {"journal", dir + "/money.journal"}, {"splits", readable}});
    return true;
}

TEST(PostingsReaders, SampleStatementBookAndGeneratedDamagedBooks) {
    TempDir dir;
    std::vector<std::string> cases;
    buildFixture(readFile(sourceDir() + "/samples/household.json"), dir.file("sample"));
    ASSERT_TRUE(writePostingsCase(dir.file("sample"), &cases));
    buildFixture(kStatementBook, dir.file("statement"));
    ASSERT_TRUE(writePostingsCase(dir.file("statement"), &cases));
    std::mt19937 rng(20261226);
    for (unsigned n = 0; n < 150; ++n) {
        const json description = random_books::randomBook(rng);
        SCOPED_TRACE(description.dump());
        std::string book = "b";
        book += std::to_string(n);
        const std::string sub = dir.file(book);
        buildFixture(description.dump(), sub);
        writePostingsCase(sub, &cases);
    }
    expectCheckPasses("postings_check.py", cases, dir.path());
}

}  // namespace
