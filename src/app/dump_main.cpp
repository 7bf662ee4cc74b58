// tallyvale-dump: prints the header and records of Palm database files as
// labelled text, for looking inside a damaged backup before repairing it.
//
//   tallyvale-dump [-a | -s | -t | --kind=KIND] FILE...
//   tallyvale-dump --help | --version
//
// Each file is dumped as accounts, splits or transactions: as the last kind
// option before it says, or else as its name says (a name containing
// "Accounts", "Splits" or "Transactions"), or else only its header is shown,
// with a note. A file that cannot be opened is reported on standard error and
// the others are still dumped; the exit status is then 1.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/file_fault.h"
#include "app/version.h"
#include "diag/table_dump.h"
#include "records/tables.h"

namespace {

enum class Kind { ByName, Accounts, Splits, Transactions, HeaderOnly };

const char kUsage[] =
    "usage: tallyvale-dump [-a | -s | -t | --kind=KIND] FILE...\n"
    "Prints the header and the records of each Palm database file.\n"
    "  -a, --kind=accounts      dump the files that follow as accounts\n"
    "  -s, --kind=splits        ... as splits\n"
    "  -t, --kind=transactions  ... as transactions\n"
    "  --kind=header            ... as the header alone\n"
    "  --kind=auto              choose from each file name again (the default)\n"
    "  -h, --help               print this text and stop\n"
    "  --version                print the version and stop\n"
    "Without a kind, a file whose name contains Accounts, Splits or Transactions\n"
    "is dumped as that kind; any other file shows its header alone.\n";

// The kind a file name names: exactly one of the three words, any case.
Kind kindFromName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    std::string base = slash ? slash + 1 : path;
    for (char& c : base) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const struct {
        const char* word;
        Kind kind;
    } words[] = {{"accounts", Kind::Accounts}, {"splits", Kind::Splits}, {"transactions", Kind::Transactions}};
    Kind found = Kind::HeaderOnly;
    int matches = 0;
    for (const auto& word : words) {
        if (base.find(word.word) != std::string::npos) {
            found = word.kind;
            ++matches;
        }
    }
    return matches == 1 ? found : Kind::HeaderOnly;
}

bool parseKind(const char* arg, Kind* kind) {
    if (!std::strcmp(arg, "-a") || !std::strcmp(arg, "--kind=accounts")) {
        *kind = Kind::Accounts;
    } else if (!std::strcmp(arg, "-s") || !std::strcmp(arg, "--kind=splits")) {
        *kind = Kind::Splits;
    } else if (!std::strcmp(arg, "-t") || !std::strcmp(arg, "--kind=transactions")) {
        *kind = Kind::Transactions;
    } else if (!std::strcmp(arg, "--kind=header")) {
        *kind = Kind::HeaderOnly;
    } else if (!std::strcmp(arg, "--kind=auto")) {
        *kind = Kind::ByName;
    } else {
        return false;
    }
    return true;
}

void put(const char* text) { std::fwrite(text, 1, std::strlen(text), stdout); }

template <typename Table>
bool dumpAs(const char* path, std::string* why) {
    Table table;
    diag::TextReport report;
    if (!table.open(path)) {
        *why = table.openError();
        return false;
    }
    if (const char* text = diag::dumpTable(table, report)) put(text);
    return true;
}

bool dumpHeaderOnly(const char* path, std::string* why) {
    records::PdbTable table;
    diag::TextReport report;
    if (!table.open(path)) {
        *why = table.openError();
        return false;
    }
    if (const char* text = diag::dumpHeader(table, report)) put(text);
    put("\n(Records not shown: the name does not say whether this is the accounts, splits or transactions "
        "database; give -a, -s or -t.)\n");
    return true;
}

bool dumpFile(const char* path, Kind kind, std::string* why) {
    std::printf("==> %s <==\n", path);
    if (kind == Kind::ByName) kind = kindFromName(path);
    switch (kind) {
        case Kind::Accounts: return dumpAs<records::AccountsDB>(path, why);
        case Kind::Splits: return dumpAs<records::SplitsDB>(path, why);
        case Kind::Transactions: return dumpAs<records::TransactionsDB>(path, why);
        default: return dumpHeaderOnly(path, why);
    }
}

}  // namespace

int main(int argc, char** argv) {
    app::stopCleanlyWhenAFileShrinks("tallyvale-dump");
    // Help and version come before any file is opened, wherever they stand
    // among the options.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            put(kUsage);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            put("tallyvale-dump ");
            put(app::kToolVersion);
            put("\n");
            return 0;
        }
    }
    Kind kind = Kind::ByName;
    bool optionsDone = false;
    bool anyFile = false;
    bool allOpened = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!optionsDone && arg[0] == '-' && arg[1] != '\0') {
            if (!std::strcmp(arg, "--")) {
                optionsDone = true;
            } else if (!parseKind(arg, &kind)) {
                std::fprintf(stderr, "tallyvale-dump: unknown option '%s'\n", arg);
                std::fputs(kUsage, stderr);
                return 2;
            }
            continue;
        }
        if (anyFile) put("\n");
        anyFile = true;
        std::string why;
        if (!dumpFile(arg, kind, &why)) {
            std::fflush(stdout);
            std::fprintf(stderr, "tallyvale-dump: cannot open %s: %s\n", arg, why.c_str());
            allOpened = false;
        }
    }
    if (!anyFile) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::fflush(stdout);
    return allOpened ? 0 : 1;
}
