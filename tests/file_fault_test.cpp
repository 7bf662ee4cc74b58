// A database file shortened by another program while it is open: the records
// are read in place from the mapped file, so the next read past the new end
// faults. The programs then stop with a clear line and status 1.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/file_fault.h"
#include "pdb/tables.h"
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
        stopCleanlyWhenAFileShrinks("tallyvale2csv");
        TransactionsDB table;
        if (!table.open(path.c_str())) ::_exit(3);
        if (::truncate(path.c_str(), 0) != 0) ::_exit(4);
        // Reading the record now touches bytes past the file's new end.
        const Transaction* transaction = table.transactionAt(0);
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
    EXPECT_EQ(err, "tallyvale2csv: a database file was shortened while it was being read; stopped\n");
}

}  // namespace
