// The transactions export in its delimited form: the accounts section, the
// regrouping of the splits under their transactions, the error lines and the
// result.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/database_set.h"
#include "app/settings.h"
#include "export/transaction_groups.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// What one call of runExport leaves behind, held as plain values so that a test can check it after
// the fixture directory and the streams have gone out of scope.
struct ExportRun {
    // Starts as false and is overwritten with the return value of writeTransactions, so true can
    // only come from the writer itself.
    bool result = false;
    // The whole output file as one string. It stays empty when the caller named an output path of
    // its own, so tests that do so check only the result and the error lines.
    std::string file;
    // Everything sent to the error stream from the making of the DatabaseSet on, so a complaint
    // while loading would show up here next to those of the writer.
    std::string errors;
};

// Builds the fixture, loads it and runs writeTransactions in this process,
// capturing the error lines. output "" means out.txt in the fixture dir.
ExportRun runExport(const std::string& json, int32_t flags, char delimiter = '\t', const std::string& output = "") {
    ExportRun run;
    TempDir dir;
    buildFixture(json, dir.path());
    // Console and error lines go to two separate temporary files, so that a line sent to the wrong
    // stream makes a check fail. A file from tmpfile disappears when it is closed, which is why
    // both are drained before the fclose calls below.
    FILE* console = std::tmpfile();
    FILE* errors = std::tmpfile();
    // Declared outside the inner block because the set only gets a pointer to it: the settings
    // must live longer than the set.
    app::Settings settings(console);
    useFixtureDatabases(&settings, dir);
    // A caller's path is taken as it stands, not placed in the fixture directory. The failure
    // tests depend on this to reach /dev/full and a directory that does not exist.
    settings.outputPath = output.empty() ? dir.file("out.txt") : output;
    settings.delimiter = delimiter;
    settings.flags = flags;
    {
        // The set lives only in this inner block. It is destroyed before the streams it was given
        // are drained and closed, and before the output file is read back.
        app::DatabaseSet set(console, errors);
        set.settings = &settings;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so
        // cannot be used in a function that returns an ExportRun. A failed load is recorded and
        // the run goes on.
        EXPECT_TRUE(set.load());
        run.result = set.writeTransactions();
    }
    run.errors = drainStream(errors);
    // Loading and writing must print nothing on the console, in the failing runs too. The banner
    // that the command line test expects is therefore not the work of these two calls.
    EXPECT_EQ(drainStream(console), "");
    std::fclose(console);
    std::fclose(errors);
    // Only the default path is read back. Reading /dev/full would deliver zero bytes without end,
    // and the other path given by a test does not exist.
    if (output.empty()) run.file = readFile(settings.outputPath);
    return run;
}

// The transactions option on its own selects the delimited form. The test with the full device
// adds OPT_GNUCASH to the same bit to send the other form through the same checks.
const int32_t kDelimited = app::OPT_TRANSACTIONS;

// ---------------------------------------------------------------------------
// The walk over the sorted work list.

struct WalkCase {
    // Shown through SCOPED_TRACE when a check fails; without it a failure in the loop would not
    // tell which row of the table it belongs to.
    const char* name;
    // A field left out of a record takes a default that shows in the expected text: no balance
    // gives 0.00, no note an empty last field. A record with "raw" consists of just those bytes,
    // too few to be read as an account or split.
    const char* json;
    // The complete expected file. An account line holds unique ID, name, description, balance and
    // expected balance, with money in two decimals (1250 becomes 12.50). A transaction line holds
    // unique ID, date, payee, split count and note. A split line starts with a tab, then split ID,
    // account, line number and the amount as a plain integer (-1250 stays -1250), and ends with an
    // empty field.
    const char* file;
    // The error lines in the order of the sorted walk, not of the splits table: split 80 comes
    // first in its table, yet its line follows that of split 86, because transaction 4294967295
    // sorts after 2147483648.
    const char* errors;
};

