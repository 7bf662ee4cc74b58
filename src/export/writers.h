// Every writer of the tool, each a plain function of what it reads: the three
// tables, a small options value of its own, and where it writes. The caller
// opens and finishes the output file, prints the banner and reports failure;
// a writer only writes.
#pragma once

#include <cstdio>
#include <string>

#include "book/book.h"
#include "export/out_file.h"
#include "records/tables.h"

namespace exports {

// What the delimited writers need to know.
struct DelimitedOptions {
    char delimiter = '\t';
};

// The header line, then one line per split in index order, joined with its
// account and transaction.
void writeSplitListing(records::Tables tables, const DelimitedOptions& options, OutFile& out);

// Every field of every account, split and transaction record, in three
// sections.
void writeVerboseListing(records::Tables tables, const DelimitedOptions& options, OutFile& out);

// Each account with its balances, then its splits with a running total.
void writeAccountReport(records::Tables tables, const DelimitedOptions& options, OutFile& out);

// Every account, then every transaction that has splits, with its splits,
// as delimited lines. Splits whose transaction is gone and transactions short
// of splits are reported on errors. False, with a line on errors, when the
// work list cannot be made (the file then holds what was written before).
bool writeTransactionsFile(records::Tables tables, const DelimitedOptions& options, OutFile& out, FILE* errors);

struct GnucashOptions {
    // The file's texts are converted to UTF-8 (see OutFile::setUtf8Texts):
    // the document then declares that encoding.
    bool utf8Texts = false;
    // The ISO 4217 code of the book's currency, three upper-case letters.
    std::string currencyCode = "PLZ";
};

// The same accounts and transactions as a GnuCash XML document, the accounts
// in tree order; reported and failing as writeTransactionsFile.
bool writeGnucashBook(records::Tables tables, const GnucashOptions& options, OutFile& out, FILE* errors);

struct QifOptions {
    // Put in front of every file name: empty or ending in a separator.
    std::string directory;
    // Each account block gives the expected balance rather than the balance.
    bool useExpected = false;
    // Texts and file names in UTF-8 rather than Palm bytes. Each name is
    // chosen on the Palm bytes as without it, then converted.
    bool utf8Texts = false;
};

// One QIF file per account, named after the account, in the directory. An
// account whose file cannot be created is passed over (with UTF-8 names also
// one whose converted name the file system refuses as too long); false when a
// file could not be written to its end (said on errors, naming the file).
bool writeQifFiles(records::Tables tables, const QifOptions& options, FILE* errors);

struct JournalOptions {
    // Beancount syntax rather than the ledger syntax of hledger and ledger.
    bool beancount = false;
    // The commodity of every amount.
    std::string currency = "PLZ";
    // The databases the journal comes from, named in its heading.
    std::string accountsPath, splitsPath, transactionsPath;
};

// A plain-text accounting journal of the book: every account and every
// transaction with its postings, in UTF-8 whatever the run's text choice.
// False only when out is not open.
bool writeJournal(const book::Book& book, const JournalOptions& options, OutFile& out);

}  // namespace exports
