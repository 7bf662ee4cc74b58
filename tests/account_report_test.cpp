// Account report (-A): the running totals, accounts without splits, quoting
// of record texts, totals past 32 bits, and the run's result.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using namespace testing_support;

// Either text is matched only against the end of what the tool prints, so output before it does
// not matter to these tests.
const char kSuccess[] = "Account Output\nWe succeeded in parsing the files.  YIPEEE!!!\n";
const char kFailure[] = "Account Output\nWe failed to parse the files.  DARN IT :(\n";

// The size check has to come first: for a text shorter than the tail the unsigned subtraction
// would wrap, and compare would throw for a start position past the end.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// How many records of the accounts and of the splits database cannot be
// read, and how many there are.
struct Unreadable {
    // A count of zero means that no message is expected for that database, and its total is then
    // not used.
    unsigned accounts = 0, accountsTotal = 0, splits = 0, splitsTotal = 0;
};

// Runs -A with a comma as delimiter and returns the report.
std::string report(const std::string& fixture, const std::string& expectedTail = kSuccess,
                   const Unreadable& unreadable = Unreadable()) {
    // No -o is passed here, so the report is read from output.txt in the same directory that holds
    // the databases.
    TempDir dir;
    buildFixture(fixture, dir.path());
    RunResult run = runTool({"-A", "-u", ",", "-d", dir.path()}, dir.path());
    EXPECT_TRUE(endsWith(run.out, expectedTail)) << run.out;
    std::string err;
    // The accounts line comes before the splits line, and the whole error text is compared, so a
    // changed order or one extra message fails the test.
    if (unreadable.accounts) {
        err += unreadableLine(dir.file("TallyVale-Accounts.pdb"), unreadable.accounts, unreadable.accountsTotal);
    }
    if (unreadable.splits) err += unreadableLine(dir.file("TallyVale-Splits.pdb"), unreadable.splits, unreadable.splitsTotal);
    EXPECT_EQ(run.err, err);
    return readFile(dir.file("output.txt"));
}

// Main: balance 100.00 with -20.00 (transaction flag bit 0 clear), 5.00 (bit
// set) and 3.00 (transaction missing), interleaved with another account's
// split and an unreadable split. Empty: no splits. The unreadable account
// between them writes nothing.
TEST(AccountReport, RunningTotalsAndAnAccountWithoutSplits) {
    // The opening total is the balance less the splits whose transaction has the bit set or is
    // missing: 100.00 - 5.00 - 3.00 = 92.00. Adding each split in turn gives 72.00, 77.00 and
    // 80.00. The third account's only split has the bit clear, so its total starts at the balance
    // itself: -0.05 + 20.00 = 19.95.
    const std::string got = report(R"({
      "accounts": {"records": [
        {"uid": 1, "name": "Main", "description": "Everyday", "balance": 10000, "expectedBalance": 9500},
        {"uid": 9, "raw": "01"},
        {"uid": 2, "name": "Empty"},
        {"uid": 3, "name": "Other \"B\"", "description": "a,b", "balance": -5}]},
      "splits": {"records": [
        {"transaction": 100, "account": 1, "amount": -2000},
        {"transaction": 100, "account": 3, "amount": 2000},
        {"raw": "00"},
        {"transaction": 101, "account": 1, "amount": 500},
        {"transaction": 999, "account": 1, "amount": 300}]},
      "transactions": {"records": [
        {"uid": 100, "date": "2005-03-07", "payee": "Grocer, Ltd", "attributes": 0},
        {"uid": 101, "date": "2005-03-08", "payee": "Cinema", "attributes": 65}]}
    })",
                                   kSuccess, {1, 4, 1, 5});
    // A text holding the delimiter or a quote is put in quotes, with inner quotes doubled; other
    // texts stay bare. An account without splits still gets both heading rows and the closing row.
    EXPECT_EQ(got,
              "Name,Description,Balance,Expected Balance\n"
              "Main,Everyday,100.00,95.00\n"
              "Date,Payee,Amount,Total\n"
              "2005-03-07,\"Grocer, Ltd\",-20.00,72.00\n"
              "2005-03-08,Cinema,5.00,77.00\n"
              "No Date Supplied,**Unknown Payee**,3.00,80.00\n"
              "**********,**********\n"
              "Name,Description,Balance,Expected Balance\n"
              "Empty,,0.00,0.00\n"
              "Date,Payee,Amount,Total\n"
              "**********,**********\n"
              "Name,Description,Balance,Expected Balance\n"
              "\"Other \"\"B\"\"\",\"a,b\",-0.05,0.00\n"
              "Date,Payee,Amount,Total\n"
              "2005-03-07,\"Grocer, Ltd\",20.00,19.95\n"
              "**********,**********\n");
}

// Amounts are in hundredths. The start and both splits are the largest signed 32-bit value, so the
// totals are 4294967294 and 6442450941; the first no longer fits a signed 32-bit number, the
// second not even an unsigned one.
TEST(AccountReport, TotalsBeyondThirtyTwoBitsPrintExactly) {
    const std::string got = report(R"({
      "accounts": {"records": [{"uid": 1, "name": "Big", "balance": 2147483647}]},
      "splits": {"records": [
        {"transaction": 100, "account": 1, "amount": 2147483647},
        {"transaction": 100, "account": 1, "amount": 2147483647}]},
      "transactions": {"records": [{"uid": 100, "date": "2005-03-07", "payee": "Win"}]}
    })");
    EXPECT_EQ(got,
              "Name,Description,Balance,Expected Balance\n"
              "Big,,21474836.47,0.00\n"
              "Date,Payee,Amount,Total\n"
              "2005-03-07,Win,21474836.47,42949672.94\n"
              "2005-03-07,Win,21474836.47,64424509.41\n"
              "**********,**********\n");
}

// The headings belong to an account, so without accounts not even a heading row is written,
// although a split exists. The run still ends with the success text.
TEST(AccountReport, EmptyAccountsDatabaseGivesAnEmptyFile) {
    EXPECT_EQ(report(R"({"accounts": {"records": []},
                         "splits": {"records": [{"transaction": 1, "account": 1, "amount": 5}]},
                         "transactions": {"records": []}})"),
              "");
}

TEST(AccountReport, OutputThatCannotBeCreatedFailsTheRun) {
    TempDir dir;
    buildFixture(R"({"accounts": {"records": [{"name": "A"}]}, "splits": {"records": []},
                     "transactions": {"records": []}})",
                 dir.path());
    // Nothing creates the directory "missing", so the output file cannot be opened; the last check
    // shows that the tool does not create the directory itself.
    RunResult run = runTool({"-A", "-d", dir.path(), "-o", "missing/report.txt"}, dir.path());
    EXPECT_TRUE(endsWith(run.out, kFailure)) << run.out;
    EXPECT_FALSE(fileExists(dir.file("missing")));
}

}  // namespace