// The splits drive the walk, so a transaction that no split refers to is not written. A group
// takes at most as many splits as the transaction's count, and what is left over starts another
// group with the transaction line repeated. With count 2 and splits 50, 51 and 52, the first group
// takes 50 and 51; 52 opens a second one, which then lacks its split no. 2. That number is the
// place within the group, not the line number, which is 3 for split 52.
const WalkCase kWalkCases[] = {
    {"ordered by transaction then line number",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash", "balance": 1250, "expectedBalance": -1234}]},
         "splits": {"records": [
           {"uid": 20, "transaction": 200, "account": 1, "amount": -1250, "line": 2},
           {"uid": 21, "transaction": 100, "account": 1, "amount": 7, "line": 1},
           {"uid": 22, "transaction": 200, "account": 1, "amount": 1250, "line": 1}]},
         "transactions": {"records": [
           {"uid": 200, "numSplits": 2, "date": "2005-03-07", "payee": "Shop", "note": "Food"},
           {"uid": 100, "numSplits": 1, "date": 0, "payee": "First", "note": ""},
           {"uid": 300, "numSplits": 1, "payee": "No split refers to me"}]}})",
     "1\tCash\t\t12.50\t-12.34\n"
     "100\tNo Date Supplied\tFirst\t1\t\n"
     "\t21\t1\t1\t7\t\n"
     "200\t2005-03-07\tShop\t2\tFood\n"
     "\t22\t1\t1\t1250\t\n"
     "\t20\t1\t2\t-1250\t\n",
     ""},
    {"splits with the same line number keep their index order",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
         "splits": {"records": [
           {"uid": 43, "transaction": 100, "account": 1, "amount": 3, "line": 1},
           {"uid": 41, "transaction": 100, "account": 1, "amount": 1, "line": 1},
           {"uid": 50, "transaction": 50, "account": 1, "amount": 9, "line": 1},
           {"uid": 42, "transaction": 100, "account": 1, "amount": 2, "line": 1},
           {"uid": 40, "transaction": 100, "account": 1, "amount": 4, "line": 0}]},
         "transactions": {"records": [
           {"uid": 100, "numSplits": 4, "date": "2005-03-07", "payee": "Shop"},
           {"uid": 50, "numSplits": 1, "date": "2005-03-06", "payee": "Bus"}]}})",
     "1\tCash\t\t0.00\t0.00\n"
     "50\t2005-03-06\tBus\t1\t\n"
     "\t50\t1\t1\t9\t\n"
     "100\t2005-03-07\tShop\t4\t\n"
     "\t40\t1\t0\t4\t\n"
     "\t43\t1\t1\t3\t\n"
     "\t41\t1\t1\t1\t\n"
     "\t42\t1\t1\t2\t\n",
     ""},
    {"missing transactions are reported once per split",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
         "splits": {"records": [
           {"uid": 24, "transaction": 999, "account": 1, "amount": 5, "line": 1},
           {"uid": 25, "transaction": 100, "account": 1, "amount": 6, "line": 1},
           {"uid": 27, "transaction": 999, "account": 1, "amount": 7, "line": 2}]},
         "transactions": {"records": [{"uid": 100, "numSplits": 1, "date": "2005-01-02", "payee": "P"}]}})",
     "1\tCash\t\t0.00\t0.00\n"
     "100\t2005-01-02\tP\t1\t\n"
     "\t25\t1\t1\t6\t\n",
     "Cannot find transaction id 999 for split id 24\n"
     "Cannot find transaction id 999 for split id 27\n"},
    {"an unreadable split leaves an all-zero entry",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
         "splits": {"records": [
           {"uid": 30, "transaction": 100, "account": 1, "amount": 6, "line": 1},
           {"uid": 31, "raw": "0000"}]},
         "transactions": {"records": [{"uid": 100, "numSplits": 1, "date": "2005-01-02", "payee": "P"}]}})",
     "1\tCash\t\t0.00\t0.00\n"
     "100\t2005-01-02\tP\t1\t\n"
     "\t30\t1\t1\t6\t\n",
     "Cannot find transaction id 0 for split id 0\n"},
    // The all-zero entry names split index 0, here a split of transaction 0
    // itself: it must not be written a second time.
    {"an unreadable split beside a transaction with unique ID 0",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
         "splits": {"records": [
           {"uid": 33, "transaction": 0, "account": 1, "amount": 6, "line": 1},
           {"uid": 30, "transaction": 100, "account": 1, "amount": 7, "line": 1},
           {"uid": 31, "raw": "0000"}]},
         "transactions": {"records": [
           {"uid": 0, "numSplits": 1, "date": "2005-01-01", "payee": "Zero"},
           {"uid": 100, "numSplits": 1, "date": "2005-01-02", "payee": "P"}]}})",
     "1\tCash\t\t0.00\t0.00\n"
     "0\t2005-01-01\tZero\t1\t\n"
     "\t33\t1\t1\t6\t\n"
     "100\t2005-01-02\tP\t1\t\n"
     "\t30\t1\t1\t7\t\n",
     ""},
    // Unique IDs from 1 to 2^32 - 1 and line numbers up to 255 in one
    // list: the sort takes every bit of both.
    {"unique IDs and line numbers over their whole range, out of order",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
         "splits": {"records": [
           {"uid": 80, "transaction": 4294967295, "account": 1, "amount": 1, "line": 0},
           {"uid": 81, "transaction": 16777215, "account": 1, "amount": 2, "line": 255},
           {"uid": 82, "transaction": 1, "account": 1, "amount": 3, "line": 7},
           {"uid": 83, "transaction": 16777215, "account": 1, "amount": 4, "line": 0},
           {"uid": 84, "transaction": 65536, "account": 1, "amount": 5, "line": 1},
           {"uid": 85, "transaction": 1, "account": 1, "amount": 6, "line": 7},
           {"uid": 86, "transaction": 2147483648, "account": 1, "amount": 7, "line": 2},
           {"uid": 87, "transaction": 65535, "account": 1, "amount": 8, "line": 1},
           {"uid": 88, "transaction": 1, "account": 1, "amount": 9, "line": 6}]},
         "transactions": {"records": [
           {"uid": 16777215, "numSplits": 2, "date": "2005-01-04", "payee": "Last"},
           {"uid": 65536, "numSplits": 1, "date": "2005-01-03", "payee": "Above"},
           {"uid": 1, "numSplits": 3, "date": "2005-01-01", "payee": "First"},
           {"uid": 65535, "numSplits": 1, "date": "2005-01-02", "payee": "Below"}]}})",
     "1\tCash\t\t0.00\t0.00\n"
     "1\t2005-01-01\tFirst\t3\t\n"
     "\t88\t1\t6\t9\t\n"
     "\t82\t1\t7\t3\t\n"
     "\t85\t1\t7\t6\t\n"
     "65535\t2005-01-02\tBelow\t1\t\n"
     "\t87\t1\t1\t8\t\n"
     "65536\t2005-01-03\tAbove\t1\t\n"
     "\t84\t1\t1\t5\t\n"
     "16777215\t2005-01-04\tLast\t2\t\n"
     "\t83\t1\t0\t4\t\n"
     "\t81\t1\t255\t2\t\n",
     "Cannot find transaction id 2147483648 for split id 86\n"
     "Cannot find transaction id 4294967295 for split id 80\n"},
    // Split 0 of transaction 0 and line 0 sorts alike with the all-zero
    // entries of the unreadable splits: the comparison sort's order of them
    // is kept, here the split first, so the entries after it form a further
    // group without a split.
    {"an unreadable split beside split 0 of transaction 0, line 0",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
         "splits": {"records": [
           {"uid": 33, "transaction": 0, "account": 1, "amount": 6, "line": 0},
           {"uid": 31, "raw": "0000"},
           {"uid": 30, "transaction": 100, "account": 1, "amount": 7, "line": 1},
           {"uid": 32, "raw": "00"}]},
         "transactions": {"records": [
           {"uid": 0, "numSplits": 1, "date": "2005-01-01", "payee": "Zero"},
           {"uid": 100, "numSplits": 1, "date": "2005-01-02", "payee": "P"}]}})",
     "1\tCash\t\t0.00\t0.00\n"
     "0\t2005-01-01\tZero\t1\t\n"
     "\t33\t1\t0\t6\t\n"
     "0\t2005-01-01\tZero\t1\t\n"
     "100\t2005-01-02\tP\t1\t\n"
     "\t30\t1\t1\t7\t\n",
     "Missing split no. 1 for transaction id 0\n"},
    {"fewer splits than the split count",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
         "splits": {"records": [
           {"uid": 41, "transaction": 100, "account": 1, "amount": -100, "line": 2},
           {"uid": 40, "transaction": 100, "account": 1, "amount": 100, "line": 1},
           {"uid": 42, "transaction": 101, "account": 1, "amount": 9, "line": 1}]},
         "transactions": {"records": [
           {"uid": 100, "numSplits": 3, "date": "2005-01-02", "payee": "Three"},
           {"uid": 101, "numSplits": 1, "date": "2005-01-03", "payee": "Next"}]}})",
     "1\tCash\t\t0.00\t0.00\n"
     "100\t2005-01-02\tThree\t3\t\n"
     "\t40\t1\t1\t100\t\n"
     "\t41\t1\t2\t-100\t\n"
     "101\t2005-01-03\tNext\t1\t\n"
     "\t42\t1\t1\t9\t\n",
     "Missing split no. 3 for transaction id 100\n"},
    {"more splits than the split count form a further group",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
         "splits": {"records": [
           {"uid": 52, "transaction": 300, "account": 1, "amount": 3, "line": 3},
           {"uid": 50, "transaction": 300, "account": 1, "amount": 1, "line": 1},
           {"uid": 51, "transaction": 300, "account": 1, "amount": 2, "line": 2}]},
         "transactions": {"records": [{"uid": 300, "numSplits": 2, "date": "2005-03-09", "payee": "More"}]}})",
     "1\tCash\t\t0.00\t0.00\n"
     "300\t2005-03-09\tMore\t2\t\n"
     "\t50\t1\t1\t1\t\n"
     "\t51\t1\t2\t2\t\n"
     "300\t2005-03-09\tMore\t2\t\n"
     "\t52\t1\t3\t3\t\n",
     "Missing split no. 2 for transaction id 300\n"},
    {"split count 0 takes every split of its transaction in one group",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
         "splits": {"records": [
           {"uid": 61, "transaction": 400, "account": 1, "amount": -40, "line": 5},
           {"uid": 60, "transaction": 400, "account": 1, "amount": 40, "line": 0},
           {"uid": 62, "transaction": 401, "account": 1, "amount": 1, "line": 1}]},
         "transactions": {"records": [
           {"uid": 400, "numSplits": 0, "date": "2005-03-10", "payee": "Zero", "note": "z"},
           {"uid": 401, "numSplits": 1, "date": "2005-03-11", "payee": "After"}]}})",
     "1\tCash\t\t0.00\t0.00\n"
     "400\t2005-03-10\tZero\t0\tz\n"
     "\t60\t1\t0\t40\t\n"
     "\t61\t1\t5\t-40\t\n"
     "401\t2005-03-11\tAfter\t1\t\n"
     "\t62\t1\t1\t1\t\n",
     ""},
    {"accounts in index order, an unreadable one left out, texts quoted",
     R"({"accounts": {"records": [
           {"uid": 2, "name": "Food, Drink", "description": "Groceries \"weekly\"", "balance": -1234},
           {"uid": 9, "raw": "00"},
           {"uid": 1, "name": "Cash\tbox", "expectedBalance": 5}]},
         "splits": {"records": [{"uid": 70, "transaction": 100, "account": 2, "amount": 1, "line": 1}]},
         "transactions": {"records": [
           {"uid": 100, "numSplits": 1, "date": "2005-01-02", "payee": "Tab\there", "note": "two\nlines"}]}})",
     "2\tFood, Drink\t\"Groceries \"\"weekly\"\"\"\t-12.34\t0.00\n"
     "1\t\"Cash\tbox\"\t\t0.00\t0.05\n"
     "100\t2005-01-02\t\"Tab\there\"\t1\t\"two\nlines\"\n"
     "\t70\t2\t1\t1\t\n",
     ""},
    {"an empty splits table leaves only the accounts",
     R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}, {"uid": 2, "name": "Bank"}]},
         "splits": {"records": []},
         "transactions": {"records": [{"uid": 100, "numSplits": 1, "payee": "P"}]}})",
     "1\tCash\t\t0.00\t0.00\n"
     "2\tBank\t\t0.00\t0.00\n",
     ""},
};

