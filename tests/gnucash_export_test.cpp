// The transactions export as a GnuCash XML document: exact bytes, escaping
// of record texts, well-formedness checked by xmllint and the document
// opened by GnuCash itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/database_set.h"
#include "app/settings.h"
#include "export/gnucash_xml.h"
#include "export/out_file.h"
#include "export/xml_escape.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const int32_t kGnucash = OPT_TRANSACTIONS | OPT_GNUCASH;

// xmllint must take the document as well-formed, namespaces included.
void expectWellFormed(const std::string& path) {
    RunResult lint = runProgram("/usr/bin/xmllint", {"--noout", path}, "/");
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    EXPECT_EQ(lint.err, "");
}

struct Document {
    bool result = false;
    std::string path;  // inside dir
    std::string text;
    std::string errors;
};

// Builds the fixture into dir and writes the GnuCash document there; adjust,
// when given, changes the settings of the run first.
Document exportDocument(const TempDir& dir, const std::string& json, bool dropAccounts = false,
                        void (*adjust)(Settings&) = nullptr) {
    Document doc;
    buildFixture(json, dir.path());
    FILE* console = std::tmpfile();
    FILE* errors = std::tmpfile();
    Settings settings(console);
    useFixtureDatabases(&settings, dir);
    settings.outputPath = dir.file("book.gnucash");
    settings.flags = kGnucash;
    if (adjust) adjust(settings);
    {
        DatabaseSet set(console, errors);
        set.settings = &settings;
        EXPECT_TRUE(set.load());
        if (dropAccounts) set.accounts.reset();
        doc.result = set.writeTransactions();
    }
    doc.errors = drainStream(errors);
    std::fclose(console);
    std::fclose(errors);
    doc.path = settings.outputPath;
    doc.text = readFile(doc.path);
    expectWellFormed(doc.path);
    return doc;
}

const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
    "<gnc-v2\n"
    "     xmlns:gnc=\"http://www.gnucash.org/XML/gnc\"\n"
    "     xmlns:act=\"http://www.gnucash.org/XML/act\"\n"
    "     xmlns:book=\"http://www.gnucash.org/XML/book\"\n"
    "     xmlns:cd=\"http://www.gnucash.org/XML/cd\"\n"
    "     xmlns:cmdty=\"http://www.gnucash.org/XML/cmdty\"\n"
    "     xmlns:price=\"http://www.gnucash.org/XML/price\"\n"
    "     xmlns:slot=\"http://www.gnucash.org/XML/slot\"\n"
    "     xmlns:split=\"http://www.gnucash.org/XML/split\"\n"
    "     xmlns:sx=\"http://www.gnucash.org/XML/sx\"\n"
    "     xmlns:trn=\"http://www.gnucash.org/XML/trn\"\n"
    "     xmlns:ts=\"http://www.gnucash.org/XML/ts\"\n"
    "     xmlns:fs=\"http://www.gnucash.org/XML/fs\"\n"
    "     xmlns:bgt=\"http://www.gnucash.org/XML/bgt\"\n"
    "     xmlns:recurrence=\"http://www.gnucash.org/XML/recurrence\"\n"
    "     xmlns:lot=\"http://www.gnucash.org/XML/lot\"\n"
    "     xmlns:addr=\"http://www.gnucash.org/XML/addr\"\n"
    "     xmlns:owner=\"http://www.gnucash.org/XML/owner\"\n"
    "     xmlns:billterm=\"http://www.gnucash.org/XML/billterm\"\n"
    "     xmlns:bt-days=\"http://www.gnucash.org/XML/bt-days\"\n"
    "     xmlns:bt-prox=\"http://www.gnucash.org/XML/bt-prox\"\n"
    "     xmlns:cust=\"http://www.gnucash.org/XML/cust\"\n"
    "     xmlns:employee=\"http://www.gnucash.org/XML/employee\"\n"
    "     xmlns:entry=\"http://www.gnucash.org/XML/entry\"\n"
    "     xmlns:invoice=\"http://www.gnucash.org/XML/invoice\"\n"
    "     xmlns:job=\"http://www.gnucash.org/XML/job\"\n"
    "     xmlns:order=\"http://www.gnucash.org/XML/order\"\n"
    "     xmlns:taxtable=\"http://www.gnucash.org/XML/taxtable\"\n"
    "     xmlns:tte=\"http://www.gnucash.org/XML/tte\"\n"
    "     xmlns:vendor=\"http://www.gnucash.org/XML/vendor\">\n";

