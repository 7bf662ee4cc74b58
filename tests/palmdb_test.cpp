// Our PDB reader and the three tables on databases from the fixture builder:
// header fields, record layout, every kind of damage, the unique-ID lookup,
// the one-current-record rule and removal in memory.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "records/tables.h"
#include "pdb_builder.h"
#include "palmdb/database.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;
using Bytes = std::vector<unsigned char>;

// The expectation is not fatal, so when the builder reports an error the test is marked as failed
// and the caller still gets whatever bytes were produced. Text that is not valid JSON does not get
// that far, as json::parse throws on it.
Bytes buildBytes(const std::string& json, const std::string& kind) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(tvbuild::buildDatabase(nlohmann::json::parse(json), kind, &out, &error)) << error;
    return out;
}

// Writes only the first count bytes, which is how a caller could cut a file short. count must not
// exceed bytes.size(), or the range runs past the end of the vector. The string is built from a
// range, so zero bytes inside the data are kept.
void writeBytes(const std::string& path, const Bytes& bytes, size_t count) {
    testing_support::writeFile(path, std::string(bytes.begin(), bytes.begin() + long(count)));
}

// Result of openBytes: either db is set and owns the open database, or db is null and why holds
// the reason. The tests stream why into their ASSERT_TRUE so that a refused fixture explains
// itself.
struct Opened {
    std::unique_ptr<palmdb::Database> db;
    std::string why;
};

// Every call writes to the same db.pdb inside dir, so a second call with the same directory
// replaces the file under an earlier result. Finish checking one result before asking for the
// next, or use a second TempDir.
Opened openBytes(const TempDir& dir, const Bytes& bytes) {
    const std::string path = dir.file("db.pdb");
    writeBytes(path, bytes, bytes.size());
    Opened opened;
    opened.db = palmdb::Database::open(path.c_str(), palmdb::OpenMode::ReadWrite, &opened.why);
    return opened;
}

// Four 14-byte split records: header 78 + 4 entries of 8 + 2 pad bytes puts the
// records at 112, 126, 140 and 154; the file has 168 bytes.
const char* const kFourSplits = R"({"records": [
    {"uid": 11, "transaction": 1, "account": 5, "amount": 100},
    {"uid": 12, "transaction": 2, "account": 5, "amount": 200},
    {"uid": 13, "transaction": 3, "account": 5, "amount": 300},
    {"uid": 14, "transaction": 4, "account": 5, "amount": 400}]})";

// The split with the lowest index that has this unique ID, as the cleaning
// finds it: through the table's index, then by index.
const records::Split* splitByUid(records::SplitsDB& splits, uint32_t uid) {
    // A miss returns null without touching the table's current record. A hit returns the pointer
    // from splitAt, whose contents the next fetch from the same table replaces, so read what you
    // need from it first.
    uint16_t index = 0;
    return splits.indexOfUid(uid, &index) ? splits.splitAt(index) : nullptr;
}

// Splices a damage member into a description by reopening its outer object. {"records": []} with
// {"truncate": 147} becomes {"records": [], "damage": {"truncate": 147}}. This works only when the
// closing brace is the very last character of records, so a description passed here may not end in
// a space or line break.
std::string withDamage(const char* records, const std::string& damage) {
    std::string text(records);
    text.pop_back();  // the closing brace
    return text + ", \"damage\": " + damage + "}";
}

// ---- opening and the header ----------------------------------------------

TEST(DatabaseOpen, HeaderFieldsAreDecodedByName) {
    TempDir dir;
    // The creation and modification dates are stored in the two different forms but name the same
    // moment: 3187296000 - 2082844800 = 1104451200. Both rules must therefore arrive at one value
    // in the checks below.
    const Bytes bytes = buildBytes(R"({
        "header": {"name": "Household", "attributes": 9, "version": 3,
                   "creationDate": 3187296000, "modificationDate": 1104451200, "lastBackupDate": 0,
                   "modificationNumber": 214, "type": "DATA", "creator": "TVal", "uniqueIDSeed": 77,
                   "nextRecordListID": 5, "appInfo": "010203", "sortInfo": "AABB"},
        "records": [{"uid": 1, "name": "Cash"}, {"uid": 2, "name": "Bank"}]})",
                                   "accounts");
    Opened opened = openBytes(dir, bytes);
    // This check has to be fatal, because the next line dereferences the database. The header
    // reference taken there is used only while opened is alive.
    ASSERT_TRUE(opened.db) << opened.why;
    const palmdb::Header& db = opened.db->header();
    EXPECT_STREQ(db.name, "Household");
    EXPECT_EQ(db.attributes, 9);
    EXPECT_EQ(db.version, 3);
    // 3187296000 has its top bit set: seconds from 1904; 2004-12-31 00:00 UTC.
    EXPECT_EQ(db.creationDate, 1104451200u);
    // Without the top bit: already seconds from 1970.
    EXPECT_EQ(db.modificationDate, 1104451200u);
    EXPECT_EQ(db.lastBackupDate, 0u);
    EXPECT_EQ(db.modificationNumber, 214u);
    // The four characters are read with the first one in the highest byte: 'D' is 0x44, 'A' 0x41,
    // 'T' 0x54 and 'A' 0x41. Reading them in the byte order of a little-endian machine would give
    // 0x41544144.
    EXPECT_EQ(db.type, 0x44415441u);     // 'DATA'
    EXPECT_EQ(db.creator, 0x5456616Cu);  // 'TVal'
    EXPECT_EQ(db.uniqueIdSeed, 77u);
    EXPECT_EQ(db.nextRecordListId, 5u);
    EXPECT_EQ(db.numRecords, 2);
    EXPECT_EQ(opened.db->recordCount(), 2u);
    // 78 + 2 * 8 + 2 pad bytes: app info at 96 (3 bytes), sort info at 99 (2 bytes).
    EXPECT_EQ(db.appInfoId, 96u);
    // Sizes are not stored in the file but follow from the neighbouring offsets. App info is 99 -
    // 96 = 3 bytes, and the sort info ends at the first record, 101 - 99 = 2 bytes.
    EXPECT_EQ(db.appInfoSize, 3u);
    EXPECT_EQ(db.sortInfoId, 99u);
    EXPECT_EQ(db.sortInfoSize, 2u);
}