TEST(TransactionsExportWalk, FileAndErrorLinesPerCase) {
    for (const WalkCase& c : kWalkCases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own fixture and output file, so no row depends on the ones before
        // it.
        ExportRun run = runExport(c.json, kDelimited);
        // True even for the rows that expect error lines: a missing transaction or a missing split
        // is reported, but does not make the export fail.
        EXPECT_TRUE(run.result);
        EXPECT_EQ(run.file, c.file);
        EXPECT_EQ(run.errors, c.errors);
    }
}

TEST(TransactionsExportWalk, CommaDelimiterKeepsTheTabBeforeSplitLines) {
    ExportRun run = runExport(
        R"({"accounts": {"records": [{"uid": 1234, "name": "Food, Drink", "description": "d", "balance": 250,
                                      "expectedBalance": -5}]},
            "splits": {"records": [{"uid": 7, "transaction": 100, "account": 1234, "amount": -1234, "line": 1}]},
            "transactions": {"records": [{"uid": 100, "numSplits": 1, "date": "2005-11-29", "payee": "A,B",
                                          "note": "say \"hi\""}]}})",
        kDelimited, ',');
    EXPECT_TRUE(run.result);
    // Quoting depends on the delimiter in use: "Food, Drink" needs quotes here but stands bare in
    // the tab-delimited cases. A quote inside a text is doubled and the text enclosed. The
    // account's 250 and -5 become 2.50 and -0.05, while the split amount -1234 is not scaled.
    EXPECT_EQ(run.file,
              "1234,\"Food, Drink\",d,2.50,-0.05\n"
              "100,2005-11-29,\"A,B\",1,\"say \"\"hi\"\"\"\n"
              "\t7,1234,1,-1234,\n");
    EXPECT_EQ(run.errors, "");
}

