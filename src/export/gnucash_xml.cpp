#include "export/gnucash_xml.h"

#include <algorithm>
#include <cstring>

#include "book/account_kind.h"
#include "book/book.h"
#include "export/gnucash_currencies.h"
#include "export/xml_escape.h"

namespace exports {

// Every GUID of the book is eight hex digits that say what it names, then a
// number of 24 decimal digits, so that no two objects share one.
constexpr std::string_view kAccountGuid = "00acc400";             // the account's unique ID
constexpr std::string_view kMissingAccountGuid = "00acc401";      // the unique ID its splits name
constexpr std::string_view kImbalanceAccountGuid = "00acc402";    // 0
constexpr std::string_view kTransactionGuid = "00baca00";         // the transaction's unique ID
constexpr std::string_view kMissingTransactionGuid = "00baca01";  // the unique ID its splits name
constexpr std::string_view kSplitGuid = "00beef00";               // the split's unique ID
constexpr std::string_view kBalancingSplitGuid = "00beef01";      // its number in the book, from 1

// Made in place and written in one piece: a book has seven or more GUIDs
// per transaction, and writeZeroPadded took a sixth of its instructions.
static void writeGuid(OutFile& out, std::string_view kind, uint32_t number) {
    char guid[32];
    std::memcpy(guid, kind.data(), 8);
    std::memset(guid + 8, '0', 24);
    for (char* at = guid + 32; number != 0; number /= 10) *--at = char('0' + number % 10);
    out.write(guid, sizeof guid);
}

static void writeCurrency(OutFile& out, const char* element, std::string_view currency) {
    out.write("  <");
    out.write(element);
    out.write(">\n    <cmdty:space>CURRENCY</cmdty:space>\n    <cmdty:id>");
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
              "<gnc:commodity version=\"2.0.0\">\n  <cmdty:space>CURRENCY</cmdty:space>\n  <cmdty:id>");
    out.write(currency);
    out.write("</cmdty:id>\n</gnc:commodity>\n<gnc:count-data cd:type=\"account\">");
    out.writeUnsigned(accountCount);
    out.write("</gnc:count-data>\n");
}

// An account element from its act:id on, up to its commodity.
static void writeAccountIdentity(OutFile& out, std::string_view kind, uint32_t number, const char* type,
                                 std::string_view currency) {
    out.write("</act:name>\n  <act:id type=\"guid\">");
    writeGuid(out, kind, number);
    out.write("</act:id>\n  <act:type>");
    out.write(type);
    out.write("</act:type>\n");
    // The form GnuCash writes: its loader calls act:currency obsolete, and
    // logs an unbalanced edit for every account that has it.
    writeCurrency(out, "act:commodity", currency);
    out.write("  <act:commodity-scu>100</act:commodity-scu>\n");
}

void writeGnucashAccount(OutFile& out, const records::Account& account, bool withParent, std::string_view currency) {
    out.write("<gnc:account version=\"2.0.0\">\n  <act:name>");
    // GnuCash keeps an account without a name, but Skrooge then drops every
    // operation of the book.
    if (account.name.empty()) {
        out.write("Account ");
        out.writeUnsigned(account.uniqueId);
    } else {
        writeXmlText(out, account.name);
    }
    writeAccountIdentity(out, kAccountGuid, account.uniqueId, book::kindOf(account.type).gnucashType, currency);
    if (!account.description.empty()) {
        out.write("  <act:description>");
        writeXmlText(out, account.description);
        out.write("</act:description>\n");
    }
    out.write(
        "  <act:slots>\n    <slot>\n      <slot:key>notes</slot:key>\n      <slot:value type=\"string\"/>\n"
        "    </slot>\n  </act:slots>\n");
    if (withParent) {
        out.write("  <act:parent type=\"guid\">");
        writeGuid(out, kAccountGuid, account.parentId);
        out.write("</act:parent>\n");
    }
    out.write("</gnc:account>\n");
}

void writeGnucashMissingAccount(OutFile& out, uint32_t uid, std::string_view currency) {
    out.write("<gnc:account version=\"2.0.0\">\n  <act:name>Missing account ");
    out.writeUnsigned(uid);
    writeAccountIdentity(out, kMissingAccountGuid, uid, "BANK", currency);
    out.write("</gnc:account>\n");
}

