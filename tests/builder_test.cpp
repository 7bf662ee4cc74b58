// Tests of the fixture builder (tools/builder): exact bytes of built databases,
// the damage options, the checks on bad descriptions and the synthetic data set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "pdb_builder.h"

namespace {

using nlohmann::json;
using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// A failed build is recorded together with the builder's message but does not end the test. The
// builder leaves its output untouched on failure, so the caller then compares against an empty
// vector.
Bytes build(const json& db, const std::string& kind) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(tvbuild::buildDatabase(db, kind, &out, &error)) << error;
    return out;
}

// Takes the description as JSON text. Without this overload a literal would convert to a JSON
// string value instead of being parsed.
Bytes build(const char* dbJson, const std::string& kind) { return build(json::parse(dbJson), kind); }

// The bytes after the header, the one entry and the two pad bytes of a
// one-record database: the record itself.
Bytes onlyRecord(const Bytes& file) {
    // 78 header bytes, 8 for the entry and 2 of padding make 88. This holds only for descriptions
    // without appInfo or sortInfo, because those blocks lie between the padding and the first
    // record.
    EXPECT_GE(file.size(), 88u);
    return Bytes(file.begin() + 88, file.end());
}

// Reads four bytes, highest first. The upper bytes are widened to unsigned 32 bits before the
// shift, so a first byte of 0x80 or more does not run into the sign bit of an int. The caller must
// make sure that at + 3 is inside the vector.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// A file that cannot be opened gives an empty vector, so it shows up as a failed comparison and
// not as an exception.
Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory per test, removed afterwards.
class TempDir {
public:
    // The path is made from the test's name and the process ID, so tests running in parallel
    // processes do not share it. Two objects alive at once in the same test would share it, which
    // is why loops create theirs inside the body. The directory is only named here; the builder
    // creates it when it writes.
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("tvbuild-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        // Clears what an interrupted earlier run with the same process ID may have left behind.
        fs::remove_all(path_);
    }
    // A test that wrote nothing is no special case, since remove_all on a path that does not exist
    // simply removes nothing.
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Many values have a different number in each byte, so a swapped byte order would show: 1193046 is
// 0x123456 and 16909060 is 0x01020304. The parent and the three children are not in the file; the
// builder writes these numbers as given and does not check them against the other records.
TEST(PdbBuilder, AccountsFileHeaderEntryAndRecordBytes) {
    const Bytes file = build(R"({
      "header": {"name": "Acc", "attributes": 9, "version": 1, "creationDate": 1, "modificationDate": 2,
                 "lastBackupDate": 3, "modificationNumber": 4, "uniqueIDSeed": 5, "nextRecordListID": 6,
                 "type": "ABCD", "creator": "WXYZ"},
      "records": [{"uid": 1193046, "attributes": 65, "balance": -100, "expectedBalance": 258,
                   "creditLimit": 16909060, "parentId": 7, "childrenTotal": -2, "childrenExpectedTotal": 16,
                   "collapsed": true, "creditAccount": true, "type": 1, "depth": 2, "numChildren": 3,
                   "description": "Caf\u00e9", "name": "Visa"}]
    })", "accounts");
    const Bytes expected = {
        'A', 'c', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // name, NUL-padded to 32 bytes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00, 0x09,              // attributes
        0x00, 0x01,              // version
        0x00, 0x00, 0x00, 0x01,  // creationDate
        0x00, 0x00, 0x00, 0x02,  // modificationDate
        0x00, 0x00, 0x00, 0x03,  // lastBackupDate
        0x00, 0x00, 0x00, 0x04,  // modificationNumber
        0x00, 0x00, 0x00, 0x00,  // appInfoID: none
        0x00, 0x00, 0x00, 0x00,  // sortInfoID: none
        'A', 'B', 'C', 'D',      // type
        'W', 'X', 'Y', 'Z',      // creator
        0x00, 0x00, 0x00, 0x05,  // uniqueIDSeed
        0x00, 0x00, 0x00, 0x06,  // nextRecordListID
        0x00, 0x01,              // numRecords
        0x00, 0x00, 0x00, 0x58,  // entry 0: data offset 88
        0x41,                    // entry 0: attributes
        0x12, 0x34, 0x56,        // entry 0: unique ID 0x123456
        0x00, 0x00,              // pad
        0xFF, 0xFF, 0xFF, 0x9C,  // balance -100
        0x00, 0x00, 0x01, 0x02,  // expectedBalance 258
        0x01, 0x02, 0x03, 0x04,  // creditLimit
        0x00, 0x00, 0x00, 0x07,  // parentId
        0x00, 0x00, 0x00, 0x00,  // unused
        0xFF, 0xFF, 0xFF, 0xFE,  // childrenTotal -2
        0x00, 0x00, 0x00, 0x10,  // childrenExpectedTotal
        0x00, 0x00, 0x00, 0x00,  // unused
        0xC0, 0x00,              // flag word: collapsed | creditAccount
        0x01,                    // type
        0x02,                    // depth
        0x03,                    // numChildren
        'C', 'a', 'f', 0xE9, 0,  // description, Latin-1
        'V', 'i', 's', 'a', 0,   // name
    };
    // Comparing the whole file also proves its length and that nothing follows the last text.
    EXPECT_EQ(file, expected);
}