// ---------------------------------------------------------------------------
// What the writer does when it cannot do its work.

const char* const kSmallFixture =
    R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
        "splits": {"records": [{"uid": 7, "transaction": 100, "account": 1, "amount": 5, "line": 1}]},
        "transactions": {"records": [{"uid": 100, "numSplits": 1, "date": "2005-01-02", "payee": "P"}]}})";

TEST(TransactionsExportFailures, OutputFileThatCannotBeOpened) {
    // The parent directory is missing, so opening the output fails although the databases have
    // loaded without trouble.
    ExportRun run = runExport(kSmallFixture, kDelimited, '\t', "/nonexistent-dir/out.txt");
    EXPECT_FALSE(run.result);
    // Two lines are expected: a general one, then one with the path and the system's reason.
    EXPECT_EQ(run.errors,
              "Cannot open output file.\nCannot create /nonexistent-dir/out.txt: No such file or directory\n");
}

// A full disk is no success: the result says the file is incomplete.
TEST(TransactionsExportFailures, OutputThatCannotBeWrittenFails) {
    // This device can be opened, but each write to it fails for lack of space. Systems without it
    // skip the test instead of failing it.
    if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The fixture gives only a little output, so a buffering writer may meet the error no earlier
    // than its last flush or close. The result has to cover that moment in both forms.
    for (int32_t flags : {kDelimited, kDelimited | app::OPT_GNUCASH}) {
        ExportRun run = runExport(kSmallFixture, flags, '\t', "/dev/full");
        EXPECT_FALSE(run.result);
        // The failure is reported exactly once per run, however many pieces of text the writer had
        // still to put out.
        EXPECT_EQ(run.errors, "Cannot write /dev/full: No space left on device\n");
    }
}

