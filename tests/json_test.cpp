// The JSON document (-J): read back with Python's json module and checked
// against the Palm data of the household sample and of hostile and damaged
// books (json_check.py), its place among the main outputs, and UTF-8 with or
// without -U.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/version.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Texts with every kind of byte JSON must escape or convert, the five bytes
// Windows-1252 leaves unassigned, a parent chain and a parent cycle, a type
// the handheld does not know, undated, impossible and scheduled dates,
// splits of a missing account and of missing transactions, one that cannot
// be read, and a transaction without splits.
const char kHostile[] = R"({
  "accounts": {"header": {"name": "Caf\u00e9 \"books\""}, "records": [
    {"uid": 1, "name": "Caf\u00e9 \"quoted\" \\ back/slash", "description": "tab\there\u0001\u001f\u007f", "type": 0,
     "balance": 1250, "expectedBalance": -1300},
    {"uid": 2, "name": "\u0081\u008d\u008f\u0090\u009d \u20ac\u2019", "type": 1, "creditAccount": true,
     "creditLimit": 5000, "parentId": 1},
    {"uid": 3, "name": "Child: of two", "type": 3, "parentId": 2, "description": "line\r\nnext\u0008\u000c"},
    {"uid": 4, "name": "Loop A", "type": 2, "parentId": 5},
    {"uid": 5, "name": "Loop B", "type": 2, "parentId": 4},
    {"uid": 6, "name": "Odd type", "type": 9, "parentId": 77},
    {"uid": 7, "name": "Equity", "type": 4},
    {"uid": 8, "name": "", "type": 5}]},
  "splits": {"records": [
    {"uid": 11, "transaction": 1, "account": 1, "amount": -450, "line": 2},
    {"uid": 12, "transaction": 1, "account": 3, "amount": 450, "line": 1},
    {"uid": 13, "transaction": 2, "account": 1, "amount": 100, "attributes": 1},
    {"uid": 14, "transaction": 3, "account": 2, "amount": -7},
    {"uid": 15, "transaction": 4, "account": 99, "amount": 7},
    {"uid": 16, "transaction": 500, "account": 6, "amount": 3, "line": 1},
    {"uid": 17, "raw": "0000"},
    {"uid": 18, "transaction": 400, "account": 7, "amount": -2147483648},
    {"uid": 19, "transaction": 500, "account": 8, "amount": 2147483647, "line": 0}]},
  "transactions": {"records": [
    {"uid": 1, "numSplits": 2, "date": "2005-06-01", "payee": "Caf\u00e9 \u20ac", "number": "7\"", "note": "line\r\nnext"},
    {"uid": 2, "numSplits": 1, "date": 0, "payee": "no date"},
    {"uid": 3, "numSplits": 1, "date": 51806, "payee": "February the 30th"},
    {"uid": 4, "numSplits": 1, "date": "2005-01-31", "scheduled": true, "payee": "rent",
     "repeat": {"interval": 2, "frequency": 1, "repeatOn": 31, "numRepeats": -1, "endDate": "2006-12-31",
                "endByDate": true, "toBeCleared": true}},
    {"uid": 5, "numSplits": 0, "date": "2004-12-31", "payee": "nothing booked", "note": "\u0002"},
    {"uid": 6, "numSplits": 0, "date": "2005-03-01", "scheduled": true, "payee": "unknown interval",
     "repeat": {"interval": 9}}]}
})";

// Runs -J (with more words) on the databases in dir, writing dir/book.json.
RunResult runJson(const TempDir& dir, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"-o", "book.json", "-d", dir.path() + "/"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("-J");
    return runTool(args, dir.path());
}