// Each info block runs to whatever follows it, also when the sort info block
// comes first: neither takes in the other's bytes.
TEST(DatabaseOpen, InfoBlocksInEitherOrderEndAtWhatFollowsThem) {
    TempDir dir;
    // With one record the blocks begin at 78 + 8 + 2 = 88. As built, the app info takes 88 to 90,
    // the sort info 91 and 92, and the record starts at 93. Only the offsets are exchanged
    // afterwards; the bytes of the blocks stay where they are.
    Bytes bytes = buildBytes(R"({"header": {"appInfo": "010203", "sortInfo": "AABB"},
                                 "records": [{"uid": 1, "name": "Cash"}]})",
                             "accounts");
    // Swap the two offsets (52 and 56): the sort info block now starts at 88,
    // the app info block at 91, the record at 93.
    std::swap_ranges(bytes.begin() + 52, bytes.begin() + 56, bytes.begin() + 56);
    Opened opened = openBytes(dir, bytes);
    ASSERT_TRUE(opened.db) << opened.why;
    EXPECT_EQ(opened.db->header().sortInfoId, 88u);
    // The sizes go with the positions, not with the kind of block: 91 - 88 = 3 for the sort info
    // and 93 - 91 = 2 for the app info. A reader that assumed app info comes first would compute
    // 88 - 91 and wrap around.
    EXPECT_EQ(opened.db->header().sortInfoSize, 3u);
    EXPECT_EQ(opened.db->header().appInfoId, 91u);
    EXPECT_EQ(opened.db->header().appInfoSize, 2u);
}

// The cases sit on both sides of the top bit. 0x7FFFFFFF is kept as it is, while 0x80000000, one
// higher, becomes 2147483648 - 2082844800 = 64638848. The converted value thus jumps backwards at
// that border, so stored dates cannot be compared by their raw order.
TEST(DatabaseOpen, HeaderDatesFollowTheTopBitRule) {
    struct Case {
        uint32_t stored, unix;
    } cases[] = {
        {0, 0},
        {1104451200u, 1104451200u},          // no top bit: from 1970
        {0x7FFFFFFFu, 0x7FFFFFFFu},
        {0x80000000u, 0x80000000u - 2082844800u},  // top bit: from 1904
        {3187296000u, 1104451200u},
        {0xFFFFFFFFu, 0xFFFFFFFFu - 2082844800u},
    };
    for (const Case& c : cases) EXPECT_EQ(palmdb::toUnixTime(c.stored), c.unix) << c.stored;
}

TEST(DatabaseOpen, RecordsAreViewsWithTheirLengthsUniqueIdsAndAttributes) {
    TempDir dir;
    // The ID 16777215 is 0xFFFFFF, the largest that fits the three ID bytes of a record entry. The
    // attribute byte lies right beside them, so this record expects attributes 0 to show that no
    // ID bits spill over. Attributes 128 test the top bit of that byte, and the empty raw text
    // tests a record of length 0.
    const Bytes bytes = buildBytes(R"({"records": [
        {"uid": 7, "attributes": 65, "raw": "0102"},
        {"uid": 16777215, "raw": ""},
        {"uid": 9, "attributes": 128, "raw": "AABBCC"}]})",
                                   "splits");
    Opened opened = openBytes(dir, bytes);
    ASSERT_TRUE(opened.db) << opened.why;
    struct Expected {
        uint32_t uid;
        uint8_t attributes;
        Bytes data;
    } expected[] = {{7, 65, {1, 2}}, {16777215, 0, {}}, {9, 128, {0xAA, 0xBB, 0xCC}}};
    for (uint16_t i = 0; i < 3; ++i) {
        const palmdb::RecordDescriptor* record = opened.db->record(i);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(record->uniqueId, expected[i].uid) << i;
        EXPECT_EQ(record->attributes, expected[i].attributes) << i;
        // The bytes are copied out of the view using its own length, so a wrong length shows up as
        // a wrong vector. For the empty record both ends of the range are equal and the result is
        // an empty vector.
        EXPECT_EQ(Bytes(record->data, record->data + record->length), expected[i].data) << i;
    }
    // With three records, 3 is the first index past the end and 65535 the highest a 16-bit index
    // can hold. Both must give null and not some neighbouring memory.
    EXPECT_EQ(opened.db->record(3), nullptr);
    EXPECT_EQ(opened.db->record(65535), nullptr);
}

TEST(DatabaseOpen, EmptyDatabaseAndMissingPadBytes) {
    TempDir dir;
    Opened empty = openBytes(dir, buildBytes(R"({"records": []})", "splits"));
    ASSERT_TRUE(empty.db) << empty.why;
    EXPECT_EQ(empty.db->recordCount(), 0u);
    EXPECT_EQ(empty.db->record(0), nullptr);

    // The header alone, without the pad bytes, is a database of no records.
    Bytes headerOnly = buildBytes(R"({"records": []})", "splits");
    // Cuts the file to exactly the header, the smallest length that is accepted. One byte less is
    // among the refused files further down.
    headerOnly.resize(78);
    Opened bare = openBytes(dir, headerOnly);
    ASSERT_TRUE(bare.db) << bare.why;
    EXPECT_EQ(bare.db->recordCount(), 0u);

    // Without the pad bytes the records start at 78 + 32 = 110 instead of 112. Their lengths come
    // from the offsets, so each is still 14 bytes long.
    Opened noPad = openBytes(dir, buildBytes(withDamage(kFourSplits, R"({"omitPad": true})"), "splits"));
    ASSERT_TRUE(noPad.db) << noPad.why;
    for (uint16_t i = 0; i < 4; ++i) {
        const palmdb::RecordDescriptor* record = noPad.db->record(i);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->length, 14u);
    }
}

TEST(DatabaseOpen, FilesThatCannotBeDatabasesAreRefusedWithTheReason) {
    TempDir dir;
    const Bytes good = buildBytes(kFourSplits, "splits");
    // The refused sizes sit one byte below what is needed: 77 against a header of 78, and 109
    // against a list that ends at 110. The needed size is 78 + 8 * count, which gives 37358 for
    // 4660 records and 524358 for 65535. Those results do not fit 16 bits, although the count
    // itself does. The messages are compared word for word, so a change of wording in the reader
    // has to be made here too.
    struct Case {
        Bytes bytes;
        const char* why;
    } cases[] = {
        {Bytes(), "not a Palm database: 0 bytes, shorter than its 78-byte header"},
        {Bytes(good.begin(), good.begin() + 40), "not a Palm database: 40 bytes, shorter than its 78-byte header"},
        {Bytes(good.begin(), good.begin() + 77), "not a Palm database: 77 bytes, shorter than its 78-byte header"},
        // The four entries need 78 + 32 bytes.
        {Bytes(good.begin(), good.begin() + 109),
         "not a Palm database: its list of 4 records needs 110 bytes, the file has 109"},
        {buildBytes(withDamage(kFourSplits, R"({"numRecords": 4660})"), "splits"),
         "not a Palm database: its list of 4660 records needs 37358 bytes, the file has 168"},
        {buildBytes(withDamage(kFourSplits, R"({"numRecords": 65535})"), "splits"),
         "not a Palm database: its list of 65535 records needs 524358 bytes, the file has 168"},
    };
    for (const Case& c : cases) {
        Opened opened = openBytes(dir, c.bytes);
        EXPECT_FALSE(opened.db) << c.why;
        EXPECT_EQ(opened.why, c.why);
    }
    std::string why;
    // A failure of the operating system is passed on in the system's own words, without the "not a
    // Palm database" prefix that marks a file with unusable contents.
    EXPECT_FALSE(palmdb::Database::open(dir.file("missing.pdb").c_str(), palmdb::OpenMode::ReadWrite, &why));
    EXPECT_EQ(why, "No such file or directory");
    // The path is a directory, which exists but holds no database. Only the presence of a reason
    // is checked here, not its wording.
    EXPECT_FALSE(palmdb::Database::open(dir.path().c_str(), palmdb::OpenMode::ReadWrite, &why));
    EXPECT_FALSE(why.empty());
}

