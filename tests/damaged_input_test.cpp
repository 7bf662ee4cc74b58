// A damaged database is named on standard error at the end of the run: how
// many of its records cannot be read. The counts are checked against the
// verbose listing of the same run, which marks every record it cannot read
// with a line of its own, and against the record count in the file's header.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace testing_support;

const std::vector<std::string> kDatabases = {"TallyVale-Accounts.pdb", "TallyVale-Splits.pdb",
                                             "TallyVale-Transactions.pdb"};
const std::vector<std::string> kSections = {"Account Listing", "Splits Listing", "Transactions Listing"};
constexpr size_t kHeaderSize = 78;

// The record count of a database's header (big-endian, at byte 76).
unsigned headerCount(const std::string& bytes) {
    return bytes.size() < kHeaderSize ? 0
                                      : (unsigned(static_cast<unsigned char>(bytes[76])) << 8) |
                                            static_cast<unsigned char>(bytes[77]);
}

// The "Unable to open record" lines of each section of a verbose listing.
std::vector<unsigned> markedPerSection(const std::string& listing) {
    std::vector<unsigned> marked(kSections.size(), 0);
    size_t section = 0;
    bool inSection = false;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        for (size_t s = 0; s < kSections.size(); ++s) {
            if (line.find(kSections[s]) != std::string::npos && line.find("*********") == 0) {
                section = s;
                inSection = true;
            }
        }
        if (inSection && line == "Unable to open record") ++marked[section];
    }
    return marked;
}

struct Damage {
    const char* name;
    // The damaged file's bytes from the sample's.
    std::string (*apply)(const std::string& sample);
};

std::string cutAt1000(const std::string& sample) { return sample.substr(0, 1000); }

// Header and record list kept, no record bytes at all.
std::string cutAfterTheRecordList(const std::string& sample) {
    return sample.substr(0, kHeaderSize + size_t(headerCount(sample)) * 8 + 2);
}

// The header kept, every byte after it random (the same bytes every run).
std::string randomAfterTheHeader(const std::string& sample) {
    std::mt19937 random(20050307);
    std::string bytes = sample;
    for (size_t i = kHeaderSize; i < bytes.size(); ++i) bytes[i] = char(random() & 0xFF);
    return bytes;
}

TEST(DamagedInput, EachDamagedDatabaseIsNamedWithItsCounts) {
    const Damage damages[] = {
        {"cut at 1000 bytes", cutAt1000},
        {"cut after the record list", cutAfterTheRecordList},
        {"random bytes after the header", randomAfterTheHeader},
    };
    const std::string samples = sourceDir() + "/samples/";
    for (size_t damaged = 0; damaged < kDatabases.size(); ++damaged) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(kDatabases[damaged] + ", " + damage.name);
            TempDir dir;
            for (const std::string& name : kDatabases) std::filesystem::copy_file(samples + name, dir.file(name));
            const std::string bytes = damage.apply(readFile(samples + kDatabases[damaged]));
            writeFile(dir.file(kDatabases[damaged]), bytes);

            const RunResult run = runTool({"-d", "./", "-v", "-o", "all.txt"}, dir.path());
            // The readable data is the user's: the run succeeds.
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            const std::vector<unsigned> marked = markedPerSection(readFile(dir.file("all.txt")));
            std::string expected;
            for (size_t i = 0; i < kDatabases.size(); ++i) {
                if (i != damaged) {
                    EXPECT_EQ(marked[i], 0u) << kSections[i];
                    continue;
                }
                EXPECT_GT(marked[i], 0u);
                expected += unreadableLine("./" + kDatabases[i], marked[i], headerCount(bytes));
            }
            EXPECT_EQ(run.err, expected);
        }
    }
}

// The splits database of the sample cut at 1000 bytes: 54 of its 76 splits
// cannot be read, and the listing marks those 54. The line comes once, after
// every output (here the listing and the QIF files).
TEST(DamagedInput, CutSplitsDatabaseWithSeveralOutputs) {
    TempDir dir;
    const std::string samples = sourceDir() + "/samples/";
    for (const std::string& name : kDatabases) std::filesystem::copy_file(samples + name, dir.file(name));
    writeFile(dir.file("TallyVale-Splits.pdb"), readFile(samples + "TallyVale-Splits.pdb").substr(0, 1000));
    const RunResult run = runTool({"-d", "./", "-o", "splits.csv", "-q"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, unreadableLine("./TallyVale-Splits.pdb", 54, 76));
    const std::string listing = readFile(dir.file("splits.csv"));
    size_t marked = 0;
    for (size_t at = listing.find("Unable to read split "); at != std::string::npos;
         at = listing.find("Unable to read split ", at + 1)) {
        ++marked;
    }
    EXPECT_EQ(marked, 54u);
}

}  // namespace
