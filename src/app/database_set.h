// The owner of the three tables for one run: opens the databases and runs
// the requested outputs, each operation opening what its writer needs,
// calling the writer and reporting.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "app/settings.h"
#include "book/book.h"
#include "export/writers.h"
#include "records/tables.h"

class DatabaseSet {
public:
    // console receives the run's lines; errors the writers' and the loader's
    // error lines.
    explicit DatabaseSet(FILE* console = stdout, FILE* errors = stderr) : console(console), errors(errors) {}

    // Runs the whole job: load, then the requested outputs.
    bool process(const Settings* settings);
    bool load();
    bool runOutputs();

    // -c: removes the splits whose transaction is missing (with -n only says
    // which), writing a line for each and the count to the errors stream.
    bool cleanSplits();
    // Writes the cleaned splits database back when the cleaning removed a
    // split; false (file unchanged) when that fails.
    bool saveCleanedSplits();
    bool writeAccountReport();
    bool writeTransactions();
    bool writeJournal();
    bool writeVerbose();
    // With out none the listing creates the output file itself.
    bool writeSplitListing(OutFile* out);
    bool writeQif();

    const Settings* settings = nullptr;
    std::unique_ptr<records::AccountsDB> accounts;
    std::unique_ptr<records::SplitsDB> splits;
    std::unique_ptr<records::TransactionsDB> transactions;

private:
    void line(const char* text) const;
    void banner(const char* text) const;
    bool hasTables() const { return accounts && splits && transactions; }
    records::Tables tables() const { return records::Tables{*accounts, *splits, *transactions}; }
    // The book of the tables, built on first use: after the repair and
    // after the tables keep their own copies, so that it sees what the
    // writers would read.
    const book::Book& theBook();
    exports::DelimitedOptions delimitedOptions() const;
    // Creates the main output file, its texts converted as the run asks
    // (the journal, always UTF-8, opens its file itself).
    bool openOutput(OutFile& out) const;
    // The split listing as a main writer: in a file of its own.
    bool writeOwnSplitListing() { return writeSplitListing(nullptr); }

    FILE* console;
    FILE* errors;
    std::unique_ptr<book::Book> builtBook;
};
