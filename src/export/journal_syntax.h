// What the journal's two syntaxes share and where they differ.
//
// The journal writer (journal.cpp) writes the same pieces in the same order
// in both syntaxes: a heading, the declarations, every account, then every
// transaction of the book with its postings. A JournalSyntax row says how a
// syntax spells each piece that differs; journal_ledger.cpp (hledger and
// ledger) and journal_beancount.cpp hold one row each. The spelling helpers
// both use are here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "book/book.h"
#include "export/journal_names.h"
#include "export/out_file.h"

namespace exports {

namespace journal_syntax {

// The date of every transaction without a real one, and of the beancount
// declarations.
constexpr char kFirstDayText[] = "1904-01-01";

// ledger refuses a line of more than 4095 bytes, and a Palm byte takes up to
// three in UTF-8: a comment line holds at most this many Palm bytes of a
// text (the rest goes on further lines), the transaction line a code and a
// payee of at most these (the rest is left out).
constexpr size_t kMaxLinePalmBytes = 1200;
constexpr size_t kMaxCodePalmBytes = 500;
constexpr size_t kMaxPayeePalmBytes = 700;

// How a text is written: every control byte becomes a space, and what would
// change how the reader parses the line is replaced.
enum class TextUse {
    kPlain,
    kLedgerPayee,      // ";" would start a comment: ","
    kLedgerCode,       // ")" would end the code: "]"
    kBeancountString,  // '"' and '\' escaped, a line break one space
};

// Writes a Palm text as UTF-8 for its use.
void writeText(OutFile& out, std::string_view text, TextUse use);
// Where the first byte writeText does not copy as it is for the use is in
// the text; its size when there is none.
size_t firstRunEnd(std::string_view text, TextUse use);

// A file path of the command line: its UTF-8 kept, any other byte taken as
// Windows-1252, so that the journal stays UTF-8 whatever the path holds.
void writePath(OutFile& out, std::string_view path);

// "-12.50": hundredths with two decimals, into text (room for 24); returns
// the length: OutFile's own amounts. A digit-pair writer of the journals'
// own ran 0.9M instructions fewer on the 65,535 set (1.7% of -L's time,
// 41 paired runs), not worth a second way of writing amounts.
inline size_t moneyText(int64_t hundredths, char* text) {
    static_assert(OutFile::kMaxMoney <= 24);
    return size_t(OutFile::moneyChars(hundredths, text) - text);
}

// Characters of a UTF-8 text (every Windows-1252 character is one column).
size_t columns(std::string_view text);

// Writes the repeat rule of a scheduled transaction in words: "Monthly,
// frequency 1, repeat on 4, repeats 12, end date 2005-12-31, to be cleared".
void writeRepeatRule(OutFile& out, const records::TransactionFields& fields);

struct JournalSyntax;

// Where the pieces of one journal go: the file, the syntax and the
// commodity of every amount. The metadata lines are inline: each
// transaction writes a few, and their keys are then known where they are
// written.
struct JournalOut {
    OutFile& out;
    const JournalSyntax& syntax;
    std::string_view currency;

    // A metadata line of an account or a transaction, up to its key and ':'.
    void beginMetadata(std::string_view key);
    void metadataNumber(std::string_view key, uint64_t value) {
        beginMetadata(key);
        out.put(' ');
        out.writeUnsigned(value);
        out.put('\n');
    }
    void metadataMoney(std::string_view key, int64_t hundredths) {
        beginMetadata(key);
        out.put(' ');
        out.writeMoney(hundredths);
        out.put('\n');
    }
    // The repeat rule of a scheduled transaction, quoted as the syntax
    // quotes strings.
    void metadataRepeatRule(std::string_view key, const records::TransactionFields& fields);
};

// How one syntax spells what differs.
struct JournalSyntax {
    const journal_names::NameRules& names;
    // Blanks in front of a posting.
    size_t postingIndent;
    // What a metadata line starts with, before its key.
    std::string_view metadataLead;
    // What the tool's own string values are put between.
    std::string_view quote;
    // What follows the heading: the commodity and what the syntax declares
    // before its accounts.
    void (*preamble)(JournalOut& journal);
    // The line that opens an account.
    void (*openAccount)(JournalOut& journal, std::string_view name);
    // A Palm text as metadata of an account or a transaction.
    void (*metadataText)(JournalOut& journal, std::string_view key, std::string_view text);
    // A transaction's line after its date, with the metadata the syntax puts
    // first. balanced: its postings add up to zero.
    void (*transactionHead)(JournalOut& journal, const book::Transaction& transaction, bool balanced);
    // The transaction's note, when the syntax writes it as metadata after
    // the others; none when the head holds it.
    void (*note)(JournalOut& journal, std::string_view note);
};

inline void JournalOut::beginMetadata(std::string_view key) {
    out.write(syntax.metadataLead);
    out.write(key);
    out.put(':');
}

inline void JournalOut::metadataRepeatRule(std::string_view key, const records::TransactionFields& fields) {
    beginMetadata(key);
    out.put(' ');
    out.write(syntax.quote);
    writeRepeatRule(out, fields);
    out.write(syntax.quote);
    out.put('\n');
}

extern const JournalSyntax kLedger;
extern const JournalSyntax kBeancount;

}  // namespace journal_syntax

}  // namespace exports
