#include "app/database_set.h"

#include <cstring>
#include <string>

#include "export/journal.h"
#include "export/out_file.h"

void DatabaseSet::line(const char* text) const {
    std::fputs(text, console);
    std::fputc('\n', console);
    std::fflush(console);
}

bool DatabaseSet::finishOutput(OutFile& out, const std::string& path) const {
    if (out.close()) return true;
    std::string text = "Cannot write " + path + ": " + std::strerror(out.failure()) + "\n";
    std::fputs(text.c_str(), errors);
    std::fflush(errors);
    return false;
}

// Banners carry their own newline and are not flushed by themselves.
void DatabaseSet::banner(const char* text) const { std::fputs(text, console); }

bool DatabaseSet::writeJournal() {
    if (!accounts || !splits || !transactions) return false;
    OutFile out;
    if (!out.open(settings->outputPath.c_str())) return false;
    JournalOptions options;
    options.beancount = (settings->flags & OPT_BEANCOUNT) != 0;
    options.currency = settings->currencyCode;
    options.accountsPath = settings->accountsPath;
    options.splitsPath = settings->splitsPath;
    options.transactionsPath = settings->transactionsPath;
    const bool begun = ::writeJournal(Tables{*accounts, *splits, *transactions}, options, out);
    return finishOutput(out, settings->outputPath) && begun;
}

bool DatabaseSet::process(const Settings* runSettings) {
    settings = runSettings;
    if (!settings) return false;
    bool result = load() && runOutputs();
    settings = nullptr;
    return result;
}

bool DatabaseSet::load() {
    accounts.reset();
    splits.reset();
    transactions.reset();
    accounts = std::make_unique<AccountsDB>();
    splits = std::make_unique<SplitsDB>();
    transactions = std::make_unique<TransactionsDB>();

    struct Opening {
        PdbTable* table;
        const std::string* path;
        const char* what;
    };
    const Opening openings[] = {
        {accounts.get(), &settings->accountsPath, "Unable to open Accounts file: '"},
        {splits.get(), &settings->splitsPath, "Unable to open Splits file: '"},
        {transactions.get(), &settings->transactionsPath, "Unable to open Transactions file: '"},
    };
    bool allOpen = true;
    for (const Opening& opening : openings) {
        // The splits database of a repair is read into memory: what is saved
        // is then exactly what was read. The others are read in place.
        const int mode = opening.table == splits.get() && (settings->flags & OPT_CLEAN_SPLITS) ? prc::kOpenReadWrite
                                                                                                 : prc::kOpenReadOnly;
        if (opening.table->open(opening.path->c_str(), mode)) continue;
        allOpen = false;
        line((opening.what + *opening.path).c_str());
        // Why it failed, on standard error, naming the file.
        std::string why = *opening.path + ": " + opening.table->openError() + "\n";
        std::fputs(why.c_str(), errors);
        std::fflush(errors);
    }
    return allOpen;
}

bool DatabaseSet::runOutputs() {
    bool result = false;
    bool failed = false;
    const int32_t flags = settings->flags;
    // A splits database that could not be saved fails the run whatever runs
    // after it: the user's file was left as it was.
    bool saveFailed = false;
    if (flags & OPT_CLEAN_SPLITS) {
        result = cleanSplits();
        if (!saveCleanedSplits()) {
            saveFailed = true;
            result = false;
        }
        if (!result) failed = true;
    }
    // An output file that is one of the open databases (a slip of -o) is
    // emptied when it is opened: such a database is read into memory first,
    // so that the export still sees the records the file held.
    for (PdbTable* table : {static_cast<PdbTable*>(accounts.get()), static_cast<PdbTable*>(splits.get()),
                            static_cast<PdbTable*>(transactions.get())}) {
        if (table && table->isFile(settings->outputPath)) table->keepPrivateCopy();
    }
    struct MainWriter {
        int32_t flag;
        const char* bannerText;
        bool (DatabaseSet::*run)();
    };
    static const MainWriter kWriters[] = {
        {OPT_ACCOUNT_REPORT, "Account Output\n", &DatabaseSet::writeAccountReport},
        {OPT_TRANSACTIONS, "Trans Output\n", &DatabaseSet::writeTransactions},
        {OPT_JOURNAL, "Journal Output\n", &DatabaseSet::writeJournal},
        {OPT_VERBOSE, "Verbose Output\n", &DatabaseSet::writeVerbose},
    };
    bool ranMain = false;
    for (const MainWriter& writer : kWriters) {
        if (!(flags & writer.flag)) continue;
        banner(writer.bannerText);
        result = (this->*writer.run)();
        if (!result) failed = true;
        ranMain = true;
        break;
    }
    if (!ranMain && (flags & OPT_SPLIT_LISTING)) {
        banner("Nice output\n");
        result = writeSplitListing(nullptr);
        if (!result) failed = true;
    }
    if (!failed && (flags & OPT_QIF)) {
        banner("Quicken Output\n");
        result = writeQif();
    }
    return result && !saveFailed;
}