// ---------------------------------------------------------------------------
// The sort order.

TEST(TransactionsExportOrder, CompareSplitEntries) {
    struct Case {
        // The values in each entry are transaction ID, line number, split ID and index, in that
        // order. In the pair {5, 2, 1, 9} and {5, 2, 9, 1} the left one is greater because its
        // index 9 is above 1, although its split ID is lower.
        exports::SplitEntry left, right;
        // Only the sign is compared, since the function may return differences other than -1 and
        // 1.
        int sign;
    };
    // The keys count in the order transaction, line number, index. {1, 9} sorts before {2, 0}
    // because the transaction outweighs the line. With the index as last key, splits that share a
    // line number keep their table order whatever sorting method is used; entries equal in all
    // three keys compare as 0.
    const Case cases[] = {
        {{1, 9, 0, 0}, {2, 0, 0, 0}, -1},
        {{2, 0, 0, 0}, {1, 9, 0, 0}, 1},
        // All 32 bits compared unsigned.
        {{0x80000000u, 0, 0, 0}, {1, 0, 0, 0}, 1},
        {{5, 1, 7, 0}, {5, 3, 1, 9}, -1},
        {{5, 255, 0, 0}, {5, 0, 0, 0}, 1},
        // The same line number: the index decides, never the split ID.
        {{5, 2, 1, 1}, {5, 2, 9, 9}, -1},
        {{5, 2, 1, 9}, {5, 2, 9, 1}, 1},
        {{5, 2, 1, 3}, {5, 2, 1, 3}, 0},
    };
    for (const Case& c : cases) {
        int result = exports::compareSplitEntries(c.left, c.right);
        // Reduces any result to -1, 0 or 1: for 255 it gives 1 - 0 = 1, for a negative value 0 - 1
        // = -1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.left.transactionUid << "/" << c.left.lineNumber;
    }
    // Pins the exact value as well: within one transaction the result is the difference of the
    // line numbers, 255 - 0. Were the line number read as a signed byte, 255 would count as -1 and
    // sort before 0.
    EXPECT_EQ(exports::compareSplitEntries({5, 255, 0, 0}, {5, 0, 0, 0}), 255);
}