// Even without records the two pad bytes follow the header, so the smallest undamaged file has 80
// bytes. The default dates are a fixed number and not the current time, which lets the same
// description give the same bytes on each run.
TEST(PdbBuilder, EmptyDatabaseWithDefaultHeader) {
    const Bytes file = build("{}", "splits");
    const Bytes expected = {
        'T', 'a', 'l', 'l', 'y', 'V', 'a', 'l', 'e', '-', 'S', 'p', 'l', 'i', 't', 's',  // default name
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00, 0x08,              // attributes: backup
        0x00, 0x00,              // version
        0xBD, 0xFA, 0x47, 0x00,  // creationDate 3187296000
        0xBD, 0xFA, 0x47, 0x00,  // modificationDate
        0xBD, 0xFA, 0x47, 0x00,  // lastBackupDate
        0x00, 0x00, 0x00, 0x00,  // modificationNumber
        0x00, 0x00, 0x00, 0x00,  // appInfoID
        0x00, 0x00, 0x00, 0x00,  // sortInfoID
        'D', 'A', 'T', 'A',      // type
        'T', 'V', 'a', 'l',      // creator
        0x00, 0x00, 0x00, 0x01,  // uniqueIDSeed: largest unique ID + 1
        0x00, 0x00, 0x00, 0x00,  // nextRecordListID
        0x00, 0x00,              // numRecords
        0x00, 0x00,              // pad
    };
    EXPECT_EQ(file, expected);
}

TEST(PdbBuilder, EntryListDefaultsAndRecordOrder) {
    // Three splits (14 bytes each) with default and explicit unique IDs.
    const Bytes file = build(R"({"records": [{}, {"uid": 70000, "attributes": 128}, {}]})", "splits");
    // 78 + 24 + 2 + 42 = 146 bytes. The check must stop the test on a mismatch because the
    // iterators below reach up to byte 102.
    ASSERT_EQ(file.size(), 78u + 3 * 8 + 2 + 3 * 14);
    const Bytes entries(file.begin() + 78, file.begin() + 102);
    // Data starts at 78 + 24 + 2 = 104 and each split adds 14. The third record gets unique ID 3
    // from its own position, not 70001 from the explicit ID before it.
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0x01,  // offset 104, attributes 0, uid 1 (index + 1)
        0x00, 0x00, 0x00, 0x76, 0x80, 0x01, 0x11, 0x70,  // offset 118, deleted, uid 70000
        0x00, 0x00, 0x00, 0x84, 0x00, 0x00, 0x00, 0x03,  // offset 132, uid 3
    };
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(file[76], 0);
    EXPECT_EQ(file[77], 3);                       // numRecords
    // The seed lies at byte 68 of the header. It is taken from the largest ID, 70000, and not from
    // the last record's ID, 3.
    EXPECT_EQ(be32(file, 68), 70001u);            // uniqueIDSeed follows the largest ID
}

TEST(PdbBuilder, SplitRecordBytes) {
    // The account reference uses all 32 bits, so 4294967295 is accepted here, while a record's own
    // unique ID has only 24 bits in the entry list.
    const Bytes rec = onlyRecord(build(
        R"({"records": [{"transaction": 16909060, "account": 4294967295, "amount": -100, "line": 7}]})", "splits"));
    const Bytes expected = {
        0x01, 0x02, 0x03, 0x04,  // transaction unique ID
        0xFF, 0xFF, 0xFF, 0xFF,  // account unique ID
        0xFF, 0xFF, 0xFF, 0x9C,  // amount -100
        0x07,                    // line number
        0x00,                    // pad byte
    };
    EXPECT_EQ(rec, expected);
}

