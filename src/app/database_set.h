// The owner of the three tables for one run, and the operations that read
// them: the splits cleaning and every writer.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "app/settings.h"
#include "pdb/tables.h"

class OutFile;

class DatabaseSet {
public:
    // console receives the run's lines; errors the writers' and the loader's
    // error lines.
    explicit DatabaseSet(FILE* console = stdout, FILE* errors = stderr) : console(console), errors(errors) {}

    // Runs the whole job: load, then the requested outputs.
    bool process(const Settings* settings);
    bool load();
    bool runOutputs();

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
    std::unique_ptr<AccountsDB> accounts;
    std::unique_ptr<SplitsDB> splits;
    std::unique_ptr<TransactionsDB> transactions;

private:
    void line(const char* text) const;
    // Closes an output file the writer opened; when a write or the close
    // failed, says so on the error stream, naming the file, and returns false.
    bool finishOutput(OutFile& out, const std::string& path) const;
    void banner(const char* text) const;

    FILE* console;
    FILE* errors;
};