// Input that never ends, or a file far larger than any database, is refused
// before it can exhaust memory.
TEST(DatabaseOpen, RefusesEndlessAndHugeInput) {
    TempDir dir;
    // The limit is 2 to the power of 30, which is 1 GiB.
    const std::string tooLarge = "not a Palm database: larger than 1073741824 bytes";
    std::string why;
    // A device such as /dev/zero reports no useful size beforehand, so the limit has to hold while
    // the input is being taken in, not only in a check of the file size.
    EXPECT_FALSE(palmdb::Database::open("/dev/zero", palmdb::OpenMode::ReadWrite, &why));
    EXPECT_EQ(why, tooLarge);
    // A sparse file of 2 GiB takes no disk space.
    const std::string huge = dir.file("huge.pdb");
    FILE* file = std::fopen(huge.c_str(), "wb");
    ASSERT_TRUE(file);
    // The 1 is widened to off_t before the shift, since 1 << 31 does not fit a 32-bit int.
    // ftruncate extends the file to 2147483648 bytes without writing any data, which leaves it
    // sparse.
    ASSERT_EQ(::ftruncate(::fileno(file), off_t(1) << 31), 0);
    std::fclose(file);
    // Both refusals give the same text, so the old reason is cleared first. Otherwise the last
    // check could pass on what the /dev/zero case left behind.
    why.clear();
    EXPECT_FALSE(palmdb::Database::open(huge.c_str(), palmdb::OpenMode::ReadWrite, &why));
    EXPECT_EQ(why, tooLarge);
}