TEST(PdbBuilder, TransactionRecordBytes) {
    // The date packs years since 1904, month and day as year * 512 + month * 32 + day: 101 * 512 +
    // 11 * 32 + 29 = 52093, which is 0xCB7D.
    const Bytes plain = onlyRecord(build(
        R"({"records": [{"numSplits": 3, "date": "2005-11-29", "paymentMethod": 7, "flags": 1,
                         "payee": "Tesco", "number": "12", "note": ""}]})", "transactions"));
    // The three texts have no lengths or offsets, only their closing zeros, so the empty note
    // still needs its own zero byte.
    const Bytes expectedPlain = {
        0x03,                    // numSplits
        0x00,                    // unused
        0xCB, 0x7D,              // date: year 101, month 11, day 29
        0x07,                    // paymentMethod
        0x00,                    // unused
        0x00, 0x01,              // flag word, not scheduled
        0, 0, 0, 0, 0, 0, 0, 0,  // unused 8..15
        'T', 'e', 's', 'c', 'o', 0,  // payee at 16
        '1', '2', 0,             // number
        0,                       // note, empty
    };
    EXPECT_EQ(plain, expectedPlain);

    // A scheduled transaction has a 12-byte repeat block between the fixed 16 bytes and the texts,
    // which moves the payee from byte 16 to byte 28. The key "scheduled" sets the top bit of the
    // flag word without "flags" being given.
    const Bytes scheduled = onlyRecord(build(
        R"({"records": [{"numSplits": 1, "date": 1, "scheduled": true,
                         "repeat": {"repeatOn": 258, "frequency": 3, "numRepeats": -1, "endDate": "2005-01-05",
                                    "toBeCleared": true, "endByDate": true, "interval": 2},
                         "payee": "A", "number": "B", "note": "C"}]})", "transactions"));
    const Bytes expectedScheduled = {
        0x01, 0x00,              // numSplits, unused
        0x00, 0x01,              // date as a raw number
        0x00, 0x00,              // paymentMethod, unused
        0x80, 0x00,              // flag word: scheduled
        0, 0, 0, 0, 0, 0, 0, 0,  // unused 8..15
        0x01, 0x02,              // repeat: repeatOn
        0x00, 0x03,              // repeat: frequency
        0xFF, 0xFF,              // repeat: numRepeats -1
        0xCA, 0x25,              // repeat: endDate 2005-01-05
        0xC0, 0x00,              // repeat: flag word toBeCleared | endByDate
        0x02,                    // repeat: interval
        0x00,                    // repeat: unused
        'A', 0, 'B', 0, 'C', 0,  // payee, number, note at 28
    };
    EXPECT_EQ(scheduled, expectedScheduled);
}

TEST(PdbBuilder, ScheduledFlagBitAloneAddsAnEmptyRepeatBlock) {
    // 32768 is 0x8000, the same bit that "scheduled" sets. Since the bit announces the block, the
    // builder must write it even when the description has no "repeat" key; otherwise the texts
    // would be read as part of it.
    const Bytes rec = onlyRecord(build(R"({"records": [{"flags": 32768, "payee": "P"}]})", "transactions"));
    // After the 28 bytes come 'P' with its zero, and one zero each for the empty number and note.
    ASSERT_EQ(rec.size(), 28u + 4);
    EXPECT_EQ(Bytes(rec.begin() + 16, rec.begin() + 28), Bytes(12, 0));
    EXPECT_EQ(rec[28], 'P');
}

// These strings are ordinary literals, so the compiler turns the escapes into UTF-8 and the
// builder has to convert that to one byte per character. Characters such as the euro sign lie
// above 0xFF but still have a single-byte code, 0x80.
TEST(PdbBuilder, TextEncoding) {
    struct Case {
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"plain", {'p', 'l', 'a', 'i', 'n'}},
        {"Caf\u00e9 \u00ff", {'C', 'a', 'f', 0xE9, ' ', 0xFF}},   // Latin-1
        {"\u20ac\u2019\u0178", {0x80, 0x92, 0x9F}},              // cp1252 specials
        {"\u0081", {0x81}},                                       // a code point <= 0xFF as itself
        {"", {}},
    };
    for (const Case& c : cases) {
        // The inner braces make a key with its value, the next pair an object, and the outer pair
        // an array holding that one record. With one pair fewer, "records" would become an object,
        // which the builder rejects.
        json db = {{"records", {{{"payee", c.text}}}}};
        Bytes rec = onlyRecord(build(db, "transactions"));
        // The record starts with 16 zero bytes of defaults. The three zeros added at the end close
        // the payee and stand for the empty number and note.
        Bytes expected(16, 0);
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        expected.insert(expected.end(), {0, 0, 0});
        EXPECT_EQ(rec, expected) << c.text;
    }
}

