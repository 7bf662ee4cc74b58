// Shared helpers for the tests: scratch directories, fixture databases built
// from JSON descriptions, and running the built tool.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace app {
class Settings;
}
namespace records {
class AccountsDB;
class SplitsDB;
class TransactionsDB;
}  // namespace records

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string dir;
};

// Builds the databases of a JSON description into dir; fails the current test
// when the description is refused.
void buildFixture(const std::string& json, const std::string& dir);

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
std::vector<std::string> listDirectory(const std::string& dir);

struct RunResult {
    std::string out;   // standard output
    std::string err;   // standard error
    int status = -1;   // exit status, or -1 when the tool did not exit normally
};

// Runs the built tallyvale2csv with args in the working directory cwd.
RunResult runTool(const std::vector<std::string>& args, const std::string& cwd);
// Runs any program (path, args) the same way.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);
// Runs the checking script tests/script (with /usr/bin/python3) on the case
// files in cwd; the current test fails, with what the script printed, unless
// it exits 0.
void expectCheckPasses(const std::string& script, const std::vector<std::string>& cases, const std::string& cwd);

// The six echo lines of a parse, for comparing whole console outputs.
std::string echo(const std::string& accounts, const std::string& splits, const std::string& transactions,
                 const std::string& output, char delimiter);

// The line a run ends with on standard error for a database with unreadable
// records.
std::string unreadableLine(const std::string& path, unsigned unreadable, unsigned total);

// Everything written to a stream so far (a tmpfile), from its start.
std::string drainStream(FILE* stream);

// Opens the databases of the default file names in dir; false when one of
// them does not open.
bool openFixtureTables(const std::string& dir, records::AccountsDB* accounts, records::SplitsDB* splits,
                       records::TransactionsDB* transactions);

// Points the three database paths of settings at the default file names in dir.
void useFixtureDatabases(app::Settings* settings, const TempDir& dir);

// Pins the time zone to UTC while it lives (calendar texts are local time),
// then restores the zone that was set before.
class ScopedUtcZone {
public:
    ScopedUtcZone();
    ~ScopedUtcZone();
    ScopedUtcZone(const ScopedUtcZone&) = delete;
    ScopedUtcZone& operator=(const ScopedUtcZone&) = delete;

private:
    bool hadZone = false;
    std::string oldZone;
};

// Path of the built tool and of the source tree.
std::string toolPath();
std::string sourceDir();

}  // namespace testing_support