// A database that cannot be mapped (here a pipe) is read to its end instead,
// with the same result as the file.
TEST(DatabaseOpen, ADatabaseReadFromAPipeMatchesTheFile) {
    TempDir dir;
    const Bytes bytes = buildBytes(kFourSplits, "splits");
    Opened fromFile = openBytes(dir, bytes);
    ASSERT_TRUE(fromFile.db) << fromFile.why;

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Larger than a pipe's buffer, so the reader must take it in pieces.
    Bytes padded = bytes;
    // The added bytes are behind the four records and change no offset. They only make the input
    // too long for one read from the pipe.
    padded.resize(200000, 0xEE);
    // The writer needs its own thread because write blocks once the pipe is full, and nobody would
    // drain it if the same thread had yet to call open. write may take fewer bytes than offered,
    // so the loop carries on from done. Closing the write end at the finish is what lets the
    // reader see the end of the input; without it open would wait forever.
    std::thread writer([&] {
        size_t done = 0;
        while (done < padded.size()) {
            ssize_t n = ::write(ends[1], padded.data() + done, padded.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(ends[1]);
    });
    // The path /dev/fd/N names the read end already open in this process, so the reader can be
    // given a pipe through its ordinary path argument.
    const std::string path = "/dev/fd/" + std::to_string(ends[0]);
    std::string why;
    std::unique_ptr<palmdb::Database> fromPipe = palmdb::Database::open(path.c_str(), palmdb::OpenMode::ReadWrite, &why);
    // The join comes before any fatal check. An ASSERT that returned while the thread was still
    // joinable would destroy it and end the whole program, and the thread also refers to padded
    // and ends on this stack frame.
    writer.join();
    ::close(ends[0]);
    ASSERT_TRUE(fromPipe) << why;
    ASSERT_EQ(fromPipe->fileBytes().size(), padded.size());
    ASSERT_EQ(fromPipe->recordCount(), 4u);
    for (uint16_t i = 0; i < 4; ++i) {
        const palmdb::RecordDescriptor* expected = fromFile.db->record(i);
        const palmdb::RecordDescriptor* record = fromPipe->record(i);
        ASSERT_TRUE(expected && record) << i;
        EXPECT_EQ(record->uniqueId, expected->uniqueId) << i;
        // The last record runs to the end of the input, padding included.
        size_t compared = i < 3 ? expected->length : 14;
        // Through the pipe the last record is 200000 - 154 = 199846 bytes long, so only its first
        // 14 bytes can be compared with the file's record. The other three must match in full.
        EXPECT_EQ(Bytes(record->data, record->data + compared), Bytes(expected->data, expected->data + compared))
            << i;
    }
}

// ---- damaged record lists --------------------------------------------------

TEST(DatabaseDamage, OneBadOffsetCostsOneRecord) {
    // A record runs from its own offset to the next usable one, or to the end of the file. With
    // offset 1 at 99999, record 0 reaches from 112 to 140 and gets 28 bytes. An offset equal to
    // the file size still counts as usable and gives length 0, as in the cut to 154, while one
    // byte beyond it, 169 in a file of 168, does not. When two offsets are out of order the later
    // entry is dropped, so an offset 2 of 120 loses record 2 and not record 1.
    struct Case {
        const char* damage;
        std::vector<int> lengths;  // -1: the record cannot be fetched
    } cases[] = {
        {R"({})", {14, 14, 14, 14}},
        // Past the end of the file; the record before it takes its bytes.
        {R"({"recordOffsets": {"1": 99999}})", {28, -1, 14, 14}},
        {R"({"recordOffsets": {"1": 169}})", {28, -1, 14, 14}},
        {R"({"recordOffsets": {"3": 4294967295}})", {14, 14, 28, -1}},
        // Inside the header.
        {R"({"recordOffsets": {"0": 10}})", {-1, 14, 14, 14}},
        {R"({"recordOffsets": {"2": 0}})", {14, 28, -1, 14}},
        // Inside the record list.
        {R"({"recordOffsets": {"1": 80}})", {28, -1, 14, 14}},
        {R"({"recordOffsets": {"0": 109}})", {-1, 14, 14, 14}},
        // Below an earlier offset.
        {R"({"recordOffsets": {"2": 120}})", {14, 28, -1, 14}},
        {R"({"recordOffsets": {"3": 112}})", {14, 14, 28, -1}},
        // Two bad offsets cost two records.
        {R"({"recordOffsets": {"0": 5, "2": 99999}})", {-1, 28, -1, 14}},
        // The pad bytes may hold a record; equal offsets give an empty record.
        {R"({"recordOffsets": {"0": 110}})", {16, 14, 14, 14}},
        {R"({"recordOffsets": {"1": 140}})", {28, 0, 14, 14}},
        // A cut file: the record that is cut is shorter, those behind it are gone.
        {R"({"truncate": 147})", {14, 14, 7, -1}},
        {R"({"truncate": 154})", {14, 14, 14, 0}},
        {R"({"truncate": 113})", {1, -1, -1, -1}},
        {R"({"truncate": 112})", {0, -1, -1, -1}},
        {R"({"truncate": 111})", {-1, -1, -1, -1}},
        {R"({"append": "FFFF"})", {14, 14, 14, 16}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        Opened opened = openBytes(dir, buildBytes(withDamage(kFourSplits, c.damage), "splits"));
        ASSERT_TRUE(opened.db) << opened.why;
        // Unusable entries still count, so the records behind them keep their indexes. Dropping
        // them from the count would shift the numbering that the expected lengths rely on.
        ASSERT_EQ(opened.db->recordCount(), 4u);
        const palmdb::ByteView file = opened.db->fileBytes();
        const uint8_t* begin = file.data();
        const uint8_t* end = begin + file.size();
        for (uint16_t i = 0; i < 4; ++i) {
            const palmdb::RecordDescriptor* record = opened.db->record(i);
            if (c.lengths[i] < 0) {
                EXPECT_EQ(record, nullptr) << "record " << i;
                continue;
            }
            ASSERT_NE(record, nullptr) << "record " << i;
            EXPECT_EQ(int(record->length), c.lengths[i]) << "record " << i;
            // No fetched record may begin inside the header or the list, which end at 78 + 4 * 8 =
            // 110. That is the lowest offset accepted, as the case with record 0 at 110 shows; 109
            // is refused.
            EXPECT_GE(record->data, begin + 78 + 32);
            EXPECT_LE(record->data + record->length, end);
            // The IDs come from the entries, not from the record bytes, so record i must still
            // carry 11 + i after its neighbour was damaged.
            EXPECT_EQ(record->uniqueId, 11u + i);
        }
    }
}

TEST(DatabaseDamage, SplitsBehindABadOffsetStayReadableThroughTheTable) {
    TempDir dir;
    // The fixture takes one description for several tables, so the damaged splits are wrapped as
    // the value of a "splits" member. The final brace closes that outer object.
    testing_support::buildFixture(
        std::string(R"({"splits": )") + withDamage(kFourSplits, R"({"recordOffsets": {"1": 99999}})") + "}",
        dir.path());
    records::SplitsDB splits;
    ASSERT_TRUE(splits.open(dir.file("TallyVale-Splits.pdb").c_str())) << splits.openError();
    EXPECT_EQ(splits.recordCount(), 4u);
    // The 0 only fills the place of the unreadable record; the loop leaves that turn before the
    // amounts are compared.
    const int32_t amounts[] = {100, 0, 300, 400};
    for (uint32_t i = 0; i < 4; ++i) {
        const records::Split* split = splits.splitAt(i);
        if (i == 1) {
            EXPECT_EQ(split, nullptr);
            continue;
        }
        ASSERT_NE(split, nullptr) << i;
        EXPECT_EQ(split->amount, amounts[i]);
        EXPECT_EQ(split->transactionUid, i + 1);
    }
    // The unique ID 12 still stands in the list, but its record cannot be fetched. The lookup must
    // therefore come back empty, while 13 behind it is found.
    EXPECT_EQ(splitByUid(splits, 12), nullptr);
    ASSERT_NE(splitByUid(splits, 13), nullptr);
    EXPECT_EQ(splitByUid(splits, 13)->amount, 300);
}

// Records one byte short of their fixed fields cannot be fetched; at the
// exact size they decode, with texts that end at the record's end.
TEST(DatabaseDamage, RecordsTooShortForTheirFixedFields) {
    TempDir dir;
    testing_support::buildFixture(R"({
        "splits": {"records": [
            {"uid": 1, "raw": "000000010000000200000003"},
            {"uid": 2, "raw": "00000001000000020000000304"}]},
        "transactions": {"records": [
            {"uid": 1, "raw": "010007e10300000000000000000000"},
            {"uid": 2, "raw": "010007e1030000000000000000000000"},
            {"uid": 3, "raw": "010007e10300800000000000000000000000000000000000000000"},
            {"uid": 4, "raw": "010007e1030080000000000000000000000000000000000000000000"},
            {"uid": 5, "raw": "010007e10300000000000000000000005368"},
            {"uid": 6, "raw": "010007e10300000000000000000000005368006e6f"}]},
        "accounts": {"records": [
            {"uid": 1, "raw": "00000064 00000000000000000000000000000000000000000000000000000000 000000"},
            {"uid": 2, "raw": "00000064 00000000000000000000000000000000000000000000000000000000 0000000001"},
            {"uid": 3, "raw": "00000064 00000000000000000000000000000000000000000000000000000000 0000000001 43617368"},
            {"uid": 4, "raw": "00000064 00000000000000000000000000000000000000000000000000000000 0000000001 4361736800426b"}]}})",
                                  dir.path());
    records::SplitsDB splits;
    records::TransactionsDB transactions;
    records::AccountsDB accounts;
    ASSERT_TRUE(splits.open(dir.file("TallyVale-Splits.pdb").c_str()));
    ASSERT_TRUE(transactions.open(dir.file("TallyVale-Transactions.pdb").c_str()));
    ASSERT_TRUE(accounts.open(dir.file("TallyVale-Accounts.pdb").c_str()));

    // Splits: 12 bytes refused, 13 read.
    EXPECT_EQ(splits.splitAt(0), nullptr);
    // The pointer is to the table's one current split, so the checks on it come before any further
    // fetch from this table.
    const records::Split* split = splits.splitAt(1);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->amount, 3);
    EXPECT_EQ(split->lineNumber, 4);

    // Transactions: 15 refused, 16 read with three empty texts; scheduled 27
    // refused, 28 read; texts without their NUL end at the record's end.
    EXPECT_EQ(transactions.transactionAt(0), nullptr);
    const records::Transaction* t = transactions.transactionAt(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->date, 0x07E1);
    EXPECT_EQ(t->paymentMethod, 3u);
    EXPECT_FALSE(t->isScheduled);
    EXPECT_EQ(t->payee, "");
    EXPECT_EQ(t->number, "");
    EXPECT_EQ(t->note, "");
    EXPECT_EQ(transactions.transactionAt(2), nullptr);
    // The pointer is assigned anew for each record, since a fetch that fails gives null and one
    // that succeeds replaces the contents of the same object.
    t = transactions.transactionAt(3);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isScheduled);
    // The repeat block consists of zeros only, yet it counts as present: the scheduled mark
    // decides this, not the contents of the block.
    EXPECT_TRUE(t->repeat.has_value());
    EXPECT_EQ(t->payee, "");
    t = transactions.transactionAt(4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->payee, "Sh");
    EXPECT_EQ(t->number, "");
    EXPECT_EQ(t->note, "");
    t = transactions.transactionAt(5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->payee, "Sh");
    // The bytes 53 68 00 6e 6f split at the NUL into "Sh" and "no". The second text has no NUL of
    // its own and stops with the record, and the third, for which nothing is left, is empty.
    EXPECT_EQ(t->number, "no");
    EXPECT_EQ(t->note, "");

    // Accounts: 36 refused, 37 read with empty texts; unterminated texts.
    EXPECT_EQ(accounts.accountAt(0), nullptr);
    const records::Account* a = accounts.accountAt(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->balance, 100);
    EXPECT_EQ(a->numChildren, 1);
    EXPECT_EQ(a->description, "");
    EXPECT_EQ(a->name, "");
    a = accounts.accountAt(2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->description, "Cash");
    EXPECT_EQ(a->name, "");
    a = accounts.accountAt(3);
    ASSERT_NE(a, nullptr);
    // The description is stored in front of the name, so a record with a single text fills the
    // description and leaves the name empty, as the record before this one shows.
    EXPECT_EQ(a->description, "Cash");
    EXPECT_EQ(a->name, "Bk");
}