// The first and last cases written as dates are the ends of the range: 1904-01-01 gives 0 * 512 +
// 32 + 1 = 0x0021, and 2031 is year 127, the largest that fits in seven bits. Plain numbers are
// written unchanged, so a fixture can also hold values that are no calendar date.
TEST(PdbBuilder, DateEncoding) {
    struct Case {
        json date;
        unsigned value;
    } cases[] = {
        {"1904-01-01", 0x0021}, {"2004-02-29", 0xC85D}, {"2031-12-31", 0xFF9F},
        {0, 0},                 {65535, 0xFFFF},
    };
    for (const Case& c : cases) {
        Bytes rec = onlyRecord(build(json{{"records", {{{"date", c.date}}}}}, "transactions"));
        // The date takes bytes 2 and 3 of the record, high byte first.
        EXPECT_EQ(rec[2] * 256u + rec[3], c.value) << c.date;
    }
}

TEST(PdbBuilder, RawRecordsAndInfoBlocks) {
    // Hex text may contain spaces and digits in either case. A raw record is copied as it is,
    // without the fixed fields of its database kind.
    const Bytes file = build(R"({
      "header": {"appInfo": "01 02 03", "sortInfo": "AABB"},
      "records": [{"raw": "0a0b"}, {"raw": ""}, {"raw": "FF"}]
    })", "accounts");
    // header + 3 entries + pad = 104; appInfo 104..106, sortInfo 107..108, records from 109
    EXPECT_EQ(be32(file, 52), 104u);  // appInfoID
    EXPECT_EQ(be32(file, 56), 107u);  // sortInfoID
    EXPECT_EQ(be32(file, 78), 109u);
    // The first record has two bytes, so the second starts at 109 + 2 = 111. Being empty it takes
    // no space, and the third record starts at the same offset.
    EXPECT_EQ(be32(file, 86), 111u);  // the empty record
    EXPECT_EQ(be32(file, 94), 111u);
    // Byte 102 is the first of the two pad bytes, 78 + 3 * 8, so the comparison covers the
    // padding, both info blocks and the records in file order.
    const Bytes tail(file.begin() + 102, file.end());
    EXPECT_EQ(tail, (Bytes{0, 0, 1, 2, 3, 0xAA, 0xBB, 0x0A, 0x0B, 0xFF}));
}

TEST(PdbBuilder, DamageOptions) {
    const char* records = R"("records": [{"transaction": 1}, {"transaction": 2}])";
    // The undamaged file is the base for the expected results: each case copies it and changes
    // only the bytes its option should affect, so a side effect elsewhere would be noticed.
    const Bytes clean = build(json::parse(std::string("{") + records + "}"), "splits");
    ASSERT_EQ(clean.size(), 124u);  // 78 + 2 * 8 + 2 + 2 * 14

    struct Case {
        const char* damage;
        std::function<Bytes()> expected;
    } cases[] = {
        {R"({"omitPad": true})",
         [&] {
             Bytes e = clean;
             e.erase(e.begin() + 94, e.begin() + 96);  // the pad after header and entries
             // The entries start at 78 and 86 with a four-byte offset each, so 81 and 89 are the
             // low bytes. The offsets 96 and 110 become 94 and 108 without a borrow from the next
             // byte.
             e[81] -= 2;                               // both offsets move back by the pad
             e[89] -= 2;
             return e;
         }},
        {R"({"numRecords": 4660})",
         [&] {
             // 4660 is 0x1234. Only the count in the header changes; the two entries and their
             // records stay as they were.
             Bytes e = clean;
             e[76] = 0x12;
             e[77] = 0x34;
             return e;
         }},
        {R"({"recordOffsets": {"1": 305419896}})",
         [&] {
             // 305419896 is 0x12345678. The key "1" selects the second entry, whose offset takes
             // bytes 86 to 89, and the record data itself does not move.
             Bytes e = clean;
             e[86] = 0x12, e[87] = 0x34, e[88] = 0x56, e[89] = 0x78;
             return e;
         }},
        {R"({"truncate": 100})", [&] { return Bytes(clean.begin(), clean.begin() + 100); }},
        {R"({"truncate": 0})", [&] { return Bytes(); }},
        {R"({"append": "DEADbeef"})",
         [&] {
             Bytes e = clean;
             e.insert(e.end(), {0xDE, 0xAD, 0xBE, 0xEF});
             return e;
         }},
        {R"({"truncate": 90, "append": "01"})",  // cut first, then append
         [&] {
             // Byte 90 lies inside the second entry, after its offset. In the opposite order the
             // appended byte would be cut off again and the file would have 90 bytes, not 91.
             Bytes e(clean.begin(), clean.begin() + 90);
             e.push_back(1);
             return e;
         }},
    };
    for (const Case& c : cases) {
        const json db = json::parse(std::string("{") + records + R"(, "damage": )" + c.damage + "}");
        EXPECT_EQ(build(db, "splits"), c.expected()) << c.damage;
    }
}

