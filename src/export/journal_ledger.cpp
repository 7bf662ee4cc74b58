// The journal in the syntax of hledger and ledger: metadata as comment lines
// "; key: value" (both read them as tags with a value), the number as the
// transaction's code and every text line as a comment line of its own.
#include <string_view>

#include "export/byte_scan.h"
#include "export/journal_syntax.h"

namespace exports {

namespace journal_syntax {

namespace {

// The keys of the metadata the journal writes.
constexpr const char* kTags[] = {"palm-uid", "palm-balance", "palm-expected-balance", "description", "note",
                                 "scheduled", "undated", "missing-transaction"};

// Calls line(text) for each line of a Palm text: lines end at CR LF, CR or LF.
template <typename Line>
void forEachLine(std::string_view text, Line line) {
    if (!byte_scan::containsAnyOf(text, '\r', '\n', '\r', '\n')) {
        line(text);
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        line(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    line(text.substr(start));
}

void preamble(JournalOut& journal) {
    OutFile& out = journal.out;
    out.write("commodity ");
    out.write(journal.currency);
    out.write("\n    format 1000.00 ");
    out.write(journal.currency);
    out.write("\n\n");
    for (const char* tag : kTags) {
        out.write("tag ");
        out.write(tag);
        out.put('\n');
    }
    out.put('\n');
}

void openAccount(JournalOut& journal, std::string_view name) {
    journal.out.write("account ");
    journal.out.write(name);
    journal.out.put('\n');
}

// One comment line per line of the text; a long line goes on as many lines
// as it takes.
void metadataText(JournalOut& journal, std::string_view key, std::string_view text) {
    forEachLine(text, [&](std::string_view line) {
        do {
            const std::string_view piece = line.substr(0, kMaxLinePalmBytes);
            line.remove_prefix(piece.size());
            journal.beginMetadata(key);
            if (!piece.empty()) journal.out.put(' ');
            writeText(journal.out, piece, TextUse::kPlain);
            journal.out.put('\n');
        } while (!line.empty());
    });
}

// DATE [(CODE)] PAYEE: a payee that would read as a code or a mark gets an
// empty code before it.
void transactionHead(JournalOut& journal, const book::Transaction& transaction, bool) {
    OutFile& out = journal.out;
    const records::TransactionFields& fields = transaction.fields;
    bool code = !fields.number.empty();
    if (!code) {
        for (const char c : fields.payee) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte == ' ' || byte == 0xA0 || journal_names::isControl(byte)) continue;
            code = c == '(' || c == '*' || c == '!';
            break;
        }
    }
    if (code) {
        out.write(" (");
        writeText(out, fields.number.substr(0, kMaxCodePalmBytes), TextUse::kLedgerCode);
        out.put(')');
    }
    if (!fields.payee.empty()) {
        out.put(' ');
        writeText(out, fields.payee.substr(0, kMaxPayeePalmBytes), TextUse::kLedgerPayee);
    }
    if (transaction.missing()) {
        out.put('\n');
        return;
    }
    // The line's end and the palm-uid line up to its number as one piece of
    // known size, where it took five writes (the metadata lead is kLedger's):
    // about 5M instructions, 3.5% of -L on the benchmark's 65,535 set.
    out.write("\n    ; palm-uid: ");
    out.writeUnsigned(transaction.uniqueId);
    out.put('\n');
}

void note(JournalOut& journal, std::string_view text) {
    if (text.empty()) return;
    // A note of one line that fits one comment line, most of them, is
    // written after its lead at once: copied when there is nothing to
    // replace (about 4.6M instructions, 3% of -L on the benchmark's 65,535
    // set), else without looking for line ends a piece at a time (1.5M).
    if (text.size() <= kMaxLinePalmBytes) {
        const size_t end = firstRunEnd(text, TextUse::kPlain);
        if (end == text.size()) {
            journal.out.write("    ; note: ");
            journal.out.write(text);
            journal.out.put('\n');
            return;
        }
        if (!byte_scan::containsAnyOf(text.substr(end), '\r', '\n', '\r', '\n')) {
            journal.out.write("    ; note: ");
            writeText(journal.out, text, TextUse::kPlain);
            journal.out.put('\n');
            return;
        }
    }
    metadataText(journal, "note", text);
}

}  // namespace

const JournalSyntax kLedger = {
    journal_names::kLedgerNames, 4, "    ; ", "", preamble, openAccount, metadataText, transactionHead, note,
};

}  // namespace journal_syntax

}  // namespace exports