// Right after the root start tag: the one commodity of the book.
const char kCommodity[] =
    "<gnc:count-data cd:type=\"commodity\">1</gnc:count-data>\n"
    "<gnc:commodity version=\"2.0.0\">\n"
    "  <cmdty:space>ISO4217</cmdty:space>\n"
    "  <cmdty:id>PLZ</cmdty:id>\n"
    "</gnc:commodity>\n";

const char kTrailer[] =
    "</gnc-v2>\n\n<!-- Local variables: -->\n<!-- mode: xml        -->\n<!-- End:             -->\n";

// ---------------------------------------------------------------------------
// The document, byte for byte.

TEST(GnucashExportDocument, ExactBytes) {
    TempDir dir;
    Document doc = exportDocument(dir, R"({
        "accounts": {"records": [
          {"uid": 1234, "name": "Rent & <Bills>", "description": "Caf\u00e9\u0081\u0001", "parentId": 1,
           "type": 3},
          {"uid": 1, "name": "Bank", "type": 0, "balance": 99},
          {"uid": 2, "name": "Loop", "parentId": 2, "type": 7},
          {"uid": 9, "raw": "00"}]},
        "splits": {"records": [
          {"uid": 10, "transaction": 100, "account": 1, "amount": -1234, "line": 2, "attributes": 1},
          {"uid": 11, "transaction": 100, "account": 1234, "amount": 1234, "line": 1},
          {"uid": 12, "transaction": 101, "account": 2, "amount": 5, "line": 1},
          {"uid": 13, "transaction": 102, "account": 1, "amount": 8, "line": 1}]},
        "transactions": {"records": [
          {"uid": 100, "numSplits": 2, "date": "2005-03-07", "payee": "A&B", "number": "<12>", "note": "not written"},
          {"uid": 101, "numSplits": 0, "date": 0, "payee": "", "number": ""},
          {"uid": 102, "numSplits": 3, "date": "2005-11-29", "payee": "Short"},
          {"uid": 103, "numSplits": 1, "payee": "Unused"}]}})");
    EXPECT_TRUE(doc.result);
    EXPECT_EQ(doc.errors, "Missing split no. 2 for transaction id 102\n");
    const char* notes =
        "  <act:slots>\n"
        "    <slot>\n"
        "      <slot:key>notes</slot:key>\n"
        "      <slot:value type=\"string\"/>\n"
        "    </slot>\n"
        "  </act:slots>\n";
    const char* currency =
        "    <cmdty:space>ISO4217</cmdty:space>\n"
        "    <cmdty:id>PLZ</cmdty:id>\n";
    std::string expected = std::string(kHead) + kCommodity +
        "<gnc:count-data cd:type=\"account\">4</gnc:count-data>\n"
        // The parent first, its child held back until then.
        "<gnc:account version=\"2.0.0\">\n"
        "  <act:name>Bank</act:name>\n"
        "  <act:id type=\"guid\">00acc400000000000000000000000001</act:id>\n"
        "  <act:type>BANK</act:type>\n"
        "  <act:currency>\n" + currency + "  </act:currency>\n"
        "  <act:currency-scu>100</act:currency-scu>\n" + notes +
        "</gnc:account>\n"
        "<gnc:account version=\"2.0.0\">\n"
        "  <act:name>Rent &amp; &lt;Bills&gt;</act:name>\n"
        "  <act:id type=\"guid\">00acc400000000000000000000001234</act:id>\n"
        "  <act:type>EXPENSE</act:type>\n"
        "  <act:currency>\n" + currency + "  </act:currency>\n"
        "  <act:currency-scu>100</act:currency-scu>\n"
        "  <act:description>Caf\xE9&#x81;?</act:description>\n" + notes +
        "  <act:parent type=\"guid\">00acc400000000000000000000000001</act:parent>\n"
        "</gnc:account>\n"
        // Its own parent: no parent link.
        "<gnc:account version=\"2.0.0\">\n"
        "  <act:name>Loop</act:name>\n"
        "  <act:id type=\"guid\">00acc400000000000000000000000002</act:id>\n"
        "  <act:type>UNKNOWN</act:type>\n"
        "  <act:currency>\n" + currency + "  </act:currency>\n"
        "  <act:currency-scu>100</act:currency-scu>\n" + notes +
        "</gnc:account>\n"
        "<gnc:count-data cd:type=\"transaction\">4</gnc:count-data>\n"
        "<gnc:transaction version=\"2.0.0\">\n"
        "  <trn:id type=\"guid\">00baca00000000000000000000000100</trn:id>\n"
        "  <trn:currency>\n" + currency + "  </trn:currency>\n"
        "  <trn:num>&lt;12&gt;</trn:num>\n"
        "  <trn:date-posted>\n"
        "    <ts:date>2005-03-07 12:00:00 +0000</ts:date>\n"
        "  </trn:date-posted>\n"
        "  <trn:date-entered>\n"
        "    <ts:date>2005-03-07 12:00:00 +0000</ts:date>\n"
        "  </trn:date-entered>\n"
        "  <trn:description>A&amp;B</trn:description>\n"
        "  <trn:splits>\n"
        "    <trn:split>\n"
        "      <split:id type=\"guid\">00beef00000000000000000000000011</split:id>\n"
        "      <split:reconciled-state>c</split:reconciled-state>\n"
        "      <split:value>1234/100</split:value>\n"
        "      <split:quantity>1234/100</split:quantity>\n"
        "      <split:account type=\"guid\">00acc400000000000000000000001234</split:account>\n"
        "    </trn:split>\n"
        "    <trn:split>\n"
        "      <split:id type=\"guid\">00beef00000000000000000000000010</split:id>\n"
        "      <split:reconciled-state>n</split:reconciled-state>\n"
        "      <split:value>-1234/100</split:value>\n"
        "      <split:quantity>-1234/100</split:quantity>\n"
        "      <split:account type=\"guid\">00acc400000000000000000000000001</split:account>\n"
        "    </trn:split>\n"
        "  </trn:splits>\n"
        "</gnc:transaction>\n"
        // Split count 0: its split still comes in, no number, no date.
        "<gnc:transaction version=\"2.0.0\">\n"
        "  <trn:id type=\"guid\">00baca00000000000000000000000101</trn:id>\n"
        "  <trn:currency>\n" + currency + "  </trn:currency>\n"
        "  <trn:date-posted>\n"
        "    <ts:date>No Date Supplied 12:00:00 +0000</ts:date>\n"
        "  </trn:date-posted>\n"
        "  <trn:date-entered>\n"
        "    <ts:date>No Date Supplied 12:00:00 +0000</ts:date>\n"
        "  </trn:date-entered>\n"
        "  <trn:description></trn:description>\n"
        "  <trn:splits>\n"
        "    <trn:split>\n"
        "      <split:id type=\"guid\">00beef00000000000000000000000012</split:id>\n"
        "      <split:reconciled-state>c</split:reconciled-state>\n"
        "      <split:value>5/100</split:value>\n"
        "      <split:quantity>5/100</split:quantity>\n"
        "      <split:account type=\"guid\">00acc400000000000000000000000002</split:account>\n"
        "    </trn:split>\n"
        "  </trn:splits>\n"
        "</gnc:transaction>\n"
        // Ended early by the missing split, still closed.
        "<gnc:transaction version=\"2.0.0\">\n"
        "  <trn:id type=\"guid\">00baca00000000000000000000000102</trn:id>\n"
        "  <trn:currency>\n" + currency + "  </trn:currency>\n"
        "  <trn:date-posted>\n"
        "    <ts:date>2005-11-29 12:00:00 +0000</ts:date>\n"
        "  </trn:date-posted>\n"
        "  <trn:date-entered>\n"
        "    <ts:date>2005-11-29 12:00:00 +0000</ts:date>\n"
        "  </trn:date-entered>\n"
        "  <trn:description>Short</trn:description>\n"
        "  <trn:splits>\n"
        "    <trn:split>\n"
        "      <split:id type=\"guid\">00beef00000000000000000000000013</split:id>\n"
        "      <split:reconciled-state>c</split:reconciled-state>\n"
        "      <split:value>8/100</split:value>\n"
        "      <split:quantity>8/100</split:quantity>\n"
        "      <split:account type=\"guid\">00acc400000000000000000000000001</split:account>\n"
        "    </trn:split>\n"
        "  </trn:splits>\n"
        "</gnc:transaction>\n" +
        kTrailer;
    EXPECT_EQ(doc.text, expected);
}

