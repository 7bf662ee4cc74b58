// Tests of tallyvale-dump: which dump each file gets (option, file name or
// the header alone), several files in one run, and files that do not open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "diag/table_dump.h"
#include "records/tables.h"
#include "test_support.h"

namespace {

using nlohmann::json;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::runProgram;

// Expected after the header dump both when --kind=header asks for it and when the name settles
// nothing. Outputs are compared byte for byte, so the leading newline counts.
const char kNote[] =
    "\n(Records not shown: the name does not say whether this is the accounts, splits or transactions "
    "database; give -a, -s or -t.)\n";

// Each test gets its own directory with three one-record databases and renamed copies. The
// expected texts come from the same dump functions, called in-process, so the tests pin down which
// dump is chosen and what surrounds it, not the wording of the dump itself.
class DumpTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The records refer to one another: split 2 belongs to transaction 3 and account 1.
        json desc = {
            {"accounts", {{"records", {{{"uid", 1}, {"name", "Cash"}, {"balance", 1250}}}}}},
            {"splits", {{"records", {{{"uid", 2}, {"transaction", 3}, {"account", 1}, {"amount", -1250}}}}}},
            {"transactions", {{"records", {{{"uid", 3}, {"numSplits", 1}, {"date", "2005-03-07"}, {"payee", "Shop"}}}}}}};
        testing_support::buildFixture(desc.dump(), dir.path());
        for (const char* name : {"TallyVale-Accounts.pdb", "TallyVale-Splits.pdb", "TallyVale-Transactions.pdb"}) {
            std::filesystem::copy_file(dir.file(name), dir.file(std::string("copy-of-") + name));
        }
        // Valid databases whose names do not tell the table, so only an option can select a full
        // dump. The third copy has its table word in lower case, mid-name, with an upper-case
        // extension, and must still be recognised.
        std::filesystem::copy_file(dir.file("TallyVale-Splits.pdb"), dir.file("odd.pdb"));
        std::filesystem::copy_file(dir.file("TallyVale-Transactions.pdb"), dir.file("t.pdb"));
        std::filesystem::copy_file(dir.file("TallyVale-Splits.pdb"), dir.file("old_splits_backup.PDB"));
    }

    // Runs in the fixture's directory, so bare file names resolve there and come back unchanged in
    // the output.
    RunResult dump(const std::vector<std::string>& args) { return runProgram(TALLYVALE_DUMP, args, dir.path()); }

    // What the tables themselves make of a file.
    template <typename Table>
    std::string expected(const std::string& name) {
        // Table, not the file, decides the dump: expected<AccountsDB>("TallyVale-Splits.pdb")
        // reads a splits file as accounts, which is what -a must print.
        Table table;
        diag::TextReport report;
        // A fatal ASSERT_TRUE cannot be used in a function that returns a value, so a failed open
        // is recorded and the function goes on.
        EXPECT_TRUE(table.open(dir.file(name).c_str()));
        const char* text = diag::dumpTable(table, report);
        // Copied into a string before table and report are destroyed; a null result becomes an
        // empty text, since std::string must not be built from a null pointer.
        return text ? text : "";
    }
    std::string headerOnly(const std::string& name) {
        records::PdbTable table;
        diag::TextReport report;
        EXPECT_TRUE(table.open(dir.file(name).c_str()));
        const char* text = diag::dumpHeader(table, report);
        return std::string(text ? text : "") + kNote;
    }

    TempDir dir;
    // The child inherits the zone, so its calendar texts match ours.
    testing_support::ScopedUtcZone utc;
};

