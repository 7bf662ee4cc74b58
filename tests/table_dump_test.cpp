// Tests of the table text dumps and of TextReport, the growable buffer they
// are written into: exact text per table, and growth past 1024 and 2048 bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "diag/table_dump.h"
#include "diag/text_report.h"
#include "records/tables.h"
#include "test_support.h"

namespace {

using nlohmann::json;
using testing_support::TempDir;

// The header section of a database built with the builder's default header.
std::string defaultHeader(const std::string& name, unsigned records) {
    std::string text = "\nPDB File Header:\n\tPDB name: " + name + "\n\tAttributes: 8\n\tVersion: 0\n";
    // Each date is expected twice, first as the stored count of seconds and then as UTC calendar
    // text, with a blank line after the pair. 1104451200 is midnight on Friday, 31 December 2004.
    for (const char* label : {"Creation Date", "Modification Date", "Last Backup Date"}) {
        text += std::string("\t") + label + ": 1104451200\n\t" + label + ": Fri Dec 31 00:00:00 2004\n\n";
    }
    // The type and creator are four-byte codes, shown as a number and as text with the first
    // character in the highest byte: 1145132097 is 0x44415441, the bytes D, A, T, A.
    text += "\tModification Number: 0\n\tApp Info Size: 0\n\tSort Info ID: 0\n"
            "\tType: 1145132097\n\tType: DATA\n\tCreator: 1414947180\n\tCreator: TVal\n"
            "\tNum Records: " + std::to_string(records) + "\n";
    return text;
}

// Calendar texts are local time: the tests pin the zone to UTC.
class TableDump : public ::testing::Test {
protected:
    // Builds a fixture in the temporary directory from db alone, then opens the one file that
    // belongs to kind. The table comes from the caller, so the same helper serves the three table
    // types.
    template <typename Table>
    void open(Table* table, const json& db, const char* kind) {
        // The inner pair turns into an object with a single key, so the description reads
        // {"splits": {...}} when kind is "splits".
        json desc = {{kind, db}};
        testing_support::buildFixture(desc.dump(), dir.path());
        const char* names[] = {"TallyVale-Accounts.pdb", "TallyVale-Splits.pdb", "TallyVale-Transactions.pdb"};
        const std::string k = kind;
        // The comparison needs a std::string, since == on two char pointers would compare
        // addresses. Any kind other than "accounts" and "splits" opens the transactions file.
        const char* name = k == "accounts" ? names[0] : k == "splits" ? names[1] : names[2];
        // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper:
        // the test is marked as failed, but its body goes on to the dump.
        ASSERT_TRUE(table->open(dir.file(name).c_str()));
    }
    // As a fixture member the directory outlives the table, which is a local of the test body and
    // is destroyed first.
    TempDir dir;
    testing_support::ScopedUtcZone utc;
    TextReport report;
};

// The middle record cannot be read, yet it takes Account Number 1 and the next one is 2: the
// number is the position in the table, not a count of good records. Fields left out of a
// description are expected as 0, empty or false, and type 9 checks the fallback name.
TEST_F(TableDump, Accounts) {
    records::AccountsDB table;
    open(&table,
         {{"records",
           {{{"uid", 5}, {"name", "Cash"}, {"description", "Wallet"}, {"balance", -1234}, {"expectedBalance", 500},
             {"creditLimit", 0}, {"parentId", 0}, {"childrenTotal", 7}, {"childrenExpectedTotal", -8}, {"type", 0},
             {"depth", 1}, {"numChildren", 2}, {"collapsed", true}},
            {{"uid", 6}, {"raw", "00"}},
            {{"uid", 7}, {"name", "Visa"}, {"type", 9}, {"parentId", 5}, {"creditAccount", true},
             {"creditLimit", 150000}}}}},
         "accounts");
    const char* text = dumpTable(table, report);
    // Comparing a null char pointer with a std::string is undefined, so the test has to stop here
    // if no text came back.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, defaultHeader("TallyVale-Accounts", 3) +
                        "\nAccount Listing:\n"
                        "\tAccount Number: 0\n\tUnique ID: 5\n\tName: Cash\n\tDescription: Wallet\n"
                        "\tBalance: -1234\n\tExpected Bal: 500\n\tCredit Limit: 0\n\tParent ID: 0\n"
                        "\tChildren Total: 7\n\tChildren Exp Total: -8\n\tAccount Type: 0\n\tAccount Type: Asset\n"
                        "\tDepth: 1\n\tNum Children: 2\n\tCollapsed: true\n\tCredit Account: false\n"
                        "\tAccount Number: 1\n\tError: Unable to open record\n"
                        "\tAccount Number: 2\n\tUnique ID: 7\n\tName: Visa\n\tDescription: \n"
                        "\tBalance: 0\n\tExpected Bal: 0\n\tCredit Limit: 150000\n\tParent ID: 5\n"
                        "\tChildren Total: 0\n\tChildren Exp Total: 0\n\tAccount Type: 9\n\tAccount Type: Unknown\n"
                        "\tDepth: 0\n\tNum Children: 0\n\tCollapsed: false\n\tCredit Account: true\n");
}