TEST(GnucashExportDocument, EmptySplitsTableHasNoTransactionElements) {
    TempDir dir;
    Document doc = exportDocument(dir, R"({"accounts": {"records": []}, "splits": {"records": []},
                                           "transactions": {"records": [{"uid": 5, "numSplits": 1}]}})");
    EXPECT_TRUE(doc.result);
    EXPECT_EQ(doc.errors, "");
    EXPECT_EQ(doc.text, std::string(kHead) + kCommodity +
                            "<gnc:count-data cd:type=\"account\">0</gnc:count-data>\n"
                            "<gnc:count-data cd:type=\"transaction\">1</gnc:count-data>\n" + kTrailer);
}

// Without an accounts table the document still has its declaration and root.
TEST(GnucashExportDocument, MissingAccountsTableStillGivesADocument) {
    TempDir dir;
    Document doc = exportDocument(dir, R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
                                           "splits": {"records": []}, "transactions": {"records": []}})",
                                  true);
    EXPECT_TRUE(doc.result);
    EXPECT_EQ(doc.errors, "Null accounts table.  Proceeding anyways\n");
    EXPECT_EQ(doc.text, std::string(kHead) + kCommodity +
                            "<gnc:count-data cd:type=\"account\">0</gnc:count-data>\n"
                            "<gnc:count-data cd:type=\"transaction\">0</gnc:count-data>\n" + kTrailer);
}