// ---------------------------------------------------------------------------
// Through the command line: banner on the console, error lines on standard
// error, the file at the output path.

TEST(TransactionsExportTool, DashTWritesTheFileAndErrorLines) {
    TempDir dir;
    buildFixture(R"({"accounts": {"records": [{"uid": 1, "name": "Cash", "balance": 100}]},
                     "splits": {"records": [
                       {"uid": 7, "transaction": 100, "account": 1, "amount": 5, "line": 1},
                       {"uid": 8, "transaction": 555, "account": 1, "amount": 6, "line": 1}]},
                     "transactions": {"records": [
                       {"uid": 100, "numSplits": 2, "date": "2005-01-02", "payee": "P", "note": "n"}]}})",
                 dir.file("backup"));
    // The tool runs in the parent of the backup directory. The output name is given without a
    // directory, and the echo and the file read below show it placed under the one from -d.
    RunResult run = runTool({"-d", "backup/", "-T", "-o", "transactions.txt"}, dir.path());
    // Status 0 together with error lines: incomplete data does not turn the run into a failure.
    EXPECT_EQ(run.status, 0);
    // The tab is the delimiter the echo must show, as the command line sets none with -u.
    EXPECT_EQ(run.out, echo("backup/TallyVale-Accounts.pdb", "backup/TallyVale-Splits.pdb",
                            "backup/TallyVale-Transactions.pdb", "backup/transactions.txt", '\t') +
                           "Trans Output\nWe succeeded in parsing the files.  YIPEEE!!!\n");
    // Transaction 100 comes before 555 in the sorted walk, and so do their error lines.
    EXPECT_EQ(run.err,
              "Missing split no. 2 for transaction id 100\n"
              "Cannot find transaction id 555 for split id 8\n");
    // The 2 in the transaction line is the stored split count, not the number of split lines that
    // follow: only split 7 was found.
    EXPECT_EQ(readFile(dir.file("backup/transactions.txt")),
              "1\tCash\t\t1.00\t0.00\n"
              "100\t2005-01-02\tP\t2\tn\n"
              "\t7\t1\t1\t5\t\n");
}

}  // namespace
