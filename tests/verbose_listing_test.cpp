// Verbose listing (-v): every field of every record kind, unreadable records,
// scheduled transactions with and without end date, the split listing first
// with -o, empty databases and an output that cannot be created.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using namespace testing_support;

const char kSuccess[] = "Verbose Output\nWe succeeded in parsing the files.  YIPEEE!!!\n";

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const char kFixture[] = R"({
  "accounts": {"records": [
    {"uid": 1, "name": "Cash", "description": "Wallet", "balance": 1250, "expectedBalance": 1300,
     "childrenTotal": -5, "childrenExpectedTotal": 7, "type": 0, "numChildren": 1, "collapsed": true,
     "attributes": 64},
    {"uid": 2, "name": "Food, drink", "description": "Sub", "balance": -250, "creditLimit": 100000,
     "parentId": 1, "type": 9, "depth": 1, "creditAccount": true, "attributes": 10},
    {"uid": 3, "raw": "00"}]},
  "splits": {"records": [
    {"uid": 10, "transaction": 100, "account": 1, "amount": -1250, "line": 1},
    {"uid": 11, "transaction": 100, "account": 2, "amount": 1250, "line": 2, "attributes": 10},
    {"uid": 12, "transaction": 555, "account": 77, "amount": -1, "line": 255, "attributes": 1},
    {"uid": 13, "raw": "00"}]},
  "transactions": {"records": [
    {"uid": 100, "numSplits": 2, "date": "2005-03-07", "paymentMethod": 1, "payee": "Shop \"A\"",
     "number": "12", "note": "Food"},
    {"uid": 101, "numSplits": 0, "date": 0, "paymentMethod": 200, "scheduled": true, "attributes": 1,
     "repeat": {"repeatOn": 65535, "frequency": 2, "numRepeats": -1, "interval": 1, "toBeCleared": true},
     "payee": "Rent"},
    {"uid": 102, "numSplits": 0, "date": "2005-11-29", "paymentMethod": 7, "scheduled": true,
     "repeat": {"frequency": 1, "numRepeats": 12, "interval": 7, "endByDate": true, "endDate": "2005-12-31"},
     "payee": "Gym", "note": "line\nbreak"},
    {"uid": 103, "raw": "00"}]}
})";

const char kSections[] =
    "\n"
    "*********,Account Listing,*********\n"
    "Unique ID,Name,Description,Balance,Expected Balance,Credit Limit,Parent ID,Children Total,"
    "Children Expected Total,Account Type,Account Type,Depth,Num Children,Collapsed,Credit Account,Flags\n"
    "1,Cash,Wallet,1250,1300,0,0,-5,7,0,Asset,0,1,1,0,0x40\n"
    "2,\"Food, drink\",Sub,-250,0,100000,1,0,0,9,Unknown,1,0,0,1,0x0A\n"
    "Unable to open record\n"
    "\n"
    "*********,Splits Listing,*********\n"
    "Unique ID,Account UID,Transaction UID,Amount,Line Num,Flags,Account Name,Payee\n"
    "10,1,100,-1250,1,0x00,Cash,\"Shop \"\"A\"\"\",\n"
    "11,2,100,1250,2,0x0A,\"Food, drink\",\"Shop \"\"A\"\"\",\n"
    "12,77,555,-1,255,0x01,**BAD ACCOUNT**,**BAD TRANSACTION**,\n"
    "Unable to open record\n"
    "\n"
    "*********,Transactions Listing,*********\n"
    "Unique ID,Date,Payee,Number,Note,Payment Method,Payment Method,Flags,Is Scheduled,Repeat Interval,"
    "Repeat Interval,Repeat On,Frequency,Num Repeats,To Be Cleared,End By Date,End Date\n"
    "100,2005-03-07,\"Shop \"\"A\"\"\",12,Food,1,Cash,0x00,0,\n"
    "101,No Date Supplied,Rent,,,200,Unknown,0x01,1,1,Weekly,65535,2,-1,1,0,\n"
    "102,2005-11-29,Gym,,\"line\nbreak\",7,Direct Deposit,0x00,1,7,Unknown,0,1,12,0,1,2005-12-31\n"
    "Unable to open record\n";

TEST(VerboseListing, EveryFieldOfEveryRecord) {
    TempDir dir;
    buildFixture(kFixture, dir.path());
    RunResult run = runTool({"-v", "-u", ",", "-d", dir.path()}, dir.path());
    EXPECT_TRUE(endsWith(run.out, kSuccess)) << run.out;
    // One record of each database is unreadable: its section says so, and
    // so does standard error at the end of the run.
    EXPECT_EQ(run.err, unreadableLine(dir.file("TallyVale-Accounts.pdb"), 1, 3) +
                           unreadableLine(dir.file("TallyVale-Splits.pdb"), 1, 4) +
                           unreadableLine(dir.file("TallyVale-Transactions.pdb"), 1, 4));
    EXPECT_EQ(readFile(dir.file("output.txt")), kSections);
}