// Every prefix of a valid file either refuses to open or opens and reads
// cleanly: each record wholly inside the prefix decodes as in the full file,
// and no fetch reads outside the bytes (the sanitizer build checks that).
TEST(DatabaseDamage, EveryTruncationIsRefusedOrReadCleanly) {
    // The tables differ in what a cut can hit: the accounts have an app info block between list
    // and records, the splits are of fixed size, and the second transaction has both a repeat
    // block and texts.
    const std::string description = R"({
      "accounts": {"header": {"appInfo": "0102030405"}, "records": [
        {"uid": 1, "name": "Cash", "description": "Wallet", "balance": 1250},
        {"uid": 2, "name": "Bank", "description": "", "parentId": 1}]},
      "splits": {"records": [
        {"uid": 1, "transaction": 1, "account": 1, "amount": -1250},
        {"uid": 2, "transaction": 2, "account": 2, "amount": 1250}]},
      "transactions": {"records": [
        {"uid": 1, "numSplits": 1, "date": "2005-03-07", "payee": "Shop", "number": "12", "note": "Food"},
        {"uid": 2, "numSplits": 1, "date": "2005-03-08", "scheduled": true,
         "repeat": {"interval": 2, "numRepeats": -1}, "payee": "Rent", "note": "monthly"}]}})";
    TempDir full;
    testing_support::buildFixture(description, full.path());
    // The cut files go to a directory of their own, because the full files must stay untouched
    // while whole is open on them and serves as the reference.
    TempDir cut;
    const std::string names[] = {"TallyVale-Accounts.pdb", "TallyVale-Splits.pdb", "TallyVale-Transactions.pdb"};
    for (const std::string& name : names) {
        const std::string bytes = testing_support::readFile(full.file(name));
        std::unique_ptr<palmdb::Database> whole = palmdb::Database::open(full.file(name).c_str(), palmdb::OpenMode::ReadWrite);
        ASSERT_TRUE(whole);
        // Where the record list ends decides between refusal and opening. For the two records of
        // each table that is 78 + 16 = 94, so a cut to 93 bytes must be refused and one to 94 must
        // open.
        const size_t listEnd = 78 + 8 * size_t(whole->header().numRecords);
        // The loop includes bytes.size() itself, so its last turn reads the uncut file.
        for (size_t n = 0; n <= bytes.size(); ++n) {
            SCOPED_TRACE(name + " cut to " + std::to_string(n));
            const std::string path = cut.file(name);
            testing_support::writeFile(path, bytes.substr(0, n));
            // The tables are created anew for each length, so that no record or index from a
            // longer or shorter cut can hide an error. Only the one that belongs to this file is
            // opened.
            records::AccountsDB accounts;
            records::SplitsDB splits;
            records::TransactionsDB transactions;
            // The three tables have different types, so each is cast to the common base to give
            // the conditional expression one type. The typed variables are still needed below for
            // the fetches that decode.
            records::PdbTable* table = name == names[0] ? static_cast<records::PdbTable*>(&accounts)
                              : name == names[1] ? static_cast<records::PdbTable*>(&splits)
                                                 : static_cast<records::PdbTable*>(&transactions);
            bool opened = table->open(path.c_str());
            if (n < listEnd) {
                EXPECT_FALSE(opened);
                // With a start position of 0, rfind can match only at the very beginning, so this
                // tests for the prefix without searching the whole message.
                EXPECT_EQ(table->openError().rfind("not a Palm database: ", 0), 0u) << table->openError();
                EXPECT_EQ(table->recordCount(), 0u);
                continue;
            }
            ASSERT_TRUE(opened) << table->openError();
            ASSERT_EQ(table->recordCount(), whole->header().numRecords);
            for (uint16_t i = 0; i < whole->header().numRecords; ++i) {
                const palmdb::RecordEntry& entry = whole->entry(i);
                // Between started and complete lies a range where nothing is asserted, because a
                // partly cut record may or may not decode. The first split lies at 96 to 109: cut
                // to 109 bytes it keeps 13 of its 14 bytes and is still readable, although
                // complete is false. Such a fetch is made all the same, so that the sanitizer sees
                // it.
                const bool complete = entry.offset + entry.length <= n;
                const bool started = entry.offset < n;
                if (name == names[0]) {
                    const records::Account* a = accounts.accountAt(i);
                    if (!started) {
                        EXPECT_EQ(a, nullptr);
                    }
                    if (complete) {
                        ASSERT_NE(a, nullptr);
                        EXPECT_EQ(a->name, i == 0 ? "Cash" : "Bank");
                        EXPECT_EQ(a->description, i == 0 ? "Wallet" : "");
                    }
                } else if (name == names[1]) {
                    const records::Split* s = splits.splitAt(i);
                    if (!started) {
                        EXPECT_EQ(s, nullptr);
                    }
                    if (complete) {
                        ASSERT_NE(s, nullptr);
                        EXPECT_EQ(s->amount, i == 0 ? -1250 : 1250);
                    }
                } else {
                    const records::Transaction* t = transactions.transactionAt(i);
                    if (!started) {
                        EXPECT_EQ(t, nullptr);
                    }
                    if (complete) {
                        ASSERT_NE(t, nullptr);
                        EXPECT_EQ(t->payee, i == 0 ? "Shop" : "Rent");
                        EXPECT_EQ(t->note, i == 0 ? "Food" : "monthly");
                        EXPECT_EQ(t->repeat.has_value(), i == 1);
                    }
                }
            }
            // Lookups by unique ID go through the same checks.
            EXPECT_EQ(table->rawRecordByUid(3), nullptr);
            // The result is ignored on purpose, as it depends on the length of the cut. The call
            // is there to exercise the lookup on partly present records.
            table->rawRecordByUid(2);
        }
    }
}