TEST_F(DumpTool, ChoosesTheDumpByOptionOrName) {
    const struct {
        std::vector<std::string> args;
        std::string file;  // the last argument, shown in the file line
        std::string dumpText;
    } cases[] = {
        {{"TallyVale-Accounts.pdb"}, "TallyVale-Accounts.pdb", expected<records::AccountsDB>("TallyVale-Accounts.pdb")},
        {{"copy-of-TallyVale-Splits.pdb"}, "copy-of-TallyVale-Splits.pdb", expected<records::SplitsDB>("TallyVale-Splits.pdb")},
        {{"TallyVale-Transactions.pdb"}, "TallyVale-Transactions.pdb",
         expected<records::TransactionsDB>("TallyVale-Transactions.pdb")},
        {{"old_splits_backup.PDB"}, "old_splits_backup.PDB", expected<records::SplitsDB>("TallyVale-Splits.pdb")},
        {{"-t", "t.pdb"}, "t.pdb", expected<records::TransactionsDB>("t.pdb")},
        {{"--kind=transactions", "t.pdb"}, "t.pdb", expected<records::TransactionsDB>("t.pdb")},
        {{"-s", "odd.pdb"}, "odd.pdb", expected<records::SplitsDB>("odd.pdb")},
        // The option wins over the name.
        {{"-a", "TallyVale-Splits.pdb"}, "TallyVale-Splits.pdb", expected<records::AccountsDB>("TallyVale-Splits.pdb")},
        {{"--kind=header", "TallyVale-Splits.pdb"}, "TallyVale-Splits.pdb", headerOnly("TallyVale-Splits.pdb")},
        // A name that says nothing: the header and the note.
        {{"odd.pdb"}, "odd.pdb", headerOnly("odd.pdb")},
        {{"t.pdb"}, "t.pdb", headerOnly("t.pdb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        RunResult run = dump(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // Even a single file gets its heading, with no blank line before it.
        EXPECT_EQ(run.out, "==> " + c.file + " <==\n" + c.dumpText);
    }
}

TEST_F(DumpTool, SeveralFilesWithOneThatDoesNotOpen) {
    // This file exists but its 20 bytes cannot hold the 78-byte header, so it fails for another
    // reason than the missing one.
    testing_support::writeFile(dir.file("short-Splits.pdb"), std::string(20, 'x'));
    // An option holds for the files after it until the next one: -a covers only the accounts file,
    // and the last --kind=auto returns t.pdb to choice by name, hence header and note.
    RunResult run = dump({"TallyVale-Splits.pdb", "missing.pdb", "short-Splits.pdb", "--kind=auto", "-a",
                          "TallyVale-Accounts.pdb", "--kind=auto", "t.pdb"});
    // One failure is enough for status 1, yet the files after it are still dumped.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "tallyvale-dump: cannot open missing.pdb: No such file or directory\n"
              "tallyvale-dump: cannot open short-Splits.pdb: not a Palm database: 20 bytes, shorter than its "
              "78-byte header\n");
    // A file that fails keeps its heading with nothing below it, and a blank line precedes every
    // heading but the first.
    EXPECT_EQ(run.out, "==> TallyVale-Splits.pdb <==\n" + expected<records::SplitsDB>("TallyVale-Splits.pdb") +
                           "\n==> missing.pdb <==\n"
                           "\n==> short-Splits.pdb <==\n"
                           "\n==> TallyVale-Accounts.pdb <==\n" + expected<records::AccountsDB>("TallyVale-Accounts.pdb") +
                           "\n==> t.pdb <==\n" + headerOnly("t.pdb"));
}

TEST_F(DumpTool, UsageAndBadOptions) {
    RunResult none = dump({});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    // rfind from position 0 can match only at the start, so this tests a prefix. The whole text in
    // none.err then serves as the reference for the checks below.
    EXPECT_EQ(none.err.rfind("usage: tallyvale-dump [-a | -s | -t | --kind=KIND] FILE...\n", 0), 0u);

    RunResult help = dump({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, none.err);

    RunResult bad = dump({"-x", "TallyVale-Splits.pdb"});
    EXPECT_EQ(bad.status, 2);
    // The bad option stops the run before the valid file beside it is dumped.
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "tallyvale-dump: unknown option '-x'\n" + none.err);

    // --help and --version act before any file is opened, wherever they stand
    // among the options; after "--" they are file names.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } stops[] = {
        {{"--help"}, none.err},
        {{"missing.pdb", "--help", "TallyVale-Splits.pdb"}, none.err},
        {{"--version"}, "tallyvale-dump 0.6\n"},
        {{"TallyVale-Splits.pdb", "missing.pdb", "--version"}, "tallyvale-dump 0.6\n"},
        {{"-x", "--version", "--help"}, "tallyvale-dump 0.6\n"},
    };
    // In the last row -x goes unreported and --version wins over the later --help; missing.pdb in
    // other rows causes no error either.
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.args.back());
        RunResult run = dump(stop.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, stop.out);
        EXPECT_EQ(run.err, "");
    }
    // The newline and indent require an entry of its own in the option list, not a mere mention.
    EXPECT_NE(help.out.find("\n  --version "), std::string::npos);
    RunResult asFile = dump({"--", "--version"});
    EXPECT_EQ(asFile.status, 1);
    EXPECT_EQ(asFile.out, "==> --version <==\n");
    EXPECT_EQ(asFile.err, "tallyvale-dump: cannot open --version: No such file or directory\n");

    // After "--" a name that starts with a hyphen is a file.
    std::filesystem::copy_file(dir.file("TallyVale-Splits.pdb"), dir.file("-Splits.pdb"));
    // The name still selects the splits dump after "--".
    RunResult dashed = dump({"--", "-Splits.pdb"});
    EXPECT_EQ(dashed.status, 0);
    EXPECT_EQ(dashed.out, "==> -Splits.pdb <==\n" + expected<records::SplitsDB>("-Splits.pdb"));
}

}  // namespace
