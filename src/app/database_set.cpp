#include "app/database_set.h"

#include <cstring>
#include <string>

#include "export/error_lines.h"
#include "export/out_file.h"
#include "export/writers.h"
#include "records/splits_cleaning.h"

void DatabaseSet::line(const char* text) const {
    std::fputs(text, console);
    std::fputc('\n', console);
    std::fflush(console);
}

exports::DelimitedOptions DatabaseSet::delimitedOptions() const {
    exports::DelimitedOptions options;
    options.delimiter = settings->delimiter;
    return options;
}

// Banners carry their own newline and are not flushed by themselves.
void DatabaseSet::banner(const char* text) const { std::fputs(text, console); }

bool DatabaseSet::process(const Settings* runSettings) {
    settings = runSettings;
    if (!settings) return false;
    // Settings that cannot make a run fail it before any database is opened.
    bool result = settings->check(errors) && load() && runOutputs();
    settings = nullptr;
    return result;
}

bool DatabaseSet::load() {
    builtBook.reset();
    accounts.reset();
    splits.reset();
    transactions.reset();
    accounts = std::make_unique<records::AccountsDB>();
    splits = std::make_unique<records::SplitsDB>();
    transactions = std::make_unique<records::TransactionsDB>();

    struct Opening {
        records::PdbTable* table;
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
        // is then exactly what was read. The others, and the splits database
        // of a dry run, are read in place.
        const bool repairs = (settings->flags & OPT_CLEAN_SPLITS) && !settings->dryRun;
        const palmdb::OpenMode mode =
            opening.table == splits.get() && repairs ? palmdb::OpenMode::ReadWrite : palmdb::OpenMode::ReadOnly;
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
        if (!settings->dryRun && !saveCleanedSplits()) {
            saveFailed = true;
            result = false;
        }
        if (!result) failed = true;
    }
    // An output file that is one of the open databases (a slip of -o) is
    // emptied when it is opened: such a database is read into memory first,
    // so that the export still sees the records the file held.
    for (records::PdbTable* table : {static_cast<records::PdbTable*>(accounts.get()), static_cast<records::PdbTable*>(splits.get()),
                            static_cast<records::PdbTable*>(transactions.get())}) {
        if (table && table->isFile(settings->outputPath)) table->keepPrivateCopy();
    }
    // The main writers, in priority order: the first one asked for runs, and
    // no other.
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
        {OPT_SPLIT_LISTING, "Nice output\n", &DatabaseSet::writeOwnSplitListing},
    };
    for (const MainWriter& writer : kWriters) {
        if (!(flags & writer.flag)) continue;
        banner(writer.bannerText);
        result = (this->*writer.run)();
        if (!result) failed = true;
        break;
    }
    if (!failed && (flags & OPT_QIF)) {
        banner("Quicken Output\n");
        result = writeQif();
    }
    return result && !saveFailed;
}

namespace {

// The lines that say what a cleaning did (or, in a dry run, would do): one
// per split removed, one for a split that stopped it, and the count.
void describeCleaning(const std::string& path, const records::SplitsCleaning& done, bool dryRun, ErrorLines& out) {
    const char* verb = dryRun ? ": would remove " : ": removed ";
    for (const records::RemovedSplit& removed : done.removed) {
        out.add(path);
        out.add(verb);
        out.add("split ");
        out.addNumber(removed.index);
        out.add(" (unique ID ");
        out.addNumber(removed.uniqueId);
        out.add("): its transaction ");
        out.addNumber(removed.transactionUid);
        out.add(" is missing\n");
    }
    if (done.stopped) {
        out.add(path);
        out.add(": split ");
        out.addNumber(done.stoppedAt);
        out.add(" cannot be read; the cleaning stopped there\n");
    }
    out.add(path);
    out.add(verb);
    out.addNumber(done.removed.size());
    out.add(" of ");
    out.addNumber(done.splitsBefore);
    out.add(dryRun ? " splits; nothing was changed\n" : " splits\n");
}

}  // namespace

bool DatabaseSet::cleanSplits() {
    if (!splits || !transactions) return true;
    if (!settings) return false;
    records::SplitsCleaning done;
    const bool result = records::cleanSplits(*splits, *transactions, &done, settings->dryRun);
    ErrorLines lines(errors);
    describeCleaning(settings->splitsPath, done, settings->dryRun, lines);
    return result;
}

