// --help and --version of the built tool, end to end: the text, exit status 0,
// and a run that stops there, with no echo, no database opened and no file
// written or changed.
#include <sys/stat.h>
#include <fcntl.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "test_support.h"

namespace {

using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::runTool;

// The order matters: listDirectory's result is compared with this list as a whole, so one extra
// file, such as an out.csv, fails the check just as a missing one does.
const std::vector<std::string> kThreeFiles = {"TallyVale-Accounts.pdb", "TallyVale-Splits.pdb",
                                              "TallyVale-Transactions.pdb"};

// One split whose transaction is missing, so a repair would change the file.
const char kFixture[] = R"({
  "accounts": {"records": [{"uid": 1, "name": "Cash"}]},
  "transactions": {"records": [{"uid": 10, "numSplits": 1, "date": "2005-03-07", "payee": "Shop"}]},
  "splits": {"records": [{"uid": 1, "transaction": 10, "account": 1, "amount": 5},
                         {"uid": 2, "transaction": 99, "account": 1, "amount": 7}]}})";

std::string usageText() {
    // The expected text comes from the same Settings code the tool is built from, so a reworded
    // usage text needs no change here. What the test pins is that the tool prints all of it and
    // nothing else.
    FILE* stream = std::tmpfile();
    app::Settings settings(stream);
    settings.printUsage();
    std::string text = testing_support::drainStream(stream);
    std::fclose(stream);
    return text;
}

time_t modificationTime(const std::string& path) {
    // The result is in whole seconds, which is enough to tell the old stamp set by the test from a
    // write made during the run.
    struct stat info;
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mtime;
}

TEST(HelpAndVersion, StopTheRunBeforeAnyDatabaseIsOpened) {
    TempDir dir;
    testing_support::buildFixture(kFixture, dir.path());
    for (const std::string& name : kThreeFiles) {
        // Both times, access and modification, go far into the past. A run that rewrote a file
        // with the very same bytes would pass the content check but would move its time away from
        // 1000000000.
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
    }
    const std::string splitsBefore = readFile(dir.file("TallyVale-Splits.pdb"));
    const std::string usage = usageText();
    const std::string version = "tallyvale2csv 0.6\n";
    // Options before and after the deciding word must have no effect: "-o out.csv" creates no
    // file, and "elsewhere" is a directory the test never makes. An unknown option does not end
    // the run, so "-x --version" prints the complaint, the usage text and then the version.
    const struct {
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {{"--help"}, usage},
        {{"--version"}, version},
        {{"-c", "--help"}, usage},
        {{"-c", "-o", "out.csv", "-q", "--version"}, version},
        {{"-d", "elsewhere", "--version", "-c"}, version},
        {{"-x", "--version"}, "Unknown argument type-x\n" + usage + version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.back());
        RunResult run = runTool(c.words, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(listDirectory(dir.path()), kThreeFiles);
        EXPECT_EQ(readFile(dir.file("TallyVale-Splits.pdb")), splitsBefore);
        for (const std::string& name : kThreeFiles) EXPECT_EQ(modificationTime(dir.file(name)), 1000000000);
    }
}

// A word an option takes is not examined: "-o --help" names the output.
TEST(HelpAndVersion, AsTheWordOfAnOptionTheyAreNames) {
    TempDir dir;
    testing_support::buildFixture(kFixture, dir.path());
    // The option takes the next word whatever it looks like, so this is a full conversion with the
    // default directory and its echo, not a help run.
    RunResult run = runTool({"-o", "--help"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, testing_support::echo("./TallyVale-Accounts.pdb", "./TallyVale-Splits.pdb",
                                             "./TallyVale-Transactions.pdb", "--help", '\t') +
                           "Nice output\nWe succeeded in parsing the files.  YIPEEE!!!\n");
    // The second split names transaction 99, which is missing, so its row keeps the account and
    // the amount 7 while date, payee, number and note stay empty.
    EXPECT_EQ(readFile(dir.file("--help")),
              "Date\tAccount Name\tTransaction Payee\tAmount\tNumber\tNote\n"
              "2005-03-07\tCash\tShop\t5\t\t\n"
              "\tCash\t\t7\t\t\n");
}

}  // namespace
