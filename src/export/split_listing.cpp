// The default output: one delimited line per split, joined with its account
// and transaction.
#include "export/account_names.h"
#include "export/date_text.h"
#include "export/delimited.h"
#include "export/out_file.h"
#include "export/writers.h"

void exports::writeSplitListing(records::Tables tables, const DelimitedOptions& options, OutFile& file) {
    OutFile* const out = &file;
    const char d = options.delimiter;
    const uint32_t count = tables.splits.recordCount();

    const char* const headings[] = {"Date", "Account Name", "Transaction Payee", "Amount", "Number", "Note"};
    for (size_t i = 0; i < 6; ++i) {
        if (i > 0) out->put(d);
        out->write(headings[i]);
    }
    out->put('\n');

    AccountNames names(tables.accounts);
    // Filled by every look-up; made once, as clearing it is not free.
    records::TransactionFields fields;
    for (uint32_t index = 0; index < count; ++index) {
        const records::Split* split = tables.splits.splitAt(index);
        if (!split) {
            out->write("Unable to read split ");
            out->writeUnsigned(index);
            out->put('\n');
            continue;
        }
        const std::string* accountName = names.nameOf(split->accountUid);
        // The transaction transactionByUid would fetch, its texts read in place.
        const records::TransactionFields* transaction =
            tables.transactions.fieldsByUid(split->transactionUid, &fields) ? &fields : nullptr;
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
}
