// The journal in beancount's syntax: the declarations dated 1904-01-01,
// metadata as "key: value" lines, texts as quoted strings on one line, the
// payee and the note as the transaction's payee and narration, and the
// tool's marks as tags.
#include <string_view>

#include "export/journal_syntax.h"

namespace exports {

namespace journal_syntax {

namespace {

void preamble(JournalOut& journal) {
    OutFile& out = journal.out;
    out.write("option \"operating_currency\" \"");
    out.write(journal.currency);
    out.write("\"\n\n");
    out.write(kFirstDayText);
    out.write(" commodity ");
    out.write(journal.currency);
    out.write("\n\n");
}

void openAccount(JournalOut& journal, std::string_view name) {
    journal.out.write(kFirstDayText);
    journal.out.write(" open ");
    journal.out.write(name);
    journal.out.put(' ');
    journal.out.write(journal.currency);
    journal.out.put('\n');
}

void metadataText(JournalOut& journal, std::string_view key, std::string_view text) {
    journal.beginMetadata(key);
    journal.out.write(" \"");
    writeText(journal.out, text, TextUse::kBeancountString);
    journal.out.write("\"\n");
}

// DATE FLAG "PAYEE" "NOTE" #TAGS: a transaction that does not balance on its
// own is flagged "!".
void transactionHead(JournalOut& journal, const book::Transaction& transaction, bool balanced) {
    OutFile& out = journal.out;
    const records::TransactionFields& fields = transaction.fields;
    out.write(balanced ? " * \"" : " ! \"");
    writeText(out, fields.payee, TextUse::kBeancountString);
    // Without a note (two transactions in five of the benchmark's 65,535
    // set) its quotes are one piece: 1.0M instructions, 0.9% of -B there.
    if (fields.note.empty()) {
        out.write("\" \"\"");
    } else {
        out.write("\" \"");
        writeText(out, fields.note, TextUse::kBeancountString);
        out.put('"');
    }
    if (fields.isScheduled) out.write(" #scheduled");
    if (transaction.undated()) out.write(" #undated");
    if (transaction.missing()) out.write(" #missing-transaction");
    if (transaction.missing()) {
        out.put('\n');
    } else {
        // The line's end and the palm-uid line up to its number as one piece
        // of known size, where it took five writes (the metadata lead is
        // kBeancount's): 5.0M instructions, 3.6% of -B on the 65,535 set.
        out.write("\n  palm-uid: ");
        out.writeUnsigned(transaction.uniqueId);
        out.put('\n');
    }
    if (!fields.number.empty()) {
        out.write("  number: \"");
        writeText(out, fields.number, TextUse::kBeancountString);
        out.write("\"\n");
    }
}

}  // namespace

const JournalSyntax kBeancount = {
    journal_names::kBeancountNames, 2, "  ", "\"", preamble, openAccount, metadataText, transactionHead, nullptr,
};

}  // namespace journal_syntax

}  // namespace exports
