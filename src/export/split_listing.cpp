// The default output: one delimited line per split, joined with its account
// and transaction.
#include "app/database_set.h"
#include "export/account_names.h"
#include "export/date_text.h"
#include "export/delimited.h"
#include "export/out_file.h"

bool DatabaseSet::writeSplitListing(OutFile* given) {
    // Nothing to list without the settings and the three tables.
    if (!settings || !accounts || !splits || !transactions) return false;
    OutFile own;
    OutFile* out = given;
    if (!out) {
        if (!own.open(settings->outputPath.c_str())) return false;
        out = &own;
    }
    const char d = settings->delimiter;
    const uint32_t count = splits->recordCount();

    const char* const headings[] = {"Date", "Account Name", "Transaction Payee", "Amount", "Number", "Note"};
    for (size_t i = 0; i < 6; ++i) {
        if (i > 0) out->put(d);
        out->write(headings[i]);
    }
    out->put('\n');

    AccountNames names(*accounts);
    // Filled by every look-up; made once, as clearing it is not free.
    TransactionFields fields;
    for (uint32_t index = 0; index < count; ++index) {
        const Split* split = splits->splitAt(index);
        if (!split) {
            out->write("Unable to read split ");
            out->writeUnsigned(index);
            out->put('\n');
            continue;
        }
        const std::string* accountName = names.nameOf(split->accountUid);
        // The transaction transactionByUid would fetch, its texts read in place.
        const TransactionFields* transaction =
            transactions->fieldsByUid(split->transactionUid, &fields) ? &fields : nullptr;
        if (transaction) {
            writePalmDate(*out, transaction->date);
        }
        out->put(d);
        if (accountName) writeDelimitedText(*out, *accountName, d);
        out->put(d);
        if (transaction) {
            writeDelimitedText(*out, transaction->payee, d);
            out->put(d);
            out->writeSigned(split->amount);
            out->put(d);
            writeDelimitedText(*out, transaction->number, d);
            out->put(d);
            writeDelimitedText(*out, transaction->note, d);
        } else {
            out->put(d);
            out->writeSigned(split->amount);
            out->put(d);
            out->put(d);
        }
        out->put('\n');
    }
    // A file the listing opened itself must also have taken every byte: a
    // full disk is a failed listing, not a successful one.
    if (out == &own) return finishOutput(own, settings->outputPath);
    return true;
}
