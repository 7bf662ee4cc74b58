#include "export/gnucash_xml.h"

#include "book/account_kind.h"
#include "export/xml_escape.h"

// "%024u"
static void writeGuidNumber(OutFile& out, uint32_t value) { out.writeZeroPadded(value, 24); }

// "%024d": a negative number keeps its sign in front of 23 digits.
static void writeSignedGuidNumber(OutFile& out, int32_t value) {
    if (value < 0) {
        out.put('-');
        out.writeZeroPadded(uint64_t(-int64_t(value)), 23);
        return;
    }
    out.writeZeroPadded(uint64_t(value), 24);
}

static void writeCurrency(OutFile& out, const char* element, std::string_view currency) {
    out.write("  <");
    out.write(element);
    out.write(">\n    <cmdty:space>ISO4217</cmdty:space>\n    <cmdty:id>");
    out.write(currency);
    out.write("</cmdty:id>\n  </");
    out.write(element);
    out.write(">\n");
}

void writeGnucashHead(OutFile& out, uint32_t accountCount, bool utf8Texts, std::string_view currency) {
    // GnuCash reads the document only when every prefix it uses is declared.
    static const char* const kPrefixes[] = {
        "gnc",      "act",      "book",    "cd",     "cmdty",    "price", "slot",  "split", "sx",
        "trn",      "ts",       "fs",      "bgt",    "recurrence", "lot", "addr",  "owner", "billterm",
        "bt-days",  "bt-prox",  "cust",    "employee", "entry",  "invoice", "job", "order", "taxtable",
        "tte",      "vendor",
    };
    out.write(utf8Texts ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gnc-v2"
                        : "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<gnc-v2");
    for (const char* prefix : kPrefixes) {
        out.write("\n     xmlns:");
        out.write(prefix);
        out.write("=\"http://www.gnucash.org/XML/");
        out.write(prefix);
        out.put('"');
    }
    // The commodity every account and transaction names. GnuCash finds its
    // currencies without it, but other readers of the format (Skrooge) refuse
    // a book that uses a commodity it never defines.
    out.write(">\n<gnc:count-data cd:type=\"commodity\">1</gnc:count-data>\n"
              "<gnc:commodity version=\"2.0.0\">\n  <cmdty:space>ISO4217</cmdty:space>\n  <cmdty:id>");
    out.write(currency);
    out.write("</cmdty:id>\n</gnc:commodity>\n<gnc:count-data cd:type=\"account\">");
    out.writeUnsigned(accountCount);
    out.write("</gnc:count-data>\n");
}

void writeGnucashAccount(OutFile& out, const records::Account& account, bool withParent, std::string_view currency) {
    out.write("<gnc:account version=\"2.0.0\">\n  <act:name>");
    writeXmlText(out, account.name);
    out.write("</act:name>\n  <act:id type=\"guid\">00acc400");
    writeGuidNumber(out, account.uniqueId);
    out.write("</act:id>\n  <act:type>");
    out.write(book::kindOf(account.type).gnucashType);
    out.write("</act:type>\n");
    writeCurrency(out, "act:currency", currency);
    out.write("  <act:currency-scu>100</act:currency-scu>\n");
    if (!account.description.empty()) {
        out.write("  <act:description>");
        writeXmlText(out, account.description);
        out.write("</act:description>\n");
    }
    out.write(
        "  <act:slots>\n    <slot>\n      <slot:key>notes</slot:key>\n      <slot:value type=\"string\"/>\n"
        "    </slot>\n  </act:slots>\n");
    if (withParent) {
        out.write("  <act:parent type=\"guid\">00acc400");
        writeGuidNumber(out, account.parentId);
        out.write("</act:parent>\n");
    }
    out.write("</gnc:account>\n");
}

void writeGnucashTransactionCount(OutFile& out, uint32_t transactionCount) {
    out.write("<gnc:count-data cd:type=\"transaction\">");
    out.writeUnsigned(transactionCount);
    out.write("</gnc:count-data>\n");
}

static void writeGnucashSplit(OutFile& out, const records::Split& split) {
    out.write("    <trn:split>\n      <split:id type=\"guid\">00beef00");
    writeGuidNumber(out, split.uniqueId);
    out.write("</split:id>\n      <split:reconciled-state>");
    out.put((split.recordFlags & 1) ? 'n' : 'c');
    out.write("</split:reconciled-state>\n      <split:value>");
    out.writeSigned(split.amount);
    out.write("/100</split:value>\n      <split:quantity>");
    out.writeSigned(split.amount);
    out.write("/100</split:quantity>\n      <split:account type=\"guid\">00acc400");
    writeSignedGuidNumber(out, int32_t(split.accountUid));
    out.write("</split:account>\n    </trn:split>\n");
}

void writeGnucashTransaction(OutFile& out, const records::TransactionFields& transaction,
                             std::span<const records::Split> splits, std::string_view currency) {
    char date[records::kPalmDateTextMax];
    const size_t dateLength = records::palmDateChars(transaction.date, date);
    out.write("<gnc:transaction version=\"2.0.0\">\n  <trn:id type=\"guid\">00baca00");
    writeGuidNumber(out, transaction.uniqueId);
    out.write("</trn:id>\n");
    // Without it GnuCash takes every transaction to have no currency.
    writeCurrency(out, "trn:currency", currency);
    if (!transaction.number.empty()) {
        out.write("  <trn:num>");
        writeXmlText(out, transaction.number);
        out.write("</trn:num>\n");
    }
    out.write("  <trn:date-posted>\n    <ts:date>");
    out.write(date, dateLength);
    out.write(" 12:00:00 +0000</ts:date>\n  </trn:date-posted>\n  <trn:date-entered>\n    <ts:date>");
    out.write(date, dateLength);
    out.write(" 12:00:00 +0000</ts:date>\n  </trn:date-entered>\n  <trn:description>");
    writeXmlText(out, transaction.payee);
    out.write("</trn:description>\n  <trn:splits>\n");
    for (const records::Split& split : splits) writeGnucashSplit(out, split);
    out.write("  </trn:splits>\n</gnc:transaction>\n");
}

void writeGnucashTrailer(OutFile& out) {
    out.write(
        "</gnc-v2>\n\n<!-- Local variables: -->\n<!-- mode: xml        -->\n<!-- End:             -->\n");
}
