// The bundled sample databases: they are what the builder makes of their
// description, and the tool lists them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdb_builder.h"
#include "test_support.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;

const std::vector<std::string> kDatabases = {"TallyVale-Accounts.pdb", "TallyVale-Splits.pdb",
                                             "TallyVale-Transactions.pdb"};

std::string samplesDir() { return testing_support::sourceDir() + "/samples"; }

TEST(Samples, CommittedDatabasesAreBuiltFromTheDescription) {
    TempDir built;
    std::string error;
    ASSERT_TRUE(tvbuild::buildAllFromText(readFile(samplesDir() + "/household.json"), built.path(), &error)) << error;
    EXPECT_EQ(testing_support::listDirectory(built.path()), kDatabases);
    for (const std::string& name : kDatabases) {
        const std::string committed = readFile(samplesDir() + "/" + name);
        EXPECT_FALSE(committed.empty()) << name;
        EXPECT_TRUE(readFile(built.file(name)) == committed) << name << " differs from household.json";
    }
}

TEST(Samples, ToolListsTheSamples) {
    // A copy of the samples: the work tree's folder may hold files of other
    // runs, and the tool must add none to the folder it reads.
    TempDir copy;
    for (const std::string& name : kDatabases) {
        testing_support::writeFile(copy.file(name), readFile(samplesDir() + "/" + name));
    }
    TempDir out;
    const std::string samples = copy.path();
    // Read from the samples, write elsewhere: each name takes the directory
    // given before it.
    const auto run = testing_support::runTool({"-d", samples, "-a", kDatabases[0], "-s", kDatabases[1], "-t",
                                               kDatabases[2], "-d", out.path(), "-o", "splits.csv"},
                                              out.path());
    EXPECT_EQ(run.out, testing_support::echo(samples + "/" + kDatabases[0], samples + "/" + kDatabases[1],
                                             samples + "/" + kDatabases[2], out.path() + "/splits.csv", ',') +
                           "Nice output\nWe succeeded in parsing the files.  YIPEEE!!!\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);

    const std::string listing = readFile(out.file("splits.csv"));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(listing.substr(start, end - start));
    }
    EXPECT_EQ(start, listing.size());  // the file ends with a line feed
    ASSERT_EQ(lines.size(), 1u + 76u);  // the header and one line per split
    EXPECT_EQ(lines[0], "Date,Account Name,Transaction Payee,Amount,Number,Note");
    EXPECT_EQ(lines[1], "2005-01-01,Current Account,Opening balance,125000,,");
    EXPECT_EQ(lines[13], "2005-01-09,Dining Out,Caf\xE9 Rouge,1240,,lunch with Marie");
    EXPECT_EQ(lines[15], "2005-01-12,Household,\"Smith, Jones & Co\",14500,100231,boiler repair");
    // The split whose transaction is gone.
    EXPECT_EQ(lines[56], ",Groceries,,1500,,");
    EXPECT_EQ(testing_support::listDirectory(samples), kDatabases);
}

}  // namespace