// A transaction written in two groups: two elements with one identifier.
TEST(GnucashExportDocument, MoreSplitsThanTheCountGiveTwoElements) {
    TempDir dir;
    Document doc = exportDocument(dir, R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
        "splits": {"records": [
          {"uid": 10, "transaction": 7, "account": 1, "amount": 1, "line": 1},
          {"uid": 11, "transaction": 7, "account": 1, "amount": 2, "line": 2}]},
        "transactions": {"records": [{"uid": 7, "numSplits": 1, "date": "2005-01-01"}]}})");
    EXPECT_EQ(doc.errors, "");
    const std::string id = "<trn:id type=\"guid\">00baca00000000000000000000000007</trn:id>";
    size_t first = doc.text.find(id);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(doc.text.find(id, first + 1), std::string::npos);
    EXPECT_EQ(doc.text.find("00beef00000000000000000000000010"),
              doc.text.rfind("00beef00000000000000000000000010"));
}

// ---------------------------------------------------------------------------
// Escaping of record texts.

TEST(GnucashExportEscaping, XmlTextTable) {
    struct Case {
        std::string text, written;
    };
    const Case cases[] = {
        {"", ""},
        {"Plain text 123", "Plain text 123"},
        {"a&b<c>d&&", "a&amp;b&lt;c&gt;d&amp;&amp;"},
        {"&amp;", "&amp;amp;"},
        {"\x01\x02\x08\x0B\x0C\x0E\x1F", "???????"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"\x80\x81\x8D\x8F\x90\x9D\x9E\xE9\xFF", "\x80&#x81;&#x8D;&#x8F;&#x90;&#x9D;\x9E\xE9\xFF"},
        {"\"quotes' stay\"", "\"quotes' stay\""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        OutFile out;
        ASSERT_TRUE(out.open(dir.file("text").c_str()));
        writeXmlText(out, c.text);
        ASSERT_TRUE(out.close());
        EXPECT_EQ(readFile(dir.file("text")), c.written) << c.text;
    }
}

// Every byte a record text can hold, in every escaped field.
TEST(GnucashExportEscaping, EveryByteGivesAWellFormedDocument) {
    std::string all;
    char code[8];
    for (int byte = 1; byte < 256; ++byte) {
        std::snprintf(code, sizeof code, "\\u%04x", byte);
        all += code;
    }
    TempDir dir;
    Document doc = exportDocument(dir, R"({"accounts": {"records": [{"uid": 1, "name": ")" + all +
                                           R"(", "description": ")" + all + R"("}]},
        "splits": {"records": [{"uid": 2, "transaction": 3, "account": 1, "amount": 1, "line": 1}]},
        "transactions": {"records": [{"uid": 3, "numSplits": 1, "payee": ")" + all + R"(", "number": ")" +
                                           all + R"("}]}})");
    EXPECT_TRUE(doc.result);
    const std::string controls = std::string(8, '?') + "\t\n??\r" + std::string(18, '?') + " !\"#$%&amp;'";
    EXPECT_NE(doc.text.find("<act:name>" + controls), std::string::npos);
    EXPECT_NE(doc.text.find("<trn:num>" + controls), std::string::npos);
}