// ---- tables: lookups and the current record --------------------------------

TEST(PdbTables, ClosedAndEmptyTablesFetchNothing) {
    TempDir dir;
    records::AccountsDB closed;
    EXPECT_FALSE(closed.isOpen());
    EXPECT_EQ(closed.recordCount(), 0u);
    EXPECT_EQ(closed.accountAt(0), nullptr);
    EXPECT_EQ(closed.accountByUid(1), nullptr);
    // A failed open leaves the table closed but keeps the reason, and fetches afterwards still
    // give null.
    EXPECT_FALSE(closed.open(dir.file("missing.pdb").c_str()));
    EXPECT_EQ(closed.openError(), "No such file or directory");
    EXPECT_EQ(closed.accountAt(0), nullptr);

    // Removal is tried on a table that was never opened, where there is no database behind it to
    // ask.
    records::SplitsDB removeClosed;
    EXPECT_FALSE(removeClosed.removeRecordAt(0));

    testing_support::buildFixture(R"({"accounts": {"records": []}})", dir.path());
    records::AccountsDB empty;
    ASSERT_TRUE(empty.open(dir.file("TallyVale-Accounts.pdb").c_str()));
    EXPECT_EQ(empty.recordCount(), 0u);
    EXPECT_EQ(empty.accountAt(0), nullptr);
    // 0 is a valid unique ID, as the next test shows, so an empty table must report it as missing
    // and not take it for a default.
    EXPECT_EQ(empty.accountByUid(0), nullptr);
    EXPECT_EQ(empty.rawRecordByUid(1), nullptr);
}

// The same rule where the IDs lie close together, which the table looks up
// through one array over their range: the lowest index that can be fetched
// wins even when its record does not decode, and IDs below, between and
// above the range find nothing.
TEST(PdbTables, LookupByCloseUniqueIdsTakesTheLowestIndex) {
    TempDir dir;
    testing_support::buildFixture(R"({"accounts": {"records": [
        {"uid": 105, "name": "first five"},
        {"uid": 107, "raw": "00"},
        {"uid": 103, "name": "three"},
        {"uid": 107, "name": "second seven"},
        {"uid": 105, "name": "second five"},
        {"uid": 100, "name": "hundred"},
        {"uid": 109, "name": "nine"}]}})",
                                  dir.path());
    records::AccountsDB accounts;
    ASSERT_TRUE(accounts.open(dir.file("TallyVale-Accounts.pdb").c_str()));
    struct Case {
        uint32_t uid;
        const char* name;  // none: not found, or its record does not decode
    } cases[] = {{105, "first five"}, {103, "three"}, {100, "hundred"}, {109, "nine"}, {107, nullptr},
                 {104, nullptr},      {99, nullptr},  {110, nullptr},   {0, nullptr},   {0xFFFFFFFFu, nullptr}};
    for (const Case& c : cases) {
        const records::Account* account = accounts.accountByUid(c.uid);
        if (!c.name) {
            EXPECT_EQ(account, nullptr) << c.uid;
            continue;
        }
        ASSERT_NE(account, nullptr) << c.uid;
        EXPECT_EQ(account->name, c.name);
        EXPECT_EQ(account->uniqueId, c.uid);
    }
    uint16_t index = 0;
    ASSERT_TRUE(accounts.indexOfUid(107, &index));
    EXPECT_EQ(index, 1u);
    ASSERT_TRUE(accounts.indexOfUid(105, &index));
    EXPECT_EQ(index, 0u);
}

TEST(PdbTables, LookupByUniqueIdTakesTheLowestIndex) {
    TempDir dir;
    testing_support::buildFixture(R"({"accounts": {"records": [
        {"uid": 5, "name": "first five"},
        {"uid": 3, "name": "three"},
        {"uid": 5, "name": "second five"},
        {"uid": 0, "name": "zero"},
        {"uid": 16777215, "name": "top"},
        {"uid": 3, "name": "second three"}]}})",
                                  dir.path());
    records::AccountsDB accounts;
    ASSERT_TRUE(accounts.open(dir.file("TallyVale-Accounts.pdb").c_str()));
    // The lookup compares the full 32-bit number. 0x01000005 has the same lower three bytes as 5,
    // so cutting it down to the 24 bits a file can store would wrongly find "first five".
    struct Case {
        uint32_t uid;
        const char* name;  // none: not found
    } cases[] = {{5, "first five"}, {3, "three"},  {0, "zero"},  {16777215, "top"},
                 {4, nullptr},      {0x01000005u, nullptr}, {0xFFFFFFFFu, nullptr}};
    for (const Case& c : cases) {
        const records::Account* account = accounts.accountByUid(c.uid);
        if (!c.name) {
            EXPECT_EQ(account, nullptr) << c.uid;
            continue;
        }
        ASSERT_NE(account, nullptr) << c.uid;
        EXPECT_EQ(account->name, c.name);
        EXPECT_EQ(account->uniqueId, c.uid);
    }
    // Fetch by index still reaches the later duplicates.
    ASSERT_NE(accounts.accountAt(2), nullptr);
    EXPECT_EQ(accounts.accountAt(2)->name, "second five");
    // The six records have the indexes 0 to 5, so the count itself is the first index that must
    // fail and count - 1 the last that must succeed.
    EXPECT_EQ(accounts.rawRecordAt(uint16_t(accounts.recordCount())), nullptr);
    ASSERT_NE(accounts.rawRecordAt(uint16_t(accounts.recordCount() - 1)), nullptr);
}

