// The default output: one delimited line per split, joined with its account
// and transaction.
#include <cstdint>
#include <vector>

#include "book/split_join.h"
#include "export/delimited.h"
#include "export/out_file.h"
#include "export/writers.h"

namespace exports {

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
    size_t dateSize = records::palmDateChars(0, dateText);
    uint16_t textDate = 0;
    // The quoting decisions, made once an account name (by record index:
    // unknown, plain, quoted) and once a transaction's text for the splits
    // of one transaction one after the other.
    enum : uint8_t { kUnknown, kPlain, kQuoted };
    std::vector<uint8_t> nameQuoting(tables.accounts.recordCount(), kUnknown);
    QuotingMemo payeeQuoting, numberQuoting, noteQuoting;
    while (join.next(&joined)) {
        if (!joined.readable) {
            out->write("Unable to read split ");
            out->writeUnsigned(joined.index);
            out->put('\n');
            continue;
        }
        const std::string* accountName = join.accountName(joined.accountIndex);
        const records::TransactionFields* transaction = joined.transaction;
        // The date and the delimiter after it made in place.
        char* text = out->reserve(records::kPalmDateTextMax + 1);
        if (transaction) {
            if (transaction->date != textDate) {
                textDate = transaction->date;
                dateSize = records::palmDateChars(textDate, dateText);
            }
            std::memcpy(text, dateText, records::kPalmDateTextMax);
            text += dateSize;
        }
        *text++ = d;
        out->commit(text);
        if (accountName) {
            // A name comes from a record index below the record count.
            uint8_t& quoting = nameQuoting[joined.accountIndex];
            if (quoting == kUnknown) quoting = needsQuoting(*accountName, d) ? kQuoted : kPlain;
            writeDelimitedText(*out, *accountName, quoting == kQuoted);
        }
        if (transaction) {
            out->put(d);
            writeDelimitedText(*out, transaction->payee, payeeQuoting.needsQuoting(transaction->payee, d));
            text = out->reserve(2 + OutFile::kMaxSigned);
            *text++ = d;
            text = OutFile::signedChars(joined.amount, text);
            *text++ = d;
            out->commit(text);
            writeDelimitedText(*out, transaction->number, numberQuoting.needsQuoting(transaction->number, d));
            out->put(d);
            writeDelimitedText(*out, transaction->note, noteQuoting.needsQuoting(transaction->note, d));
            out->put('\n');
        } else {
            text = out->reserve(5 + OutFile::kMaxSigned);
            *text++ = d;
            *text++ = d;
            text = OutFile::signedChars(joined.amount, text);
            *text++ = d;
            *text++ = d;
            *text++ = '\n';
            out->commit(text);
        }
    }
}

}  // namespace exports
