// Replays the fuzz targets' seed corpus (fuzz/corpus/<target>/) and every
// input that once made a target fail (fuzz/regressions/<target>/) through the
// targets' bodies, one named test per file. The bodies' own checks report
// through GoogleTest here instead of aborting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "../fuzz/fuzz_targets.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

using FuzzBody = int (*)(const uint8_t*, size_t);

struct Target {
    const char* name;  // directory name under corpus/ and regressions/
    FuzzBody body;
};

const Target kTargets[] = {
    {"pdb_open", fuzzPdbOpen},
    {"decoders", fuzzRecordDecoders},
    {"whole_run", fuzzWholeRun},
};

struct ReplayCase {
    std::string kind;    // "corpus" or "regressions"
    const Target* target;
    std::string path;
    std::string testName;
};

// Shown by GoogleTest for a failing case instead of the object's bytes.
void PrintTo(const ReplayCase& replay, std::ostream* out) { *out << replay.path; }

std::string testNameFor(const std::string& kind, const Target& target, const std::string& file) {
    std::string name = kind + "_" + target.name + "_" + file;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

std::vector<ReplayCase> findCases(const std::string& kind) {
    std::vector<ReplayCase> cases;
    for (const Target& target : kTargets) {
        const fs::path dir = fs::path(TALLYVALE_SOURCE_DIR) / "fuzz" / kind / target.name;
        std::error_code error;
        std::vector<std::string> files;
        for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            if (it->is_regular_file()) files.push_back(it->path().filename().string());
        }
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            cases.push_back({kind, &target, (dir / file).string(), testNameFor(kind, target, file)});
        }
    }
    return cases;
}

void reportBrokenCheck(const char* what) { ADD_FAILURE() << "fuzz check failed: " << what; }

class FuzzReplay : public testing::TestWithParam<ReplayCase> {
protected:
    void SetUp() override { setFuzzFailureHandler(reportBrokenCheck); }
    void TearDown() override { setFuzzFailureHandler(nullptr); }
};

TEST_P(FuzzReplay, RunsCleanly) {
    const ReplayCase& replay = GetParam();
    const std::string bytes = readFile(replay.path);
    EXPECT_EQ(replay.target->body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << replay.path;
}

std::string caseName(const testing::TestParamInfo<ReplayCase>& info) { return info.param.testName; }

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzReplay, testing::ValuesIn(findCases("corpus")), caseName);
INSTANTIATE_TEST_SUITE_P(Regressions, FuzzReplay, testing::ValuesIn(findCases("regressions")), caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzReplay);

// The replay above is only worth something while every target has seeds.
TEST(FuzzCorpus, EveryTargetHasSeeds) {
    std::vector<ReplayCase> cases = findCases("corpus");
    for (const Target& target : kTargets) {
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const ReplayCase& c) { return c.target == &target; }))
            << "no seed files for " << target.name;
    }
}

// Empty and tiny inputs are where length arithmetic goes wrong first.
TEST(FuzzBodies, TakeEmptyAndTinyInputs) {
    setFuzzFailureHandler(reportBrokenCheck);
    const uint8_t bytes[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const Target& target : kTargets) {
        for (size_t size = 0; size <= sizeof bytes; ++size) {
            EXPECT_EQ(target.body(bytes, size), 0) << target.name << " on " << size << " bytes";
        }
    }
    setFuzzFailureHandler(nullptr);
}

}  // namespace