TEST(JsonExport, TheHouseholdAndHostileBooksReadBackAsTheirPalmData) {
    std::vector<std::string> checks = {sourceDir() + "/tests/json_check.py"};
    std::vector<std::unique_ptr<TempDir>> dirs;
    auto add = [&](const std::string& description) {
        dirs.push_back(std::make_unique<TempDir>());
        const TempDir& dir = *dirs.back();
        writeFile(dir.file("description.json"), description);
        buildFixture(description, dir.path());
        RunResult run = runJson(dir);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        checks.push_back(dir.file("book.json"));
        checks.push_back(dir.file("description.json"));
    };
    add(readFile(sourceDir() + "/samples/household.json"));
    add(kHostile);
    for (const char* fixture : {"accents", "damaged", "devices", "hostile", "orphans"}) {
        add(readFile(sourceDir() + "/tests/windows/fixtures/" + fixture + ".json"));
    }
    RunResult check = runProgram("/usr/bin/python3", checks, "/");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(JsonExport, NamesTheVersionAndCurrencyAndIsUtf8WithOrWithoutU) {
    TempDir dir;
    buildFixture(kHostile, dir.path());
    ASSERT_EQ(runJson(dir, {"-C", "eur"}).status, 0);
    const std::string plain = readFile(dir.file("book.json"));
    EXPECT_EQ(plain.rfind(std::string("{\"version\":\"") + app::kToolVersion + "\",\"currency\":\"EUR\",\n", 0), 0u)
        << plain.substr(0, 80);
    // The texts are converted once: é is C3 A9, and 0x81 is U+0081.
    EXPECT_NE(plain.find("\"name\":\"Caf\xC3\xA9 \\\"quoted\\\" \\\\ back/slash\""), std::string::npos);
    EXPECT_NE(plain.find("\"name\":\"\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D \xE2\x82\xAC\xE2\x80\x99\""),
              std::string::npos);
    EXPECT_NE(plain.find("\"description\":\"tab\\there\\u0001\\u001f\x7F\""), std::string::npos);
    ASSERT_EQ(runJson(dir, {"-C", "eur", "-U"}).status, 0);
    EXPECT_EQ(readFile(dir.file("book.json")), plain);
}

// Each amount twice, as hundredths and as a decimal, made from one set of
// digits: under one unit, at each digit count the point moves across, at the
// ends of 32 bits, and transaction sums beyond 32 bits.
TEST(JsonExport, AmountsAtEveryDigitCountAndSumsBeyond32Bits) {
    struct Case {
        std::vector<int64_t> amounts;  // the splits of one transaction
        const char* sum;               // its sum as the document writes it
    };
    const Case cases[] = {
        {{0}, "{\"hundredths\":0,\"decimal\":\"0.00\"}"},
        {{1}, "{\"hundredths\":1,\"decimal\":\"0.01\"}"},
        {{-1}, "{\"hundredths\":-1,\"decimal\":\"-0.01\"}"},
        {{9}, "{\"hundredths\":9,\"decimal\":\"0.09\"}"},
        {{-10}, "{\"hundredths\":-10,\"decimal\":\"-0.10\"}"},
        {{99}, "{\"hundredths\":99,\"decimal\":\"0.99\"}"},
        {{100}, "{\"hundredths\":100,\"decimal\":\"1.00\"}"},
        {{-101}, "{\"hundredths\":-101,\"decimal\":\"-1.01\"}"},
        {{123456}, "{\"hundredths\":123456,\"decimal\":\"1234.56\"}"},
        {{2147483647}, "{\"hundredths\":2147483647,\"decimal\":\"21474836.47\"}"},
        {{-2147483648}, "{\"hundredths\":-2147483648,\"decimal\":\"-21474836.48\"}"},
        {{2147483647, 2147483647, 2147483647}, "{\"hundredths\":6442450941,\"decimal\":\"64424509.41\"}"},
        {{-2147483648, -2147483648, -2147483648}, "{\"hundredths\":-6442450944,\"decimal\":\"-64424509.44\"}"},
    };
    std::string splits, transactions;
    int splitUid = 100;
    for (size_t t = 0; t < std::size(cases); ++t) {
        const std::string uid = std::to_string(t + 1);
        if (t) transactions += ",";
        transactions += "{\"uid\": " + uid + ", \"numSplits\": " + std::to_string(cases[t].amounts.size()) +
                        ", \"date\": \"2005-06-01\"}";
        for (const int64_t amount : cases[t].amounts) {
            if (splitUid > 100) splits += ",";
            splits += "{\"uid\": " + std::to_string(splitUid++) + ", \"transaction\": " + uid +
                      ", \"account\": 1, \"amount\": " + std::to_string(amount) + "}";
        }
    }
    TempDir dir;
    buildFixture("{\"accounts\": {\"records\": [{\"uid\": 1, \"name\": \"Cash\", \"type\": 0}]},"
                 "\"splits\": {\"records\": [" + splits + "]},"
                 "\"transactions\": {\"records\": [" + transactions + "]}}",
                 dir.path());
    ASSERT_EQ(runJson(dir).status, 0);
    const std::string document = readFile(dir.file("book.json"));
    for (const Case& c : cases) {
        EXPECT_NE(document.find(std::string("\"sum\":") + c.sum + ",\"postings\""), std::string::npos) << c.sum;
        // A single split's posting carries the same amount.
        if (c.amounts.size() == 1) {
            EXPECT_NE(document.find(std::string("\"amount\":") + c.sum + ",\"cleared\""), std::string::npos) << c.sum;
        }
    }
}

TEST(JsonExport, ComesAfterTheJournalAmongTheMainOutputs) {
    TempDir dir;
    buildFixture(readFile(sourceDir() + "/samples/household.json"), dir.path());
    struct Case {
        std::vector<std::string> words;
        std::string banners;
    };
    const Case cases[] = {
        {{}, "JSON Output\n"},
        {{"-L"}, "Journal Output\n"},
        {{"-T"}, "Trans Output\n"},
        {{"-v"}, "JSON Output\n"},
        {{"-q"}, "JSON Output\nQuicken Output\n"},
    };
    for (const Case& c : cases) {
        RunResult run = runJson(dir, c.words);
        EXPECT_EQ(run.status, 0) << run.err;
        const size_t banner = run.out.find("Delimiter = \t\n") + 14;
        EXPECT_EQ(run.out.substr(banner), c.banners + "We succeeded in parsing the files.  YIPEEE!!!\n")
            << c.words.size();
    }
}

}  // namespace