// The index answers every look-up with the lowest index, whatever the order
// of the look-ups: in record order (where it tries the record found last and
// the few after it first), with gaps, backwards, and at random. Each list of
// IDs is tried with every record added and with some records left out (as
// unreadable ones are): all ascending (the index stays two ordered arrays),
// ascending until late (it turns into a hash table part-way), and mixed with
// duplicates next to each other and far apart and IDs sharing a home slot.
TEST(PdbTables, UidIndexAgreesWithAScanInEveryLookupOrder) {
    // The seed is fixed, so each run uses the same lists and a failure can be repeated. The
    // generator relies on unsigned arithmetic wrapping at 32 bits, which the language defines.
    // Adding or removing a call to next changes all numbers drawn after it.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // Large enough for the ordered form; the short list is always hashed.
    const uint32_t n = 6000;
    std::vector<uint32_t> ascending, lateDisorder, mixed, shortAscending;
    for (uint32_t i = 0; i < n; ++i) {
        // Adding 0, 1 or 2 to multiples of 3 keeps the list strictly ascending with uneven gaps: i
        // = 1 gives 3 to 5 and i = 2 gives 6 to 8, so neighbours cannot meet.
        ascending.push_back(i * 3 + next() % 3);
        // The first 5900 IDs are the even numbers from 0 to 11798. The last 100 are drawn from the
        // same range, so they break the order and may repeat earlier IDs.
        lateDisorder.push_back(i < n - 100 ? i * 2 : next() % (2 * n));
        // Four kinds of ID are interleaved. The repeat case needs a value of its own, 7, for when
        // it comes first and there is no last element. The shifted case yields multiples of 262144
        // up to 63 << 18 = 16515072, which stays below the 24-bit limit.
        switch (next() % 4) {
            case 0: mixed.push_back(i); break;                                   // ascending
            case 1: mixed.push_back(mixed.empty() ? 7 : mixed.back()); break;    // repeat the last
            case 2: mixed.push_back(next() % 200); break;                        // far duplicates
            default: mixed.push_back((next() % 64) << 18); break;                // one home slot
        }
        if (i < 300) shortAscending.push_back(i * 5);
    }
    for (const std::vector<uint32_t>* uids : {&ascending, &lateDisorder, &mixed, &shortAscending}) {
        for (bool withHoles : {false, true}) {
            // The index is sized for the full list even when some records are then left out, just
            // as a table with unreadable records knows only its record count beforehand.
            records::UidIndex index(uint32_t(uids->size()));
            // The scan's answers: the lowest added index of each uid.
            std::unordered_map<uint32_t, uint16_t> lowest;
            for (uint32_t i = 0; i < uids->size(); ++i) {
                if (withHoles && next() % 7 == 0) continue;
                // Records are added in ascending index order, and that is what makes the first one
                // kept for an ID also the lowest. emplace in the next line follows the same rule,
                // since it leaves an existing key alone.
                index.addFirst((*uids)[i], uint16_t(i));
                lowest.emplace((*uids)[i], uint16_t(i));
            }
            // IDs of records that were left out stay among the lookups. They must be reported as
            // missing, unless another record with the same ID was added.
            std::vector<uint32_t> lookups(uids->begin(), uids->end());
            // Forward with gaps, as when transactions without splits are skipped.
            for (size_t stride = 2; stride <= 11; ++stride) {
                for (size_t i = 0; i < uids->size(); i += stride) lookups.push_back((*uids)[i]);
            }
            // The index is decremented inside the condition, so the body runs from size - 1 down
            // to 0 and the unsigned counter is not tested for being negative.
            for (size_t i = uids->size(); i-- > 0;) lookups.push_back((*uids)[i]);
            // The range reaches 23999, while the ascending list ends at 17999 at most, so many of
            // these lookups miss, some between stored IDs and some beyond the last.
            for (uint32_t i = 0; i < n; ++i) lookups.push_back(next() % (4 * n));
            // The borders of the ID range: 0xFFFFFF is the largest ID of 24 bits, 0x1000000 the
            // first that no record can have.
            for (uint32_t uid : {0u, 1u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu}) lookups.push_back(uid);
            // One index serves the whole sequence, so where a lookup starts can depend on the one
            // before it. Creating a new index per lookup would leave that untested.
            for (uint32_t uid : lookups) {
                uint16_t found = 0;
                auto expected = lowest.find(uid);
                ASSERT_EQ(index.find(uid, &found), expected != lowest.end()) << uid;
                if (expected != lowest.end()) {
                    ASSERT_EQ(found, expected->second) << uid;
                }
            }
        }
    }
}

TEST(PdbTables, AFailedFetchLeavesTheCurrentRecord) {
    TempDir dir;
    testing_support::buildFixture(R"({"accounts": {"records": [
        {"uid": 1, "name": "Cash"}, {"uid": 2, "name": "Bank"}, {"uid": 3, "raw": "00"}]}})",
                                  dir.path());
    records::AccountsDB accounts;
    ASSERT_TRUE(accounts.open(dir.file("TallyVale-Accounts.pdb").c_str()));
    const records::Account* first = accounts.accountAt(0);
    ASSERT_NE(first, nullptr);
    const records::Account* second = accounts.accountByUid(2);
    EXPECT_EQ(first, second);  // one current record per table
    EXPECT_EQ(second->name, "Bank");
    // The five fetches run in order while the list is built, before the first check. They cover an
    // index just past the end, the highest index, an unknown ID, and the one-byte record by index
    // and by ID. Any of them could spoil the current record, which is checked after the loop.
    for (const records::Account* failed : {accounts.accountAt(3), accounts.accountAt(65535), accounts.accountByUid(9),
                                  accounts.accountAt(2), accounts.accountByUid(3)}) {
        EXPECT_EQ(failed, nullptr);
    }
    EXPECT_EQ(second->name, "Bank");
    EXPECT_EQ(second->uniqueId, 2u);
    // The index is taken modulo 65536.
    ASSERT_NE(accounts.accountAt(0x10000), nullptr);
    // 65536 modulo 65536 is 0, so record 0 was fetched. The old pointer shows its name because the
    // fetch refilled the object it points to.
    EXPECT_EQ(second->name, "Cash");
}

TEST(PdbTables, AnUnscheduledFetchAfterAScheduledOneClearsTheRepeatBlock) {
    TempDir dir;
    testing_support::buildFixture(R"({"transactions": {"records": [
        {"uid": 1, "scheduled": true, "repeat": {"interval": 1, "numRepeats": 4}, "payee": "Rent", "note": "n"},
        {"uid": 2, "payee": "Shop"}]}})",
                                  dir.path());
    records::TransactionsDB transactions;
    ASSERT_TRUE(transactions.open(dir.file("TallyVale-Transactions.pdb").c_str()));
    const records::Transaction* t = transactions.transactionByUid(1);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->repeat.has_value());
    EXPECT_EQ(t->repeat->numRepeats, 4);
    // The same object is returned for both transactions, so whatever the second one lacks has to
    // be reset by the fetch. The repeat block and the note "n" of the first would otherwise still
    // be there.
    EXPECT_EQ(transactions.transactionByUid(2), t);
    EXPECT_FALSE(t->isScheduled);
    EXPECT_FALSE(t->repeat.has_value());
    EXPECT_EQ(t->payee, "Shop");
    EXPECT_EQ(t->note, "");
}

