// The plain-text accounting journal: every account and every transaction with
// its splits, in the ledger syntax that hledger and ledger read, or in
// beancount syntax.
#pragma once

#include <string>

#include "export/out_file.h"
#include "pdb/tables.h"

struct JournalOptions {
    bool beancount = false;
    // The commodity of every amount.
    std::string currency = "PLZ";
    // The databases the journal comes from, named in its heading.
    std::string accountsPath, splitsPath, transactionsPath;
};

// Writes the whole journal to out; false only when it cannot begin.
bool writeJournal(Tables tables, const JournalOptions& options, OutFile& out);
