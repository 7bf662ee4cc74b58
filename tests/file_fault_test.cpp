// Database files that change while the tool has them open. The records are
// read in place from the mapped file: a file shortened by another program
// makes the next read past its new end fault, and the programs then stop with
// a clear line and status 1; a file rewritten in place shows new bytes, which
// must never move a read outside the file; and an output file that is one of
// the databases must not pull the records from under the export.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_fault.h"
#include "records/tables.h"
#include "palmdb/pdb_layout.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

TEST(FileFault, AFileShortenedWhileOpenStopsWithAMessage) {
    TempDir dir;
    testing_support::buildFixture(R"({"transactions": {"records": [
        {"uid": 1, "date": "2005-03-07", "payee": "Shop", "number": "12", "note": "Food"}]}})",
                                  dir.path());
    const std::string path = dir.file("TallyVale-Transactions.pdb");
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        app::stopCleanlyWhenAFileShrinks("tallyvale2csv");
        records::TransactionsDB table;
        if (!table.open(path.c_str())) ::_exit(3);
        if (::truncate(path.c_str(), 0) != 0) ::_exit(4);
        // Reading the record now touches bytes past the file's new end.
        const records::Transaction* transaction = table.transactionAt(0);
        ::_exit(transaction ? 5 : 6);
    }
    ::close(errors[1]);
    std::string err;
    char chunk[256];
    for (ssize_t n; (n = ::read(errors[0], chunk, sizeof chunk)) > 0;) err.append(chunk, size_t(n));
    ::close(errors[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err,
              "tallyvale2csv: a database file could no longer be read (shortened by another program, or a read "
              "error) while it was open; stopped\n");
}

// Another program rewrites the record list in place, same size, after the
// file was opened: every record keeps the bounds it had when the file was
// opened, whatever its entry says now.
TEST(FileFault, ARecordListRewrittenInPlaceMovesNoRead) {
    TempDir dir;
    testing_support::buildFixture(R"({"transactions": {"records": [
        {"uid": 1, "date": "2005-03-07", "payee": "Shop", "number": "12", "note": "Food"},
        {"uid": 2, "date": "2005-03-08", "payee": "Bus"},
        {"uid": 3, "date": "2005-03-09", "payee": "Rent"}]}})",
                                  dir.path());
    const std::string path = dir.file("TallyVale-Transactions.pdb");
    records::TransactionsDB table;
    ASSERT_TRUE(table.open(path.c_str()));
    const palmdb::ByteView file = table.database()->fileBytes();
    const uint8_t* begin = file.data();
    const uint8_t* end = begin + file.size();
    std::vector<std::pair<size_t, uint32_t>> before;
    for (uint16_t i = 0; i < 3; ++i) {
        const palmdb::RecordDescriptor* record = table.rawRecordAt(i);
        ASSERT_NE(record, nullptr);
        before.emplace_back(size_t(record->data - begin), record->length);
    }
    // Offsets far past the end, into the header, and backwards.
    const uint32_t offsets[] = {0x00100000u, 4u, 0xFFFFFFF0u};
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3; ++i) {
        const unsigned char bytes[4] = {uint8_t(offsets[i] >> 24), uint8_t(offsets[i] >> 16), uint8_t(offsets[i] >> 8),
                                        uint8_t(offsets[i])};
        ASSERT_EQ(::pwrite(fd, bytes, 4, off_t(palmdb::kHeaderSize + i * palmdb::kEntrySize)), 4);
    }
    ::close(fd);
    for (uint16_t i = 0; i < 3; ++i) {
        const palmdb::RecordDescriptor* record = table.rawRecordAt(i);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(size_t(record->data - begin), before[i].first) << i;
        EXPECT_EQ(record->length, before[i].second) << i;
        EXPECT_LE(record->data + record->length, end) << i;
        const records::Transaction* transaction = table.transactionAt(i);
        ASSERT_NE(transaction, nullptr) << i;
    }
    EXPECT_EQ(table.transactionAt(2)->payee, "Rent");
}

// "-o" naming one of the databases: the run is refused before the file is
// opened for writing, so the database keeps every byte (it was emptied, and
// the export had to read it from a copy, before outputs were checked).
TEST(FileFault, AnOutputFileThatIsADatabaseIsRefused) {
    TempDir dir;
    testing_support::buildFixture(R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
        "splits": {"records": [{"uid": 7, "transaction": 100, "account": 1, "amount": 250, "line": 1}]},
        "transactions": {"records": [{"uid": 100, "numSplits": 1, "payee": "Payee"}]}})",
                                  dir.path());
    const std::string before = testing_support::readFile(dir.file("TallyVale-Transactions.pdb"));
    const auto run = testing_support::runTool({"-d", dir.path() + "/", "-T", "-o", "TallyVale-Transactions.pdb"},
                                              dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tallyvale2csv: " + dir.path() +
                           "/TallyVale-Transactions.pdb is the transactions database; choose another output name\n");
    EXPECT_EQ(testing_support::readFile(dir.file("TallyVale-Transactions.pdb")), before);
}

}  // namespace