void writeGnucashImbalanceAccount(OutFile& out, std::string_view currency) {
    out.write("<gnc:account version=\"2.0.0\">\n  <act:name>Imbalance-");
    out.write(gnucashCurrencyMnemonic(currency));
    writeAccountIdentity(out, kImbalanceAccountGuid, 0, "BANK", currency);
    out.write("</gnc:account>\n");
}

void writeGnucashTransactionCount(OutFile& out, uint32_t transactionCount) {
    out.write("<gnc:count-data cd:type=\"transaction\">");
    out.writeUnsigned(transactionCount);
    out.write("</gnc:count-data>\n");
}

static void writeGnucashSplit(OutFile& out, std::string_view kind, uint32_t number, bool cleared, int64_t amount,
                              std::string_view accountKind, uint32_t account) {
    out.write("    <trn:split>\n      <split:id type=\"guid\">");
    writeGuid(out, kind, number);
    out.write("</split:id>\n      <split:reconciled-state>");
    out.put(cleared ? 'c' : 'n');
    out.write("</split:reconciled-state>\n      <split:value>");
    out.writeSigned(amount);
    out.write("/100</split:value>\n      <split:quantity>");
    out.writeSigned(amount);
    out.write("/100</split:quantity>\n      <split:account type=\"guid\">");
    writeGuid(out, accountKind, account);
    out.write("</split:account>\n    </trn:split>\n");
}

GnucashAccountIds::GnucashAccountIds(std::span<const uint32_t> uids) {
    uint32_t end = 0;
    for (const uint32_t uid : uids) end = std::max(end, uid + 1);
    present.assign(end, false);
    for (const uint32_t uid : uids) present[uid] = true;
}

void writeGnucashTransaction(OutFile& out, const TransactionGroup& group, const GnucashAccountIds& accounts,
                             uint32_t* balancingSplits, std::string_view currency) {
    const records::TransactionFields& transaction = *group.transaction;
    // GnuCash refuses a date that names no day of the calendar and loads the
    // transaction without one: such a transaction is dated on the book's
    // first day, as the journals date it.
    char date[records::kPalmDateTextMax];
    const size_t dateLength =
        records::palmDateChars(book::isCalendarDate(transaction.date) ? transaction.date : book::kFirstDay, date);
    out.write("<gnc:transaction version=\"2.0.0\">\n  <trn:id type=\"guid\">");
    writeGuid(out, group.missing ? kMissingTransactionGuid : kTransactionGuid, transaction.uniqueId);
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
    out.write("</trn:description>\n");
    // GnuCash keeps a transaction's notes in a slot, and writes none for a
    // transaction without them.
    if (!transaction.note.empty()) {
        out.write("  <trn:slots>\n    <slot>\n      <slot:key>notes</slot:key>\n      <slot:value type=\"string\">");
        writeXmlText(out, transaction.note);
        out.write("</slot:value>\n    </slot>\n  </trn:slots>\n");
    }
    out.write("  <trn:splits>\n");
    for (const records::Split& split : group.splits) {
        // GnuCash moves a split whose account it cannot find to an account
        // of its own, and logs an error for it.
        writeGnucashSplit(out, kSplitGuid, split.uniqueId, !(split.recordFlags & 1), split.amount,
                          accounts.contains(split.accountUid) ? kAccountGuid : kMissingAccountGuid, split.accountUid);
    }
    // GnuCash's own balancing split: not cleared, the imbalance account's.
    if (group.sum != 0) {
        writeGnucashSplit(out, kBalancingSplitGuid, ++*balancingSplits, false, -group.sum, kImbalanceAccountGuid, 0);
    }
    out.write("  </trn:splits>\n</gnc:transaction>\n");
}

void writeGnucashTrailer(OutFile& out) {
    out.write(
        "</gnc-v2>\n\n<!-- Local variables: -->\n<!-- mode: xml        -->\n<!-- End:             -->\n");
}

}  // namespace exports