// The values sit at the ends of their ranges: 0xFFFFFF prints as 16777215, the largest 24-bit ID,
// and transaction 4294967295 would show as -1 if it were printed as signed. Unlike the accounts
// listing, a split that cannot be read gets a line of its own without a position.
TEST_F(TableDump, Splits) {
    records::SplitsDB table;
    open(&table,
         {{"records",
           {{{"uid", 1}, {"transaction", 100}, {"account", 5}, {"amount", -250}, {"line", 255}},
            {{"uid", 2}, {"raw", "0000"}},
            {{"uid", 0xFFFFFF}, {"transaction", 4294967295u}, {"account", 0}, {"amount", 2147483647}, {"line", 0}}}}},
         "splits");
    EXPECT_EQ(dumpTable(table, report), defaultHeader("TallyVale-Splits", 3) +
                                "\nSplits Listing:\n"
                                "\tUnique ID: 1\n\tAccount UID: 5\n\tAmount: -250\n\tLine Num: 255\n"
                                "\tTransaction UID: 100\n"
                                "\nUnable to open record:\n"
                                "\tUnique ID: 16777215\n\tAccount UID: 0\n\tAmount: 2147483647\n\tLine Num: 0\n"
                                "\tTransaction UID: 4294967295\n");
}

// The records cover the branches of the listing. One that is not scheduled ends at Is Scheduled, a
// scheduled one adds the repeat lines, and End Date appears only where endByDate is true. Date 0
// gives a fixed text, while payment method 42 and interval 7 have no name and give Unknown.
TEST_F(TableDump, Transactions) {
    records::TransactionsDB table;
    open(&table,
         {{"records",
           {{{"uid", 10}, {"date", "2005-03-07"}, {"paymentMethod", 1}, {"payee", "Shop"}, {"number", "12"},
             {"note", "Food"}},
            {{"uid", 11}, {"date", 0}, {"paymentMethod", 42}, {"scheduled", true},
             {"repeat",
              {{"repeatOn", 65535}, {"frequency", 2}, {"numRepeats", -1}, {"interval", 2}, {"toBeCleared", true}}}},
            {{"uid", 12}, {"raw", "00"}},
            {{"uid", 13}, {"date", "2006-01-02"}, {"scheduled", true}, {"payee", "Rent"},
             {"repeat", {{"interval", 7}, {"endByDate", true}, {"endDate", "2006-12-31"}, {"numRepeats", 12}}}}}}},
         "transactions");
    EXPECT_EQ(dumpTable(table, report),
              defaultHeader("TallyVale-Transactions", 4) +
                  "\nTransaction Listing:\n"
                  "\tUnique ID: 10\n\tDate: 2005-03-07\n\tNote: Food\n\tNum: 12\n\tPayee: Shop\n"
                  "\tPayment Method: 1\n\tPayment Method: Cash\n\tIs Scheduled: false\n"
                  "\tUnique ID: 11\n\tDate: No Date Supplied\n\tNote: \n\tNum: \n\tPayee: \n"
                  "\tPayment Method: 42\n\tPayment Method: Unknown\n\tIs Scheduled: true\n"
                  "\tRepeat Interval: 2\n\tRepeat Interval: Monthly\n\tRepeat On: 65535\n\tNum Repeats: -1\n"
                  "\tFrequency: 2\n\tEnd By Date: false\n\tTo Be Cleared: true\n"
                  "\nUnable to open record:\n"
                  "\tUnique ID: 13\n\tDate: 2006-01-02\n\tNote: \n\tNum: \n\tPayee: Rent\n"
                  "\tPayment Method: 0\n\tPayment Method: Card\n\tIs Scheduled: true\n"
                  "\tRepeat Interval: 7\n\tRepeat Interval: Unknown\n\tRepeat On: 0\n\tNum Repeats: 12\n"
                  "\tFrequency: 0\n\tEnd By Date: true\n\tEnd Date: 2006-12-31\n\tTo Be Cleared: false\n");
}