TEST(VerboseListing, WithSplitListingOptionTheListingComesFirst) {
    TempDir dir;
    buildFixture(kFixture, dir.path());
    RunResult run = runTool({"-v", "-o", "all.csv", "-d", dir.path()}, dir.path());
    EXPECT_TRUE(endsWith(run.out, kSuccess)) << run.out;
    EXPECT_EQ(readFile(dir.file("all.csv")),
              std::string("Date,Account Name,Transaction Payee,Amount,Number,Note\n"
                          "2005-03-07,Cash,\"Shop \"\"A\"\"\",-1250,12,Food\n"
                          "2005-03-07,\"Food, drink\",\"Shop \"\"A\"\"\",1250,12,Food\n"
                          ",,,-1,,\n"
                          "Unable to read split 3\n") +
                  kSections);
    EXPECT_FALSE(fileExists(dir.file("output.txt")));
}

TEST(VerboseListing, EmptyDatabasesGiveBannersAndHeadingsOnly) {
    TempDir dir;
    buildFixture(R"({"accounts": {"records": []}, "splits": {"records": []}, "transactions": {"records": []}})",
                 dir.path());
    runTool({"-v", "-d", dir.path()}, dir.path());
    EXPECT_EQ(readFile(dir.file("output.txt")),
              "\n*********\tAccount Listing\t*********\n"
              "Unique ID\tName\tDescription\tBalance\tExpected Balance\tCredit Limit\tParent ID\tChildren Total\t"
              "Children Expected Total\tAccount Type\tAccount Type\tDepth\tNum Children\tCollapsed\tCredit Account\t"
              "Flags\n"
              "\n*********\tSplits Listing\t*********\n"
              "Unique ID\tAccount UID\tTransaction UID\tAmount\tLine Num\tFlags\tAccount Name\tPayee\n"
              "\n*********\tTransactions Listing\t*********\n"
              "Unique ID\tDate\tPayee\tNumber\tNote\tPayment Method\tPayment Method\tFlags\tIs Scheduled\t"
              "Repeat Interval\tRepeat Interval\tRepeat On\tFrequency\tNum Repeats\tTo Be Cleared\tEnd By Date\t"
              "End Date\n");
}

TEST(VerboseListing, OutputThatCannotBeCreatedFailsTheRun) {
    TempDir dir;
    buildFixture(R"({"accounts": {"records": []}, "splits": {"records": []}, "transactions": {"records": []}})",
                 dir.path());
    RunResult run = runTool({"-v", "-d", dir.path(), "-o", "missing/out.txt"}, dir.path());
    EXPECT_TRUE(endsWith(run.out, "Verbose Output\nWe failed to parse the files.  DARN IT :(\n")) << run.out;
}

// More splits than the listing reads ahead (16, in a ring of 32): each line
// still joins its own split's account and transaction, readable or not.
TEST(VerboseListing, SplitLinesPastTheSplitsReadAhead) {
    std::string splits, expected;
    for (int i = 0; i < 70; ++i) {
        if (!splits.empty()) splits += ",\n";
        if (i % 13 == 12 || i == 31 || i == 32) {
            splits += R"({"uid": )" + std::to_string(1000 + i) + R"(, "raw": "00"})";
            expected += "Unable to open record\n";
            continue;
        }
        // Transactions 110 and 111 and account 9 do not exist.
        const int transaction = 100 + (i * 7) % 12;
        const int account = i % 5 == 0 ? 9 : 1 + i % 2;
        splits += R"({"uid": )" + std::to_string(1000 + i) + R"(, "transaction": )" + std::to_string(transaction) +
                  R"(, "account": )" + std::to_string(account) + R"(, "amount": )" + std::to_string(i) +
                  R"(, "line": )" + std::to_string(i % 3) + "}";
        const std::string accountName = account == 9 ? "**BAD ACCOUNT**" : account == 1 ? "Cash" : "Bank";
        std::string payee = "P";
        payee += std::to_string(transaction);
        if (transaction >= 110) payee = "**BAD TRANSACTION**";
        expected += std::to_string(1000 + i) + "," + std::to_string(account) + "," + std::to_string(transaction) +
                    "," + std::to_string(i) + "," + std::to_string(i % 3) + ",0x00,";
        expected += accountName;
        expected += ",";
        expected += payee;
        expected += ",\n";
    }
    std::string transactions;
    for (int t = 100; t < 110; ++t) {
        if (!transactions.empty()) transactions += ",\n";
        transactions += R"({"uid": )" + std::to_string(t) + R"(, "numSplits": 1, "payee": "P)" + std::to_string(t) +
                        R"("})";
    }
    TempDir dir;
    buildFixture(R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}, {"uid": 2, "name": "Bank"}]},
                     "splits": {"records": [)" +
                     splits + R"(]}, "transactions": {"records": [)" + transactions + "]}}",
                 dir.path());
    runTool({"-v", "-u", ",", "-d", dir.path()}, dir.path());
    const std::string file = readFile(dir.file("output.txt"));
    const std::string heading = "Unique ID,Account UID,Transaction UID,Amount,Line Num,Flags,Account Name,Payee\n";
    const size_t begin = file.find(heading);
    ASSERT_NE(begin, std::string::npos);
    const size_t end = file.find("\n*********,Transactions Listing", begin);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(file.substr(begin + heading.size(), end - begin - heading.size()), expected);
}

}  // namespace