// ---------------------------------------------------------------------------
// GnuCash itself opens the document.

TEST(GnucashExportPeer, GnucashOpensTheBookWithTreeAndBalances) {
    TempDir dir;
    Document doc = exportDocument(dir, R"({
        "accounts": {"records": [
          {"uid": 4, "name": "Groceries & <Food>", "parentId": 3, "type": 3},
          {"uid": 3, "name": "Expenses", "type": 3, "description": "All \"spending\""},
          {"uid": 1, "name": "Caf\u00e9 \u20ac Bank", "type": 0},
          {"uid": 2, "name": "Self Loop", "parentId": 2, "type": 4},
          {"uid": 5, "name": "Loop A", "parentId": 6, "type": 2},
          {"uid": 6, "name": "Loop B", "parentId": 5, "type": 5},
          {"uid": 7, "name": "Card", "parentId": 1, "type": 1},
          {"uid": 8, "name": "Odd \u0081 type", "type": 9, "description": "ctl\u0001"}]},
        "splits": {"records": [
          {"uid": 10, "transaction": 100, "account": 1, "amount": -1000, "line": 1},
          {"uid": 11, "transaction": 100, "account": 4, "amount": 1000, "line": 2, "attributes": 1},
          {"uid": 12, "transaction": 101, "account": 2, "amount": 300, "line": 1},
          {"uid": 13, "transaction": 101, "account": 5, "amount": -300, "line": 2},
          {"uid": 14, "transaction": 102, "account": 7, "amount": -50, "line": 1},
          {"uid": 15, "transaction": 102, "account": 3, "amount": 30, "line": 2},
          {"uid": 16, "transaction": 102, "account": 8, "amount": 20, "line": 3},
          {"uid": 17, "transaction": 103, "account": 6, "amount": 77, "line": 1},
          {"uid": 18, "transaction": 999, "account": 1, "amount": 5, "line": 1}]},
        "transactions": {"records": [
          {"uid": 100, "numSplits": 2, "date": "2005-03-07", "payee": "Shop & <Co> \u00e9", "number": "1&2"},
          {"uid": 101, "numSplits": 0, "date": "2005-03-08", "payee": "Zero count"},
          {"uid": 102, "numSplits": 2, "date": "2005-03-09", "payee": "Three in two"},
          {"uid": 103, "numSplits": 3, "date": "2005-03-10", "payee": "Short"},
          {"uid": 104, "numSplits": 1, "date": "2005-03-11", "payee": "No splits"}]}})");
    ASSERT_TRUE(doc.result);
    EXPECT_EQ(doc.errors,
              "Missing split no. 2 for transaction id 102\n"
              "Missing split no. 2 for transaction id 103\n"
              "Cannot find transaction id 999 for split id 18\n");
    // Names as GnuCash hands them out (UTF-8); balances in hundredths.
    writeFile(dir.file("expected.json"), R"({"transactions": 4, "accounts": [
        {"name": "Groceries & <Food>", "type": "EXPENSE", "parent": "Expenses", "balance": 1000},
        {"name": "Expenses", "type": "EXPENSE", "parent": null, "balance": 30},
        {"name": "Caf\u00e9 \u20ac Bank", "type": "BANK", "parent": null, "balance": -1000},
        {"name": "Self Loop", "type": "CASH", "parent": null, "balance": 300},
        {"name": "Loop A", "type": "INCOME", "parent": null, "balance": -300},
        {"name": "Loop B", "type": "EQUITY", "parent": null, "balance": 77},
        {"name": "Card", "type": "CREDIT", "parent": "Caf\u00e9 \u20ac Bank", "balance": -50},
        {"name": "Odd \u0081 type", "type": "NONE", "parent": null, "balance": 20}]})");
    RunResult peer = runProgram("/usr/bin/python3",
                                {sourceDir() + "/tests/gnucash_open.py", doc.path, dir.file("expected.json")},
                                dir.path());
    EXPECT_EQ(peer.status, 0) << peer.out << peer.err;
}