// The name inside the header differs from the file name, so the file still opens as the splits
// database while the dump shows Other. Of the two date bases, 3187296000 less the 2082844800
// seconds between 1904 and 1970 gives 1104451200, while 1000000000 stays as it is.
TEST_F(TableDump, HeaderFieldsAsStored) {
    records::SplitsDB table;
    open(&table,
         {{"header",
           {{"name", "Other"},
            {"attributes", 0x8008},
            {"version", 65535},
            {"creationDate", 1000000000},   // counted from 1970
            {"modificationDate", 3187296000u},  // counted from 1904
            {"lastBackupDate", 0},
            {"modificationNumber", 4294967295u},
            {"type", 0x00414243},  // a zero first byte: an empty text
            {"creator", 0x61620063},  // a zero third byte ends the text
            {"appInfo", "0102030405"},
            {"sortInfo", "aabb"}}},
          {"records", json::array()}},
         "splits");
    // Sort Info ID is expected as a file offset: 78 bytes of PDB header, no record entries, 2
    // bytes of gap and 5 bytes of app info make 85.
    EXPECT_EQ(dumpHeader(table, report),
              std::string("\nPDB File Header:\n\tPDB name: Other\n\tAttributes: 32776\n\tVersion: 65535\n"
                          "\tCreation Date: 1000000000\n\tCreation Date: Sun Sep  9 01:46:40 2001\n\n"
                          "\tModification Date: 1104451200\n\tModification Date: Fri Dec 31 00:00:00 2004\n\n"
                          "\tLast Backup Date: 0\n\tLast Backup Date: Thu Jan  1 00:00:00 1970\n\n"
                          "\tModification Number: 4294967295\n\tApp Info Size: 5\n\tSort Info ID: 85\n"
                          "\tType: 4276803\n\tType: \n\tCreator: 1633812579\n\tCreator: ab\n"
                          "\tNum Records: 0\n"));
}

TEST_F(TableDump, EmptyDatabaseAndRepeatedDumps) {
    records::SplitsDB table;
    // An empty pair of braces would not give an array in this JSON library, so the empty list is
    // spelled out.
    open(&table, {{"records", json::array()}}, "splits");
    const std::string expected = defaultHeader("TallyVale-Splits", 0) + "\nSplits Listing:\n";
    EXPECT_EQ(dumpTable(table, report), expected);
    // Each dump starts from a cleared report.
    EXPECT_EQ(dumpTable(table, report), expected);
    // The report still holds a whole table dump at this point; a header dump must leave no listing
    // behind it.
    EXPECT_EQ(dumpHeader(table, report), defaultHeader("TallyVale-Splits", 0));
}

// With no open database the dump still returns a text: an error line replaces the header fields,
// and the listing heading follows with nothing below it.
TEST_F(TableDump, TableWithoutDatabase) {
    records::TransactionsDB table;
    EXPECT_EQ(dumpTable(table, report), std::string("\nPDB File Header:\n\tError: No database is open\n\nTransaction Listing:\n"));
}

// Forty splits take about 4 KB: the report grows from 1024 to 2048 to 4096
// bytes on the way, and the text is whole.
TEST_F(TableDump, DumpGrowsPastTheInitialCapacity) {
    json records = json::array();
    std::string expected = defaultHeader("TallyVale-Splits", 40) + "\nSplits Listing:\n";
    for (int i = 1; i <= 40; ++i) {
        // Values differ from record to record, so a split lost, repeated or damaged while the
        // buffer moves would change the text.
        records.push_back({{"uid", i}, {"transaction", 1000 + i}, {"account", 7}, {"amount", -i * 11}, {"line", i}});
        expected += "\tUnique ID: " + std::to_string(i) + "\n\tAccount UID: 7\n\tAmount: " + std::to_string(-i * 11) +
                    "\n\tLine Num: " + std::to_string(i) + "\n\tTransaction UID: " + std::to_string(1000 + i) + "\n";
    }
    // Guards the test data: the buffer doubles above 768 and again above 1792 characters, and 2816
    // is past both.
    ASSERT_GT(expected.size(), 2048u + 768u);
    records::SplitsDB table;
    open(&table, {{"records", records}}, "splits");
    EXPECT_EQ(dumpTable(table, report), expected);
}

// ---- TextReport ----

