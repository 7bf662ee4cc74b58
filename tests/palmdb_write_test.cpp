// Tests of writing a database back: the layout of what remains after removals
// (compared with the builder's bytes for the same records) and the safe file
// replacement with its system-call seam.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pdb_builder.h"
#include "palmdb/database.h"
#include "test_support.h"

namespace {

using nlohmann::json;
using testing_support::TempDir;
using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::writeFile;

// Each test builds a database file from a JSON description, opens it read-write through
// palmdb::Database, and in all but one case removes records before checking what serialize() or
// save() produces. The reference is mostly the builder itself: the output after removals must
// equal the bytes it makes for a description holding just the surviving records. That works
// because richSplits derives a record's content from its number, not from its position. The
// fallback test also swaps entries of the process-wide platform::fileOps() table, so it has to put
// the system's table back before other tests run.
std::string built(const json& db) {
    std::vector<unsigned char> bytes;
    std::string error;
    EXPECT_TRUE(tvbuild::buildDatabase(db, "splits", &bytes, &error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

std::string serialized(const palmdb::Database* db) {
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns void and cannot stand in
    // a function that returns a string.
    EXPECT_TRUE(db->serialize(&bytes));
    return std::string(bytes.begin(), bytes.end());
}

// Removes the record at index through the database's own call.
void removeAt(palmdb::Database* db, uint16_t index) { ASSERT_TRUE(db->removeRecord(index)); }

// A splits database with both info blocks, odd header values, and records
// with flag and category bits in their attributes.
json richSplits(const std::vector<int>& keep) {
    json records = json::array();
    // Values depend on i alone, so a record keeps its identity when others go. Record 2 has unique
    // ID 0x20007, attributes 0x6E, transaction 1002 and amount -250 in both {0, 1, 2} and {2}.
    for (int i : keep) {
        records.push_back({{"uid", 0x10000 * i + 7},
                           {"attributes", (i * 0x37) & 0xFF},
                           {"transaction", 1000 + i},
                           {"account", 3},
                           {"amount", -125 * i},
                           {"line", i}});
    }
    // The two dates differ by one, so exchanging them would change the bytes. Both exceed the
    // signed 32-bit range, hence the u suffix.
    return {{"header",
             {{"name", "Odd Name"},
              {"attributes", 0x8009},
              {"version", 3},
              {"creationDate", 3187296001u},
              {"modificationDate", 3187296002u},
              {"lastBackupDate", 1100000000},
              {"modificationNumber", 77},
              {"type", "SPLT"},
              {"creator", "TVal"},
              {"uniqueIDSeed", 0x123456},
              {"nextRecordListID", 0},
              {"appInfo", "000102030405060708"},
              {"sortInfo", "f0f1f2"}}},
            {"records", records}};
}

class DatabaseWrite : public ::testing::Test {
protected:
    // Pass another name to open a second database while the first is in use; the same name
    // overwrites the file.
    std::unique_ptr<palmdb::Database> openBytes(const std::string& bytes, const std::string& name = "db.pdb") {
        std::string path = dir.file(name);
        writeFile(path, bytes);
        auto db = palmdb::Database::open(path.c_str(), palmdb::OpenMode::ReadWrite);
        EXPECT_NE(db, nullptr);
        return db;
    }
    TempDir dir;
};

TEST_F(DatabaseWrite, UnchangedDatabaseSerializesToItsOwnBytes) {
    std::string original = built(richSplits({0, 1, 2, 3}));
    auto db = openBytes(original);
    EXPECT_EQ(serialized(db.get()), original);
}

// After removals the file is what the builder makes of the remaining records:
// same header bytes, info blocks, attributes, unique IDs and record bytes.
TEST_F(DatabaseWrite, RemovalsGiveTheLayoutOfTheRemainingRecords) {
    // Indexes shift down after each removal. For {3, 0, 1}: dropping index 3 leaves 0, 1, 2, 4;
    // dropping index 0 leaves 1, 2, 4; dropping index 1 leaves 1, 4.
    const struct {
        std::vector<uint16_t> removeAt;  // indexes at the time of each removal
        std::vector<int> remaining;
    } cases[] = {
        {{0}, {1, 2, 3, 4}},
        {{2}, {0, 1, 3, 4}},
        {{4}, {0, 1, 2, 3}},
        {{1, 1, 1}, {0, 4}},
        {{3, 0, 1}, {1, 4}},
        {{0, 0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        auto db = openBytes(built(richSplits({0, 1, 2, 3, 4})));
        for (uint16_t index : c.removeAt) removeAt(db.get(), index);
        EXPECT_TRUE(db->modified());
        EXPECT_EQ(serialized(db.get()), built(richSplits(c.remaining))) << "remaining " << c.remaining.size();
    }
}

TEST_F(DatabaseWrite, UnreadableRecordStaysAsAnEmptyRecordWithItsEntry) {
    json desc = richSplits({0, 1, 2, 3});
    // Points the entry of record 2 far beyond the end of this small file, which makes its data
    // unreachable while its entry stays intact.
    desc["damage"] = {{"recordOffsets", {{"2", 999999}}}};
    auto db = openBytes(built(desc));
    ASSERT_EQ(db->record(2), nullptr);
    // Moves the damaged record from index 2 to index 1, where the checks below look for it.
    removeAt(db.get(), 0);

    auto reread = openBytes(serialized(db.get()), "reread.pdb");
    ASSERT_EQ(reread->recordCount(), 3u);
    // Entries of the original records 1, 2 and 3, attributes included: 3 * 0x37 is 0xA5.
    const uint32_t uids[] = {0x10007, 0x20007, 0x30007};
    const uint8_t attributes[] = {0x37, 0x6E, 0xA5};
    for (uint16_t i = 0; i < 3; ++i) {
        const palmdb::RecordEntry& entry = reread->entry(i);
        EXPECT_EQ(entry.uniqueId, uids[i]) << i;
        EXPECT_EQ(entry.attributes, attributes[i]) << i;
    }
    // The record that could not be read holds no bytes; its neighbours keep theirs.
    EXPECT_EQ(reread->entry(1).length, 0u);
    const palmdb::RecordDescriptor* last = reread->record(2);
    ASSERT_NE(last, nullptr);
    std::string lastBytes(reinterpret_cast<const char*>(last->data), last->length);
    EXPECT_EQ(lastBytes, std::string("\x00\x00\x03\xEB\x00\x00\x00\x03\xFF\xFF\xFE\x89\x03\x00", 14));
}

TEST_F(DatabaseWrite, MissingPadBytesAreWrittenAsZeros) {
    json desc = richSplits({0, 1, 2});
    desc["damage"] = {{"omitPad", true}};
    auto db = openBytes(built(desc));
    removeAt(db.get(), 1);
    // The expected bytes come from an undamaged description, so the pad absent from the input must
    // be present in the output.
    EXPECT_EQ(serialized(db.get()), built(richSplits({0, 2})));
}

TEST_F(DatabaseWrite, SaveReplacesTheFileKeepingPermissionsAndLinks) {
    std::string path = dir.file("real.pdb");
    writeFile(path, built(richSplits({0, 1, 2})));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::string link = dir.file("link.pdb");
    // The relative target is resolved from the link's own directory, so it names the file beside
    // it.
    ASSERT_EQ(::symlink("real.pdb", link.c_str()), 0);

    // Opened through the link, so save() has to replace the target and not the link.
    auto db = palmdb::Database::open(link.c_str(), palmdb::OpenMode::ReadWrite);
    ASSERT_NE(db, nullptr);
    removeAt(db.get(), 0);
    std::string message;
    ASSERT_TRUE(db->save(&message)) << message;
    EXPECT_FALSE(db->modified());

    EXPECT_EQ(readFile(path), built(richSplits({1, 2})));
    struct stat info;
    // lstat does not follow links, so these checks tell the file and the link apart.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // An exact listing also proves that no temporary file is left behind. The comparison depends
    // on the names coming in this order.
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"link.pdb", "real.pdb"}));
}

// ---- The seam ----

// Replaces one operation of the seam for the lifetime of the object.
struct SeamGuard {
    SeamGuard() = default;
    // Restoring in the destructor also covers a fatal assertion that leaves the test early. The
    // constructor changes nothing; the test installs its own table.
    ~SeamGuard() { platform::fileOps() = platform::systemFileOps(); }
};

int refuseUnnamedOpen(const char* path, int flags, unsigned mode) {
    // On Linux O_TMPFILE includes the O_DIRECTORY bit. Masking it out keeps an ordinary open of a
    // directory from being refused too.
    if (flags & (O_TMPFILE & ~O_DIRECTORY)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // Goes to the system table directly; calling through fileOps() would come back to this
    // function without end.
    return platform::systemFileOps().open(path, flags, mode);
}

int refuseLink(int, const char*) {
    errno = ENOENT;  // no /proc
    return -1;
}

// Systems without unnamed temporary files, or without a way to name one, get a
// named temporary file instead; the result is the same.
TEST_F(DatabaseWrite, FallsBackToANamedTemporaryFile) {
    // The two cases fail at different steps: the first when opening the unnamed file, the second
    // when giving it a name. Each table is a full copy of the system's with one entry replaced.
    const struct {
        const char* what;
        platform::FileOps ops;
    } cases[] = {
        {"no O_TMPFILE", [] {
             platform::FileOps ops = platform::systemFileOps();
             ops.open = refuseUnnamedOpen;
             return ops;
         }()},
        {"no linking", [] {
             platform::FileOps ops = platform::systemFileOps();
             ops.linkFd = refuseLink;
             return ops;
         }()},
    };
    for (const auto& c : cases) {
        SeamGuard guard;
        std::string path = dir.file("fallback.pdb");
        writeFile(path, built(richSplits({0, 1, 2})));
        auto db = palmdb::Database::open(path.c_str(), palmdb::OpenMode::ReadWrite);
        ASSERT_NE(db, nullptr);
        removeAt(db.get(), 2);
        // Installed only after opening and removing, so that the replaced operation affects save()
        // alone.
        platform::fileOps() = c.ops;
        std::string message;
        EXPECT_TRUE(db->save(&message)) << c.what << ": " << message;
        EXPECT_EQ(readFile(path), built(richSplits({0, 1}))) << c.what;
        EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"fallback.pdb"}) << c.what;
    }
}

TEST_F(DatabaseWrite, MissingFileIsReportedAndNothingIsCreated) {
    std::string path = dir.file("gone.pdb");
    writeFile(path, built(richSplits({0, 1})));
    auto db = palmdb::Database::open(path.c_str(), palmdb::OpenMode::ReadWrite);
    ASSERT_NE(db, nullptr);
    // The open database still accepts a removal after its file is gone; the failure appears only
    // in save().
    ASSERT_EQ(::unlink(path.c_str()), 0);
    removeAt(db.get(), 0);
    std::string message;
    EXPECT_FALSE(db->save(&message));
    EXPECT_EQ(message, "Cannot save " + path + ": No such file or directory; the file is unchanged");
    // A failed save must neither recreate the file under its old name nor leave a temporary one.
    EXPECT_TRUE(listDirectory(dir.path()).empty());
}

}  // namespace