// With -U -C EUR: GnuCash reads the names and payees back with their
// characters, and every account and transaction is in euros.
TEST(GnucashExportPeer, Utf8BookInEurosReadsBackItsTexts) {
    TempDir dir;
    Document doc = exportDocument(dir, R"({
        "accounts": {"records": [
          {"uid": 1, "name": "Caf\u00e9 \u20ac Bank", "type": 0, "description": "\u0160ediv\u00fd \u0081"},
          {"uid": 2, "name": "\u0160koda & <Co>", "parentId": 1, "type": 1},
          {"uid": 3, "name": "D\u00e9penses \u2026", "type": 3}]},
        "splits": {"records": [
          {"uid": 10, "transaction": 100, "account": 1, "amount": -1999, "line": 1},
          {"uid": 11, "transaction": 100, "account": 3, "amount": 1999, "line": 2},
          {"uid": 12, "transaction": 101, "account": 2, "amount": -500, "line": 1},
          {"uid": 13, "transaction": 101, "account": 3, "amount": 500, "line": 2}]},
        "transactions": {"records": [
          {"uid": 100, "numSplits": 2, "date": "2005-03-07", "payee": "Caf\u00e9 \u20ac 5", "number": "\u0160 1"},
          {"uid": 101, "numSplits": 2, "date": "2005-03-08", "payee": "\u0160t\u00e9p\u00e1n"}]}})",
                                  false, [](Settings& settings) {
                                      settings.utf8Texts = true;
                                      settings.currencyCode = "EUR";
                                  });
    ASSERT_TRUE(doc.result);
    EXPECT_EQ(doc.text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u);
    EXPECT_NE(doc.text.find("<gnc:commodity version=\"2.0.0\">\n  <cmdty:space>ISO4217</cmdty:space>\n"
                            "  <cmdty:id>EUR</cmdty:id>\n</gnc:commodity>\n<gnc:count-data cd:type=\"account\">"),
              std::string::npos);
    EXPECT_EQ(doc.text.find("PLZ"), std::string::npos);
    // The unassigned byte stays a character reference.
    EXPECT_NE(doc.text.find("\xC5\xA0" "ediv\xC3\xBD &#x81;"), std::string::npos);
    writeFile(dir.file("expected.json"), R"({"transactions": 2, "currency": "EUR",
        "payees": ["Caf\u00e9 \u20ac 5", "\u0160t\u00e9p\u00e1n"],
        "accounts": [
        {"name": "Caf\u00e9 \u20ac Bank", "type": "BANK", "parent": null, "balance": -1999},
        {"name": "\u0160koda & <Co>", "type": "CREDIT", "parent": "Caf\u00e9 \u20ac Bank", "balance": -500},
        {"name": "D\u00e9penses \u2026", "type": "EXPENSE", "parent": null, "balance": 2499}]})");
    RunResult peer = runProgram("/usr/bin/python3",
                                {sourceDir() + "/tests/gnucash_open.py", doc.path, dir.file("expected.json")},
                                dir.path());
    EXPECT_EQ(peer.status, 0) << peer.out << peer.err;
}