// Many numbers are just one past their limit: 16777216 for a 24-bit ID, 2147483648 for a signed
// amount, 256 for a one-byte line, 32768 for a signed 16-bit count, and 81 for cutting an 80-byte
// file. A name of 32 characters would leave no room for the closing zero in its 32 bytes.
TEST(PdbBuilder, BadDescriptionsAreRejected) {
    struct Case {
        const char* kind;
        const char* db;
        // Matching a part leaves the builder free to word the rest, while parts such as
        // "records[0].uid" still make sure that the message names the place.
        const char* message;  // part of the error text
    } cases[] = {
        {"budgets", "{}", "unknown database kind"},
        {"splits", "[]", "expected an object"},
        {"splits", R"({"recods": []})", "unknown key \"recods\""},
        {"splits", R"({"records": [{"ammount": 1}]})", "records[0]: unknown key \"ammount\""},
        {"splits", R"({"records": [{"raw": "00", "ammount": 1}]})", "unknown key \"ammount\""},
        {"splits", R"({"records": {}})", "expected an array"},
        {"splits", R"({"records": [{"uid": 16777216}]})", "records[0].uid"},
        {"splits", R"({"records": [{"amount": 2147483648}]})", "amount"},
        {"splits", R"({"records": [{"amount": "12"}]})", "expected an integer"},
        {"splits", R"({"records": [{"line": 256}]})", "line"},
        {"accounts", R"({"records": [{"collapsed": 1}]})", "expected true or false"},
        {"accounts", R"({"records": [{"name": "\u2603"}]})", "U+2603"},
        {"accounts", R"({"records": [{"name": "a\u0000b"}]})", "U+0000"},
        {"accounts", R"({"records": [{"name": 5}]})", "expected a string"},
        {"transactions", R"({"records": [{"date": "2005-02-30"}]})", "not a date"},
        {"transactions", R"({"records": [{"date": "5/1/2005"}]})", "YYYY-MM-DD"},
        {"transactions", R"({"records": [{"date": 65536}]})", "date"},
        {"transactions", R"({"records": [{"repeat": {}}]})", "not scheduled"},
        {"transactions", R"({"records": [{"scheduled": true, "repeat": {"numRepeats": 32768}}]})", "numRepeats"},
        {"transactions", R"({"records": [{"scheduled": true, "repeat": {"every": 2}}]})", "unknown key"},
        {"splits", R"({"records": [{"raw": "abc"}]})", "odd number of hex digits"},
        {"splits", R"({"records": [{"raw": "zz"}]})", "bad hex character"},
        {"splits", R"({"header": {"name": "12345678901234567890123456789012"}})", "longer than 31"},
        {"splits", R"({"header": {"type": "DAT"}})", "exactly 4 characters"},
        {"splits", R"({"header": []})", "header: expected an object"},
        {"splits", R"({"damage": {"truncate": 81}})", "truncate"},
        {"splits", R"({"damage": {"numRecords": 65536}})", "numRecords"},
        {"splits", R"({"records": [{}], "damage": {"recordOffsets": {"1": 0}}})", "does not exist"},
        {"splits", R"({"records": [{}], "damage": {"recordOffsets": {"x": 0}}})", "not a record index"},
        {"splits", R"({"damage": {"omitpad": true}})", "unknown key"},
    };
    for (const Case& c : cases) {
        // The output starts with recognizable content, so the last check can tell an untouched
        // vector from one that was cleared or partly filled.
        Bytes out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(tvbuild::buildDatabase(json::parse(c.db), c.kind, &out, &error)) << c.db;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.db << " gave: " << error;
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << "output untouched on failure: " << c.db;
    }
}

// The header counts records in 16 bits. 65535 is the largest count that fits; one more would be
// stored as 0, so the builder must refuse it.
TEST(PdbBuilder, RecordCountLimit) {
    json db = {{"records", json::array()}};
    for (int i = 0; i < 65535; ++i) db["records"].push_back(json::object());
    Bytes out;
    std::string error;
    ASSERT_TRUE(tvbuild::buildDatabase(db, "splits", &out, &error)) << error;
    EXPECT_EQ(out[76], 0xFF);
    EXPECT_EQ(out[77], 0xFF);
    db["records"].push_back(json::object());
    EXPECT_FALSE(tvbuild::buildDatabase(db, "splits", &out, &error));
    EXPECT_NE(error.find("65535"), std::string::npos) << error;
}

