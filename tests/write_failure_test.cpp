// Every writer that cannot put its bytes on disk says so, naming the file, and
// fails the run: a full disk is never reported as success.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using testing_support::buildFixture;
using testing_support::fileExists;
using testing_support::runTool;
using testing_support::TempDir;

const char* const kFixture = R"({
  "accounts": {"records": [{"uid": 1, "name": "Cash"}, {"uid": 2, "name": "Bank"}]},
  "transactions": {"records": [{"uid": 10, "numSplits": 1, "date": "2005-03-07", "payee": "Shop"}]},
  "splits": {"records": [{"uid": 1, "transaction": 10, "account": 1, "amount": -1250}]}})";

const std::string kFull = "Cannot write /dev/full: No space left on device\n";

TEST(WriteFailure, EveryMainWriterReportsAFullDisk) {
    if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    const std::vector<std::vector<std::string>> runs = {
        {"-o", "/dev/full"}, {"-v", "-o", "/dev/full"}, {"-A", "-o", "/dev/full"},
        {"-T", "-o", "/dev/full"}, {"-G", "-o", "/dev/full"}, {"-L", "-o", "/dev/full"}, {"-B", "-o", "/dev/full"},
    };
    for (const auto& words : runs) {
        SCOPED_TRACE(words[0]);
        TempDir dir;
        buildFixture(kFixture, dir.path());
        // The output is named before -d, so it stays /dev/full.
        std::vector<std::string> args = words;
        args.insert(args.end(), {"-d", dir.path()});
        const auto run = runTool(args, dir.path());
        EXPECT_EQ(run.err, kFull);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("We failed to parse the files.  DARN IT :(\n"), std::string::npos);
    }
}

// One QIF file that cannot be written fails the export; the other accounts'
// files are still written.
TEST(WriteFailure, QifExportReportsTheFileThatFailed) {
    if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    TempDir dir;
    buildFixture(kFixture, dir.path());
    ASSERT_EQ(::symlink("/dev/full", dir.file("Cash.qif").c_str()), 0);
    const auto run = runTool({"-d", dir.path(), "-q"}, dir.path());
    EXPECT_EQ(run.err, "Cannot write " + dir.file("Cash.qif") + ": No space left on device\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fileExists(dir.file("Bank.qif")));
}

}  // namespace