TEST(PdbTables, FetchesFromOneTableLeaveTheOthersAlone) {
    TempDir dir;
    testing_support::buildFixture(R"({
        "accounts": {"records": [{"uid": 1, "name": "Cash"}, {"uid": 2, "name": "Bank"}]},
        "splits": {"records": [{"uid": 1, "amount": 5}, {"uid": 2, "amount": 6}]}})",
                                  dir.path());
    records::AccountsDB accounts;
    records::SplitsDB splits;
    ASSERT_TRUE(accounts.open(dir.file("TallyVale-Accounts.pdb").c_str()));
    ASSERT_TRUE(splits.open(dir.file("TallyVale-Splits.pdb").c_str()));
    const records::Account* account = accounts.accountAt(1);
    const records::Split* split = splits.splitAt(0);
    // The returned pointer is not needed: the call moves the splits table on to its second record,
    // and split, taken before, now reads 6 instead of 5. The account fetched earlier must not
    // notice.
    splits.splitAt(1);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->name, "Bank");
    EXPECT_EQ(split->amount, 6);
}

TEST(PdbTables, OpeningASecondPathReplacesTheFirst) {
    TempDir one, two;
    testing_support::buildFixture(R"({"accounts": {"records": [{"uid": 1, "name": "One"}]}})", one.path());
    testing_support::buildFixture(R"({"accounts": {"records": [{"uid": 1, "name": "Two"}, {"uid": 2}]}})",
                                  two.path());
    records::AccountsDB accounts;
    ASSERT_TRUE(accounts.open(one.file("TallyVale-Accounts.pdb").c_str()));
    // This lookup by ID takes place before the second open, so anything the table keeps for
    // finding IDs is in use by then. It must be rebuilt for the new file, where ID 1 names another
    // record and ID 2 exists for the first time.
    ASSERT_NE(accounts.accountByUid(1), nullptr);
    ASSERT_TRUE(accounts.open(two.file("TallyVale-Accounts.pdb").c_str()));
    EXPECT_EQ(accounts.recordCount(), 2u);
    ASSERT_NE(accounts.accountByUid(2), nullptr);
    EXPECT_EQ(accounts.accountByUid(1)->name, "Two");
    // A failed open does not fall back to the database that was open before: the table ends up
    // closed with a count of 0.
    EXPECT_FALSE(accounts.open(one.file("gone.pdb").c_str()));
    EXPECT_FALSE(accounts.isOpen());
    EXPECT_EQ(accounts.recordCount(), 0u);
}

// ---- removal in memory -------------------------------------------------------

TEST(PdbTables, RemovalShiftsTheRecordsBehind) {
    TempDir dir;
    testing_support::buildFixture(R"({"splits": {"records": [
        {"uid": 1, "amount": 10}, {"uid": 2, "amount": 20}, {"uid": 3, "amount": 30},
        {"uid": 4, "amount": 40}, {"uid": 5, "amount": 50}, {"uid": 6, "amount": 60}]}})",
                                  dir.path());
    records::SplitsDB splits;
    ASSERT_TRUE(splits.open(dir.file("TallyVale-Splits.pdb").c_str()));
    // Reads the whole table back after each removal. A record that cannot be fetched would appear
    // as -1, which no amount in the fixture has, so it cannot be mistaken for real data.
    auto amounts = [&] {
        // Asking ahead for any index, past the last included, reads nothing
        // outside the entries (the sanitizer build checks) and changes nothing.
        for (uint32_t i = 0; i < splits.recordCount() + 2; ++i) {
            splits.database()->prefetchEntry(uint16_t(i));
            splits.database()->prefetchRecord(uint16_t(i));
        }
        std::vector<int32_t> seen;
        for (uint32_t i = 0; i < splits.recordCount(); ++i) {
            const records::Split* split = splits.splitAt(i);
            seen.push_back(split ? split->amount : -1);
        }
        return seen;
    };
    ASSERT_TRUE(splits.removeRecordAt(3));
    EXPECT_EQ(splits.recordCount(), 5u);
    EXPECT_EQ(amounts(), (std::vector<int32_t>{10, 20, 30, 50, 60}));
    // The same index names another record now: after 40 was removed, 50 moved up from 4 to 3. Code
    // that removes while walking forward must stay at the index after a removal, or it skips a
    // record.
    ASSERT_TRUE(splits.removeRecordAt(3));
    EXPECT_EQ(amounts(), (std::vector<int32_t>{10, 20, 30, 60}));
    ASSERT_TRUE(splits.removeRecordAt(0));
    EXPECT_EQ(amounts(), (std::vector<int32_t>{20, 30, 60}));
    ASSERT_TRUE(splits.removeRecordAt(2));
    EXPECT_EQ(amounts(), (std::vector<int32_t>{20, 30}));
    // Two records are left, so index 2 is just past the end. Neither a fetch nor a removal may
    // reach the stale entry that the shifting can leave there.
    EXPECT_EQ(splits.splitAt(2), nullptr);
    EXPECT_FALSE(splits.removeRecordAt(2));
    EXPECT_EQ(splits.recordCount(), 2u);
    // The lookup by unique ID follows the new indexes.
    ASSERT_NE(splitByUid(splits, 3), nullptr);
    // The split with ID 3 began at index 2 and is now at 1, after the record in front of it was
    // removed. ID 4 belonged to the first record removed and must be gone from the lookup as well.
    EXPECT_EQ(splitByUid(splits, 3)->amount, 30);
    EXPECT_EQ(splitByUid(splits, 4), nullptr);
    ASSERT_TRUE(splits.removeRecordAt(0));
    ASSERT_TRUE(splits.removeRecordAt(0));
    EXPECT_EQ(splits.recordCount(), 0u);
    // Removing from an emptied table is refused and returns false. The modified mark set by the
    // earlier removals stays on.
    EXPECT_FALSE(splits.removeRecordAt(0));
    EXPECT_TRUE(splits.database()->modified());
}

TEST(PdbTables, ARecordThatCannotBeFetchedCannotBeRemoved) {
    TempDir dir;
    testing_support::buildFixture(
        std::string(R"({"splits": )") + withDamage(kFourSplits, R"({"recordOffsets": {"1": 99999}})") + "}",
        dir.path());
    records::SplitsDB splits;
    ASSERT_TRUE(splits.open(dir.file("TallyVale-Splits.pdb").c_str()));
    // The refusal must leave no trace: the count stays at 4 and the database does not count as
    // modified. The prefetch of the same index is a mere hint and must not change this either.
    EXPECT_FALSE(splits.removeRecordAt(1));
    splits.database()->prefetchRecord(1);
    EXPECT_EQ(splits.recordCount(), 4u);
    EXPECT_FALSE(splits.database()->modified());
    // Removing a readable record works although an unreadable one follows it. What remains is the
    // unreadable entry at 0, then 300 and 400, so the damage moves along with its entry and
    // spreads to no other record.
    ASSERT_TRUE(splits.removeRecordAt(0));
    EXPECT_EQ(splits.splitAt(0), nullptr);  // the unreadable one moved up
    ASSERT_NE(splits.splitAt(1), nullptr);
    EXPECT_EQ(splits.splitAt(1)->amount, 300);
}

}  // namespace