// A key that starts with an underscore is skipped in the database object and in a record alike,
// whereas other unknown keys are errors.
TEST(PdbBuilder, CommentKeysAreIgnored) {
    EXPECT_EQ(build(R"({"_note": "x", "records": [{"_why": "y", "line": 1}]})", "splits"),
              build(R"({"records": [{"line": 1}]})", "splits"));
}

TEST(PdbBuilderFiles, WritesPresentDatabasesUnderTheirNames) {
    TempDir dir;
    std::string error;
    // Neither the temporary directory nor "sub" exists yet, so the builder has to create both. The
    // description has no "splits", and the check of the names shows that no file is written for
    // it.
    ASSERT_TRUE(tvbuild::buildAllFromText(R"({
        "accounts": {"records": [{"name": "Cash"}]},
        "transactions": {"file": "tx.pdb", "records": []}
    })", (dir.path() / "sub").string(), &error)) << error;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path() / "sub")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"TallyVale-Accounts.pdb", "tx.pdb"}));
    EXPECT_EQ(readFile(dir.path() / "sub" / "TallyVale-Accounts.pdb"),
              build(R"({"records": [{"name": "Cash"}]})", "accounts"));
    const Bytes tx = readFile(dir.path() / "sub" / "tx.pdb");
    // The key "file" changes only the name on disk; the header still carries the default database
    // name, which is 22 characters long. With no records the file is 78 + 2 bytes.
    ASSERT_EQ(tx.size(), 80u);
    EXPECT_EQ(std::string(tx.begin(), tx.begin() + 22), "TallyVale-Transactions");
}

