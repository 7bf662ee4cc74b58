// The default output: one delimited line per split, joined with its account
// and transaction.
#include "book/split_join.h"
#include "export/delimited.h"
#include "export/out_file.h"
#include "export/writers.h"

namespace exports {

// Walks the join in its own order and writes one line per split. A missing account or transaction
// leaves its fields empty but not their delimiters, so every readable split still gets the six
// columns of the heading line.
void writeSplitListing(records::Tables tables, const DelimitedOptions& options, OutFile& file) {
    OutFile* const out = &file;
    const char d = options.delimiter;

    const char* const headings[] = {"Date", "Account Name", "Transaction Payee", "Amount", "Number", "Note"};
    for (size_t i = 0; i < 6; ++i) {
        if (i > 0) out->put(d);
        out->write(headings[i]);
    }
    out->put('\n');

    book::SplitJoin join(tables);
    book::SplitJoin::Joined joined;
    // The text of the date written last: the splits of one transaction, and
    // transactions of one day, mostly follow one another.
    char dateText[records::kPalmDateTextMax];
    // Fills the buffer with the text for date 0, which matches the starting value of textDate: a
    // first transaction dated 0 then skips the conversion below and still prints valid text.
    size_t dateSize = records::palmDateChars(0, dateText);
    uint16_t textDate = 0;
    while (join.next(&joined)) {
        // An unreadable split has no fields to show, so its line is a plain message with the
        // split's index and no delimiters.
        if (!joined.readable) {
            out->write("Unable to read split ");
            out->writeUnsigned(joined.index);
            out->put('\n');
            continue;
        }
        const std::string* accountName = join.accountName(joined.accountIndex);
        const records::TransactionFields* transaction = joined.transaction;
        if (transaction) {
            if (transaction->date != textDate) {
                textDate = transaction->date;
                dateSize = records::palmDateChars(textDate, dateText);
            }
            out->write(dateText, dateSize);
        }
        out->put(d);
        if (accountName) writeDelimitedText(*out, *accountName, d);
        out->put(d);
        if (transaction) {
            writeDelimitedText(*out, transaction->payee, d);
            out->put(d);
            out->writeSigned(joined.amount);
            out->put(d);
            writeDelimitedText(*out, transaction->number, d);
            out->put(d);
            writeDelimitedText(*out, transaction->note, d);
        } else {
            // Payee, number and note stay empty here. With ',' and an amount of -500, what follows
            // the account's delimiter is ",-500,,".
            out->put(d);
            out->writeSigned(joined.amount);
            out->put(d);
            out->put(d);
        }
        out->put('\n');
    }
}

}  // namespace exports