TEST(TextReport, LinesOfEachKind) {
    TextReport report;
    EXPECT_EQ(report.capacity(), 1024u);
    EXPECT_STREQ(report.text(), "");
    const uint8_t code[] = {'a', 'b', 0, 'c'};
    EXPECT_TRUE(report.addSection("Title"));
    EXPECT_TRUE(report.addUnsigned("U", 4294967295u));
    // Written as a difference because 2147483648 does not fit an int, so the lowest value has no
    // plain literal.
    EXPECT_TRUE(report.addSigned("S", -2147483647 - 1));
    // The text must come out as it went in; used as a format string, %s and %n would read
    // arguments that do not exist.
    EXPECT_TRUE(report.addText("T", "text with %s and %n"));
    // The bytes end at the first zero even though the count is 4, so c is dropped. The next call
    // shows the other limit, a count of 1 with no zero in reach.
    EXPECT_TRUE(report.addBytes("B", code, 4));
    EXPECT_TRUE(report.addBytes("C", code, 1));
    EXPECT_TRUE(report.addBool("Y", true));
    EXPECT_TRUE(report.addBool("N", false));
    EXPECT_STREQ(report.text(),
                 "\nTitle:\n\tU: 4294967295\n\tS: -2147483648\n\tT: text with %s and %n\n\tB: ab\n\tC: a\n"
                 "\tY: true\n\tN: false\n");
    report.clear();
    EXPECT_STREQ(report.text(), "");
    EXPECT_EQ(report.capacity(), 1024u);
}

// The buffer doubles when fewer than 256 bytes would be free: first when more
// than 768 characters are in it, then when more than 1792 are.
TEST(TextReport, GrowsFrom1024To2048To4096) {
    TextReport report;
    std::string expected;
    bool saw2048 = false, saw4096 = false;
    for (int i = 0; i < 300 && !saw4096; ++i) {
        // Taken before the line is added, because the room is checked against the text already
        // there and not against the text with the new line.
        const size_t before = expected.size();
        ASSERT_TRUE(report.addUnsigned("Line", uint32_t(i)));
        expected += "\tLine: " + std::to_string(i) + "\n";
        const uint32_t want = before > 1792 ? 4096 : before > 768 ? 2048 : 1024;
        ASSERT_EQ(report.capacity(), want) << "after " << before << " characters";
        saw2048 = saw2048 || want == 2048;
        saw4096 = want == 4096;
    }
    EXPECT_TRUE(saw2048);
    EXPECT_TRUE(saw4096);
    EXPECT_EQ(report.text(), expected);
    EXPECT_EQ(report.length(), expected.size());
    // Clearing keeps the grown capacity.
    report.clear();
    EXPECT_EQ(report.capacity(), 4096u);
}

// A line takes at most 255 characters with its line feed, which with the closing zero fits the 256
// bytes kept free. Content is cut to make room for the line feed.
TEST(TextReport, LongLinesAreCutAndKeepTheirLineFeed) {
    TextReport report;
    const std::string note(400, 'n');
    const std::vector<uint8_t> bytes(400, 'b');
    EXPECT_TRUE(report.addText("Note", note.c_str()));
    EXPECT_TRUE(report.addBytes("Bytes", bytes.data(), bytes.size()));
    EXPECT_TRUE(report.addSection(note.c_str()));
    const std::string text = report.text();
    // The 8 characters taken off are the 7 of the tab, label, colon and space, and the line feed;
    // 247 of the 400 remain.
    const std::string first = "\tNote: " + std::string(255 - 8, 'n') + "\n";
    const std::string second = "\tBytes: " + std::string(255 - 9, 'b') + "\n";
    // A line feed, 253 characters of the title and the closing line feed make 255. The colon that
    // normally follows a title is cut off with the rest.
    const std::string third = std::string(1, '\n').append(254 - 1, 'n').append("\n");
    EXPECT_EQ(text, first + second + third);
}

TEST(TextReport, InitialTextAndSmallCapacities) {
    // Growth repeats until 256 bytes are free. With 3 characters, 256 bytes leave only 253, so 16
    // goes on to 512; with 10 characters, 20 passes 160 and stops at 320. A capacity of 300 with
    // no text has room already and stays, so sizes are not rounded to powers of two.
    const struct {
        const char* initial;
        uint32_t capacity;
        uint32_t constructed;  // capacity after construction
        uint32_t afterLine;    // capacity after one added line
    } cases[] = {
        {nullptr, 0, 1024, 1024},
        {"abc", 16, 16, 512},    // doubles until 256 bytes are free: 16 -> 512
        {"0123456789", 10, 20, 320},  // text as long as the capacity: twice its length
        {"", 300, 300, 300},
    };
    for (const auto& c : cases) {
        TextReport report(c.initial, c.capacity);
        EXPECT_EQ(report.capacity(), c.constructed) << c.capacity;
        // A null initial text must read as an empty string, not as a null pointer.
        EXPECT_STREQ(report.text(), c.initial ? c.initial : "");
        EXPECT_TRUE(report.addSigned("N", -5));
        EXPECT_EQ(report.capacity(), c.afterLine) << c.capacity;
        // The initial text has to survive the growth and stay in front of the added line.
        EXPECT_EQ(report.text(), std::string(c.initial ? c.initial : "") + "\tN: -5\n");
    }
}

}  // namespace