// In the first two cases the accounts are valid and the error is elsewhere, yet no accounts file
// may appear. The builder must therefore check and build everything before it writes the first
// file.
TEST(PdbBuilderFiles, NothingIsWrittenWhenAnyDatabaseFails) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"accounts": {}, "splits": {"records": [{"line": -1}]}})", "splits.records[0].line"},
        {R"({"accounts": {}, "budget": {}})", "unknown key \"budget\""},
        {R"({"accounts": {"file": ""}})", "file"},
        {R"([1, 2])", "expected a JSON object"},
        {R"({"accounts": )", "not valid JSON"},
    };
    for (const Case& c : cases) {
        // Created inside the loop, so each case starts without a directory and cannot see files
        // from the case before.
        TempDir dir;
        std::string error;
        EXPECT_FALSE(tvbuild::buildAllFromText(c.text, dir.path().string(), &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
        EXPECT_FALSE(fs::exists(dir.path() / "TallyVale-Accounts.pdb")) << c.text;
    }
}

// The committed sample databases must be what the committed description builds.
TEST(PdbBuilderFiles, SamplesMatchTheirDescription) {
#ifdef TALLYVALE_SOURCE_DIR
    const fs::path samples = fs::path(TALLYVALE_SOURCE_DIR) / "samples";
#else
    // Going up twice leads from this source file to the directory above tests. The macro holds the
    // path as the compiler was given it, so a relative one is resolved against the working
    // directory of the test run.
    const fs::path samples = fs::path(__FILE__).parent_path().parent_path() / "samples";
#endif
    if (!fs::exists(samples / "household.json")) GTEST_SKIP() << "no samples directory next to the tests";
    std::ifstream in(samples / "household.json");
    const json description = json::parse(in);
    for (const char* kind : {"accounts", "splits", "transactions"}) {
        const json& db = description.at(kind);
        // A deliberate change to the builder's output or to the description means that the sample
        // databases have to be built again.
        EXPECT_EQ(build(db, kind), readFile(samples / db.at("file").get<std::string>())) << kind;
    }
}

// ---- synthetic data set ----------------------------------------------------

struct Generated {
    json d;
    // Two records with the same ID would collapse into one entry, so comparing the size of this
    // map with the record count also proves the IDs unique.
    std::map<std::uint32_t, json> tx;  // by unique ID
};

Generated generate(unsigned n, unsigned accounts, bool orphanHalf) {
    std::string error;
    // A refused request returns a null description. That is recorded as a failure, and the loop
    // below then finds no transactions to copy.
    Generated g{tvbuild::generateDescription(n, accounts, orphanHalf, &error), {}};
    EXPECT_FALSE(g.d.is_null()) << error;
    for (const json& t : g.d["transactions"]["records"]) g.tx[t["uid"].get<std::uint32_t>()] = t;
    return g;
}

TEST(PdbBuilderGenerate, CountsSplitsPerTransactionAndBalances) {
    // There are as many splits as transactions, so wherever one transaction has two or three
    // splits, others must go without; both branches below depend on this.
    const unsigned n = 3001;
    Generated g = generate(n, 40, false);
    const json& splits = g.d["splits"]["records"];
    ASSERT_EQ(g.tx.size(), n);
    ASSERT_EQ(splits.size(), n);
    ASSERT_EQ(g.d["accounts"]["records"].size(), 40u);

    std::map<std::uint32_t, std::set<unsigned>> lines;  // transaction -> its split line numbers
    std::map<std::uint32_t, std::int64_t> sums;          // account -> sum of its splits
    // Summed in 64 bits, so that adding up thousands of amounts cannot overflow.
    for (const json& s : splits) {
        const auto t = s["transaction"].get<std::uint32_t>();
        ASSERT_TRUE(g.tx.count(t)) << "split names an unknown transaction " << t;
        lines[t].insert(s["line"].get<unsigned>());
        sums[s["account"].get<std::uint32_t>()] += s["amount"].get<std::int64_t>();
    }
    unsigned scheduled = 0;
    for (const auto& [uid, t] : g.tx) {
        const unsigned k = t["numSplits"].get<unsigned>();
        if (lines.count(uid)) {
            EXPECT_GE(k, 1u);
            EXPECT_LE(k, 3u);
            std::set<unsigned> want;
            for (unsigned i = 0; i < k; ++i) want.insert(i);
            EXPECT_EQ(lines[uid], want) << "transaction " << uid;
        } else {
            EXPECT_EQ(k, 0u) << "transaction " << uid << " claims splits it does not have";
        }
        // The key may be absent from a transaction, which then counts as not scheduled.
        scheduled += t.value("scheduled", false) ? 1 : 0;
    }
    EXPECT_GT(scheduled, 0u);

    // Holds pointers into g.d and not copies, so the account records must not be added to or
    // removed while this map is in use.
    std::map<std::uint32_t, const json*> byUid;
    for (const json& a : g.d["accounts"]["records"]) byUid[a["uid"].get<std::uint32_t>()] = &a;
    std::map<std::uint32_t, unsigned> children;
    unsigned nested = 0;
    for (const auto& [uid, a] : byUid) {
        // For an account without splits the lookup creates a sum of 0, so its balance must be 0
        // too.
        EXPECT_EQ((*a)["balance"].get<std::int64_t>(), sums[uid]) << "account " << uid;
        if (a->contains("parentId")) {
            // A parent ID that matches no account makes at() throw, which fails the test.
            const json& parent = *byUid.at((*a)["parentId"].get<std::uint32_t>());
            EXPECT_EQ((*a)["depth"], parent["depth"].get<unsigned>() + 1);
            ++children[(*a)["parentId"].get<std::uint32_t>()];
            ++nested;
        }
    }
    // Without at least one nested account the checks of depth and parent above would pass without
    // having tested anything.
    EXPECT_GT(nested, 0u);
    for (const auto& [uid, a] : byUid) EXPECT_EQ((*a)["numChildren"].get<unsigned>(), children[uid]);

    std::string error;
    TempDir dir;
    // Passing the result through the builder shows that the generated keys and values also satisfy
    // its checks.
    EXPECT_TRUE(tvbuild::buildAll(g.d, dir.path().string(), &error)) << error;
}

TEST(PdbBuilderGenerate, OrphanHalfNamesMissingTransactionsAtEveryOtherSplit) {
    const unsigned n = 1001;
    Generated g = generate(n, 15, true);
    const json& splits = g.d["splits"]["records"];
    ASSERT_EQ(splits.size(), n);
    ASSERT_EQ(g.tx.size(), n);
    // Splits at even positions name an existing transaction, those at odd positions a missing one;
    // of 1001 splits, 500 are orphans.
    for (unsigned i = 0; i < n; ++i)
        EXPECT_EQ(g.tx.count(splits[i]["transaction"].get<std::uint32_t>()) == 0, i % 2 == 1) << "split " << i;
}

// Each rearrangement keeps every split's link to the transaction it had
// (through the transaction's record, whatever its unique ID becomes), its
// account, amount and line, and changes only what it says it changes.
TEST(PdbBuilderGenerate, RearrangingKeepsEverySplitWithItsTransaction) {
    const unsigned n = 2001;
    // Half of the splits are orphans, so the rearranging is tested on splits with and without a
    // transaction.
    const Generated original = generate(n, 20, true);
    // A split as (record index of its transaction or -1, account, amount, line).
    auto content = [](const json& d) {
        // Turns a unique ID into the position of its record. Shuffling the IDs changes the numbers
        // but not the positions, so the result stays comparable before and after.
        std::map<std::uint32_t, long> recordOf;
        const json& transactions = d["transactions"]["records"];
        for (std::size_t i = 0; i < transactions.size(); ++i) recordOf[transactions[i]["uid"].get<std::uint32_t>()] = long(i);
        // The multiset ignores the order of the splits in the file, which may change, but still
        // counts equal splits separately.
        std::multiset<std::tuple<long, std::uint32_t, std::int64_t, unsigned>> splits;
        for (const json& s : d["splits"]["records"]) {
            auto at = recordOf.find(s["transaction"].get<std::uint32_t>());
            // Orphans all get -1, so which missing ID an orphan names is not compared, only that
            // it remains an orphan.
            splits.emplace(at == recordOf.end() ? -1 : at->second, s["account"].get<std::uint32_t>(),
                           s["amount"].get<std::int64_t>(), s["line"].get<unsigned>());
        }
        return splits;
    };
    auto uidsOf = [](const json& records) {
        std::vector<std::uint32_t> uids;
        for (const json& r : records) uids.push_back(r["uid"].get<std::uint32_t>());
        return uids;
    };
    for (auto [randomLinks, shuffledUids] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        json d = original.d;
        tvbuild::rearrangeDescription(&d, randomLinks, shuffledUids);
        EXPECT_EQ(content(d), content(original.d));
        EXPECT_EQ(d["accounts"], original.d["accounts"]);
        // The split IDs ascend in record order either way.
        EXPECT_EQ(uidsOf(d["splits"]["records"]), uidsOf(original.d["splits"]["records"]));
        const std::vector<std::uint32_t> txUids = uidsOf(d["transactions"]["records"]);
        EXPECT_EQ(std::is_sorted(txUids.begin(), txUids.end()), !shuffledUids);
        // Shuffling may only hand the existing IDs to other records: once sorted they must equal
        // the original list, with none lost, added or repeated.
        std::vector<std::uint32_t> sortedUids = txUids;
        std::sort(sortedUids.begin(), sortedUids.end());
        EXPECT_EQ(sortedUids, uidsOf(original.d["transactions"]["records"]));
        // The splits whose place in the file changed.
        const json& splits = d["splits"]["records"];
        const json& before = original.d["splits"]["records"];
        // A split counts as moved when the amount at its position differs. Equal amounts can hide
        // a move, so the check for random links asks for more than 2001 * 9 / 10 = 1800 and not
        // for all.
        unsigned moved = 0;
        for (unsigned i = 0; i + 1 < n; ++i) moved += splits[i]["amount"] != before[i]["amount"];
        if (randomLinks) {
            EXPECT_GT(moved, n * 9 / 10);
        } else {
            // With only the IDs shuffled, the splits keep their places and just refer to their
            // transactions by new numbers.
            EXPECT_EQ(moved, 0u);
        }
    }
    // Two runs on equal input must agree, so the rearrangement may not depend on the time or on
    // state left by an earlier call.
    json again = original.d;
    tvbuild::rearrangeDescription(&again, true, true);
    json once = original.d;
    tvbuild::rearrangeDescription(&once, true, true);
    EXPECT_EQ(again, once);
}

TEST(PdbBuilderGenerate, DeterministicAndLimits) {
    EXPECT_EQ(generate(500, 20, true).d, generate(500, 20, true).d);
    // Zero transactions is a valid request as long as there is at least one account.
    EXPECT_EQ(generate(0, 1, false).d["splits"]["records"].size(), 0u);

    // The largest data set that one database can hold; the file then has 78 + 524280 + 2 + 917490
    // = 1441850 bytes.
    Generated big = generate(65535, 300, false);
    Bytes out;
    std::string error;
    ASSERT_TRUE(tvbuild::buildDatabase(big.d["splits"], "splits", &out, &error)) << error;
    EXPECT_EQ(out.size(), 78u + 65535 * 8 + 2 + 65535 * 14);

    // One transaction too many, no account at all, and one account too many. The error text is new
    // for each pass, so a message from an earlier case cannot satisfy the check.
    for (auto [n, a] : {std::pair{65536u, 10u}, std::pair{10u, 0u}, std::pair{10u, 65536u}}) {
        std::string err;
        EXPECT_TRUE(tvbuild::generateDescription(n, a, false, &err).is_null());
        EXPECT_FALSE(err.empty());
    }
}

}  // namespace