// Nothing removed: the file is left alone, bytes and modification time.
bool DatabaseSet::saveCleanedSplits() {
    if (!splits) return true;
    std::string message;
    if (records::saveCleanedSplits(*splits, &message)) return true;
    message += '\n';
    std::fputs(message.c_str(), errors);
    std::fflush(errors);
    return false;
}

const book::Book& DatabaseSet::theBook() {
    if (!builtBook) {
        builtBook = std::make_unique<book::Book>();
        book::buildBook(tables(), builtBook.get());
    }
    return *builtBook;
}

bool DatabaseSet::openOutput(OutFile& out) const {
    if (!out.open(settings->outputPath.c_str())) return false;
    out.setUtf8Texts(settings->utf8Texts);
    return true;
}

bool DatabaseSet::writeAccountReport() {
    if (!hasTables() || !settings) return false;
    OutFile out;
    if (!openOutput(out)) return false;
    exports::writeAccountReport(tables(), delimitedOptions(), out);
    return finishOutput(out, settings->outputPath, errors);
}

bool DatabaseSet::writeTransactions() {
    if (!splits || !transactions) {
        std::fputs("Null tables\n", errors);
        std::fflush(errors);
        return false;
    }
    OutFile out;
    if (!openOutput(out)) {
        std::fputs("Cannot open output file.\n", errors);
        std::fflush(errors);
        return false;
    }
    // Without an accounts table the file still gets its transactions; an
    // empty table stands in, so that no account is written.
    records::AccountsDB noAccounts;
    if (!accounts) {
        std::fputs("Null accounts table.  Proceeding anyways\n", errors);
        std::fflush(errors);
    }
    const records::Tables all{accounts ? *accounts : noAccounts, *splits, *transactions};
    bool written;
    if (settings->flags & OPT_GNUCASH) {
        exports::GnucashOptions options;
        options.utf8Texts = settings->utf8Texts;
        options.currencyCode = settings->currencyCode;
        written = exports::writeGnucashBook(all, options, out, errors);
    } else {
        written = exports::writeTransactionsFile(all, delimitedOptions(), out, errors);
    }
    if (!written) {
        out.close();
        return false;
    }
    return finishOutput(out, settings->outputPath, errors);
}

bool DatabaseSet::writeVerbose() {
    if (!hasTables() || !settings) return false;
    OutFile out;
    if (!openOutput(out)) return false;
    // -o asks for the split listing too: it comes first in the same file.
    if (settings->flags & OPT_SPLIT_LISTING) writeSplitListing(&out);
    exports::writeVerboseListing(tables(), delimitedOptions(), out);
    return finishOutput(out, settings->outputPath, errors);
}

bool DatabaseSet::writeSplitListing(OutFile* given) {
    // Nothing to list without the settings and the three tables.
    if (!settings || !hasTables()) return false;
    if (given) {
        exports::writeSplitListing(tables(), delimitedOptions(), *given);
        return true;
    }
    OutFile out;
    if (!openOutput(out)) return false;
    exports::writeSplitListing(tables(), delimitedOptions(), out);
    // The file must also have taken every byte: a full disk is a failed
    // listing, not a successful one.
    return finishOutput(out, settings->outputPath, errors);
}

bool DatabaseSet::writeJournal() {
    if (!hasTables() || !settings) return false;
    OutFile out;
    if (!out.open(settings->outputPath.c_str())) return false;
    exports::JournalOptions options;
    options.beancount = (settings->flags & OPT_BEANCOUNT) != 0;
    options.currency = settings->currencyCode;
    options.accountsPath = settings->accountsPath;
    options.splitsPath = settings->splitsPath;
    options.transactionsPath = settings->transactionsPath;
    exports::writeJournal(theBook(), options, out);
    return finishOutput(out, settings->outputPath, errors);
}

bool DatabaseSet::writeQif() {
    if (!hasTables() || !settings) return false;
    exports::QifOptions options;
    options.directory = settings->directory;
    options.useExpected = settings->qifUseExpected;
    options.utf8Texts = settings->utf8Texts;
    return exports::writeQifFiles(tables(), options, errors);
}
