/*
 * Supports the tests with scratch directories, fixture databases, captured child processes and a
 * pinned time zone. A test usually makes a TempDir, has buildFixture fill it from JSON, and then
 * either points settings at the databases or starts the built tool with runTool. Programs are
 * started through runProgram, which returns output, error text and exit status together. Changes
 * to the file system and to the TZ variable are undone by destructors, so these objects must
 * outlive the work that depends on them.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "records/tables.h"

#include "pdb_builder.h"

namespace testing_support {

// An unset and an empty TMPDIR both select /tmp. mkdtemp replaces the X's in place, so it gets a
// writable, null-terminated copy of the pattern.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tallyvale-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char* made = mkdtemp(name.data());
    if (!made) ADD_FAILURE() << "cannot create a temporary directory";
    dir = made ? made : "/tmp";
}

TempDir::~TempDir() {
    // The error_code overloads keep file system errors from being thrown out of a destructor. The
    // loop body sees a directory before the increment descends into it, so its rights are back in
    // time.
    std::error_code ignored;
    // Make everything removable again in case a test took rights away.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(dir.c_str(), 0700);
    // Deleting entries needs write and search rights on their directory, so this comes after the
    // chmod calls.
    std::filesystem::remove_all(dir, ignored);
}

std::string TempDir::file(const std::string& name) const { return dir + "/" + name; }

// ASSERT_TRUE leaves only this function; the calling test carries on after a refused description.
void buildFixture(const std::string& json, const std::string& dir) {
    std::string error;
    ASSERT_TRUE(tvbuild::buildAllFromText(json, dir, &error)) << error;
}

// A missing file reads as an empty string; use fileExists to tell the two apart.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directories and devices count too, and a symbolic link counts only if its target exists.
bool fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Directory iteration has no defined order, so the names are sorted to be comparable.
// Subdirectories are listed but not entered, and a directory that cannot be opened gives an empty
// list.
std::vector<std::string> listDirectory(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Reads from the current offset, so callers rewind first. Appending by length keeps null bytes.
static std::string drain(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(got));
    return text;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    RunResult result;
    // Output goes to files rather than pipes so a chatty child cannot block.
    char outName[] = "/tmp/tallyvale-out-XXXXXX";
    char errName[] = "/tmp/tallyvale-err-XXXXXX";
    // mkstemp writes the final names into the arrays, which the unlink calls below rely on.
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "cannot create capture files";
        return result;
    }
    pid_t child = ::fork();
    if (child == 0) {
        // _exit keeps the forked copy from running the test program's exit handlers or flushing
        // its inherited stdio buffers a second time.
        if (::chdir(cwd.c_str()) != 0) _exit(127);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // A child that reads standard input meets end of file instead of waiting for a terminal.
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, 0);
        // execv takes non-const pointers ending in a null one, but does not change the strings.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // Reached only when execv fails; the caller then sees status 127.
        _exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal leaves status at -1.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    ::lseek(outFd, 0, SEEK_SET);
    ::lseek(errFd, 0, SEEK_SET);
    // Parent and child share one file offset, which the child's output moved to the end; hence the
    // rewinds before reading.
    result.out = drain(outFd);
    result.err = drain(errFd);
    ::close(outFd);
    ::close(errFd);
    ::unlink(outName);
    ::unlink(errName);
    return result;
}

RunResult runTool(const std::vector<std::string>& args, const std::string& cwd) {
    return runProgram(toolPath(), args, cwd);
}

bool openFixtureTables(const std::string& dir, records::AccountsDB* accounts, records::SplitsDB* splits,
                       records::TransactionsDB* transactions) {
    // Opening into locals first means all three opens are attempted even when an earlier one
    // fails.
    const bool accountsOpen = accounts->open((dir + "/TallyVale-Accounts.pdb").c_str());
    const bool splitsOpen = splits->open((dir + "/TallyVale-Splits.pdb").c_str());
    return transactions->open((dir + "/TallyVale-Transactions.pdb").c_str()) && accountsOpen && splitsOpen;
}

void expectCheckPasses(const std::string& script, const std::vector<std::string>& cases, const std::string& cwd) {
    // runProgram supplies argv[0] itself, so the list starts with the script.
    std::vector<std::string> args = {sourceDir() + "/tests/" + script};
    args.insert(args.end(), cases.begin(), cases.end());
    const RunResult check = runProgram("/usr/bin/python3", args, cwd);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

std::string echo(const std::string& accounts, const std::string& splits, const std::string& transactions,
                 const std::string& output, char delimiter) {
    std::string text = "using:\nAccounts: " + accounts + "\nSplits: " + splits + "\nTransactions: " + transactions +
                       "\nOutput: " + output + "\nDelimiter = ";
    text += delimiter;
    text += '\n';
    return text;
}

std::string unreadableLine(const std::string& path, unsigned unreadable, unsigned total) {
    return "tallyvale2csv: " + path + ": " + std::to_string(unreadable) + " of " + std::to_string(total) +
           " records cannot be read; the outputs mark or skip them\n";
}

// The rewind also makes the switch from writing to reading valid, and a repeated call returns the
// whole text again.
std::string drainStream(FILE* stream) {
    std::string text;
    std::rewind(stream);
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) text.append(chunk, got);
    return text;
}

void useFixtureDatabases(app::Settings* settings, const TempDir& dir) {
    settings->accountsPath = dir.file("TallyVale-Accounts.pdb");
    settings->splitsPath = dir.file("TallyVale-Splits.pdb");
    settings->transactionsPath = dir.file("TallyVale-Transactions.pdb");
}

// The old value is copied before setenv can invalidate the pointer. hadZone tells an unset TZ from
// an empty one, so the destructor can restore either.
ScopedUtcZone::ScopedUtcZone() {
    const char* zone = std::getenv("TZ");
    hadZone = zone != nullptr;
    if (zone) oldZone = zone;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

ScopedUtcZone::~ScopedUtcZone() {
    if (hadZone) {
        ::setenv("TZ", oldZone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

std::string toolPath() { return TALLYVALE_BINARY; }
std::string sourceDir() { return TALLYVALE_SOURCE_DIR; }

}  // namespace testing_support