// Skrooge reads the book too (it refuses one that never defines its
// commodity): the sample household with the balances of its bank, card and
// cash accounts, and a hostile book that only has to convert. Income and
// expense accounts become Skrooge categories, so they have no balance there.
TEST(GnucashExportPeer, SkroogeConvertsTheSampleBookAndAHostileOne) {
    TempDir dir;
    const std::string samples = sourceDir() + "/samples";
    writeFile(dir.file("sample.json"), R"({"balances": {"Current Account": 789101, "Savings": 562590,
                                                      "Visa": -9770, "Wallet": 20015}})");
    // As it is, and in UTF-8 and euros.
    const std::vector<std::string> variants[] = {{}, {"-U", "-C", "EUR"}};
    for (const std::vector<std::string>& extra : variants) {
        std::vector<std::string> args = {"-d", samples, "-a", "TallyVale-Accounts.pdb", "-s", "TallyVale-Splits.pdb",
                                         "-t", "TallyVale-Transactions.pdb", "-d", dir.path(), "-G", "-o",
                                         "sample.gnucash"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult sample = runTool(args, dir.path());
        ASSERT_EQ(sample.status, 0) << sample.out << sample.err;
        RunResult peer = runProgram("/usr/bin/python3",
                                    {sourceDir() + "/tests/skrooge_open.py", dir.file("sample.gnucash"),
                                     dir.file("sample.json")},
                                    dir.path());
        EXPECT_EQ(peer.status, 0) << extra.size() << " extra words\n" << peer.out << peer.err;
    }

    TempDir hostile;
    Document doc = exportDocument(hostile, R"({
        "accounts": {"records": [
          {"uid": 4, "name": "Groceries & <Food>", "parentId": 3, "type": 3},
          {"uid": 3, "name": "Expenses", "type": 3, "description": "All \"spending\" ]]> --"},
          {"uid": 1, "name": "Caf\u00e9 \u20ac \u0081 Bank", "type": 0},
          {"uid": 2, "name": "Self Loop", "parentId": 2, "type": 4},
          {"uid": 5, "name": "Loop A", "parentId": 6, "type": 2},
          {"uid": 6, "name": "Loop B", "parentId": 5, "type": 5},
          {"uid": 7, "name": "", "type": 1},
          {"uid": 8, "name": "Odd type\u0001", "type": 9},
          {"uid": 9, "raw": "00"}]},
        "splits": {"records": [
          {"uid": 10, "transaction": 100, "account": 1, "amount": -1000, "line": 1},
          {"uid": 11, "transaction": 100, "account": 4, "amount": 1000, "line": 2, "attributes": 1},
          {"uid": 12, "transaction": 101, "account": 2, "amount": 300, "line": 1},
          {"uid": 13, "transaction": 101, "account": 5, "amount": -300, "line": 2},
          {"uid": 14, "transaction": 102, "account": 7, "amount": -2147483648, "line": 1},
          {"uid": 15, "transaction": 102, "account": 8, "amount": 2147483647, "line": 2},
          {"uid": 16, "transaction": 103, "account": 99, "amount": 77, "line": 1},
          {"uid": 17, "transaction": 999, "account": 1, "amount": 5, "line": 1}]},
        "transactions": {"records": [
          {"uid": 100, "numSplits": 2, "date": "2005-03-07", "payee": "Shop & <Co> \u00e9\u0001", "number": "1&2"},
          {"uid": 101, "numSplits": 0, "date": 0, "payee": ""},
          {"uid": 102, "numSplits": 3, "date": "2031-12-31", "payee": "]]>"},
          {"uid": 103, "numSplits": 1, "date": "1904-01-01", "payee": "To nowhere"}]}})");
    ASSERT_TRUE(doc.result);
    writeFile(hostile.file("hostile.json"), R"({"balances": {}})");
    RunResult peer = runProgram("/usr/bin/python3",
                                {sourceDir() + "/tests/skrooge_open.py", doc.path, hostile.file("hostile.json")},
                                hostile.path());
    EXPECT_EQ(peer.status, 0) << peer.out << peer.err;
}

}  // namespace
