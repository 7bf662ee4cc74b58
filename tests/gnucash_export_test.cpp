// The transactions export as a GnuCash XML document: exact bytes, escaping
// of record texts, well-formedness checked by xmllint and the document
// opened by GnuCash itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/database_set.h"
#include "app/settings.h"
#include "export/gnucash_currencies.h"
#include "export/gnucash_xml.h"
#include "export/out_file.h"
#include "export/xml_escape.h"
#include "pdb_builder.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Builds small databases from JSON descriptions, exports them as a GnuCash book and judges the
// result from outside the exporter. exportDocument runs the exporter inside the test process and
// hands back the document, its text and the messages in a Document; tests that need the command
// line start the tool as a program instead. The checks then widen: a comparison of the whole text,
// xmllint on what exportDocument wrote, and finally scripts that load the book into GnuCash or
// Skrooge and compare names, balances, notes and dates with an expected JSON that checkWithPeer
// writes. A book has to be complete on disk before one of these programs is started on it.
const int32_t kGnucash = app::OPT_TRANSACTIONS | app::OPT_GNUCASH;

// xmllint must take the document as well-formed, namespaces included.
void expectWellFormed(const std::string& path) {
    // With --noout xmllint prints no copy of the document, so whatever it does write is a
    // complaint and worth showing when the status is wrong.
    RunResult lint = runProgram("/usr/bin/xmllint", {"--noout", path}, "/");
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    // The exit status alone is not enough: a namespace complaint, such as an undeclared prefix,
    // goes to stderr and need not change the status. An empty stderr is therefore demanded as
    // well.
    EXPECT_EQ(lint.err, "");
}

// What one in-process export left behind. The text is already read into memory, so tests search it
// directly; the path is for programs that must open the file themselves.
struct Document {
    // The value writeTransactions returned. It can be true while errors is not empty, since
    // missing splits and missing transactions are reported without failing the export.
    bool result = false;
    std::string path;  // inside dir
    std::string text;
    // Messages from the error stream alone; console output is kept out, so tests can compare this
    // string exactly.
    std::string errors;
};

// Builds the fixture into dir and writes the GnuCash document there; adjust,
// when given, changes the settings of the run first.
Document exportDocument(const TempDir& dir, const std::string& json, void (*adjust)(app::Settings&) = nullptr) {
    // Order matters throughout this function: fixture on disk, settings filled in, export run, set
    // destroyed, and only then messages and document read back.
    Document doc;
    buildFixture(json, dir.path());
    // Two separate temporary files keep the progress output apart from the messages. With a shared
    // stream, doc.errors could not be compared with an exact string.
    FILE* console = std::tmpfile();
    FILE* errors = std::tmpfile();
    app::Settings settings(console);
    useFixtureDatabases(&settings, dir);
    settings.outputPath = dir.file("book.gnucash");
    settings.flags = kGnucash;
    // Runs after the defaults are in place, so a caller can replace any of them, the flags and the
    // output path included. It is a plain function pointer, so a lambda passed here must not
    // capture anything.
    if (adjust) adjust(settings);
    {
        // The inner block ends the life of the set before its streams are drained and closed. The
        // set was given both streams and a pointer to settings, so these have to outlive it.
        app::DatabaseSet set(console, errors);
        set.settings = &settings;
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value
        // and do not compile in a function that returns a Document. After a failed load the
        // function carries on and the test is marked as failed.
        EXPECT_TRUE(set.load());
        // Only stored here, not checked: the calling test decides whether it expects success.
        doc.result = set.writeTransactions();
    }
    // Must come before fclose, because a file from tmpfile is deleted once it is closed.
    doc.errors = drainStream(errors);
    std::fclose(console);
    std::fclose(errors);
    // Taken from the settings and not from the constant above, so that it still fits if adjust
    // chose another output path.
    doc.path = settings.outputPath;
    doc.text = readFile(doc.path);
    // Being here, the check covers each document made through this function; the tests that call
    // it need no xmllint step of their own. Books written by runTool do not pass through it.
    expectWellFormed(doc.path);
    return doc;
}

// The start of a book in the default encoding; a UTF-8 book differs in the first line, which its
// own test checks. Prefixes used further down, such as act, cmdty, trn and split, must be declared
// here or the namespace check fails. Line breaks and the five-space indent are part of the
// comparison.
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
    "  <cmdty:space>CURRENCY</cmdty:space>\n"
    "  <cmdty:id>PLZ</cmdty:id>\n"
    "</gnc:commodity>\n";

// Closes the root element and ends with comments, which XML allows after the root. The padding
// inside them is compared too.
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
          {"uid": 13, "transaction": 102, "account": 1, "amount": 8, "line": 1},
          {"uid": 14, "transaction": 999, "account": 77, "amount": -13, "line": 1},
          {"uid": 15, "transaction": 999, "account": 1, "amount": 13, "line": 0}]},
        "transactions": {"records": [
          {"uid": 100, "numSplits": 2, "date": "2005-03-07", "payee": "A&B", "number": "<12>", "note": "Boiler <repair> & co"},
          {"uid": 101, "numSplits": 0, "date": 0, "payee": "", "number": ""},
          {"uid": 102, "numSplits": 3, "date": "2005-11-29", "payee": "Short"},
          {"uid": 103, "numSplits": 1, "payee": "Unused"}]}})");
    // The export succeeds in spite of the three messages below: a damaged set still gives a whole
    // document.
    EXPECT_TRUE(doc.result);
    EXPECT_EQ(doc.errors,
              "Missing split no. 2 for transaction id 102\n"
              "Cannot find transaction id 999 for split id 15\n"
              "Cannot find transaction id 999 for split id 14\n");
    // Accounts that come from a record carry this slot with an empty value. The missing account
    // and the imbalance account, which have no record, are written without it.
    const char* notes =
        "  <act:slots>\n"
        "    <slot>\n"
        "      <slot:key>notes</slot:key>\n"
        "      <slot:value type=\"string\"/>\n"
        "    </slot>\n"
        "  </act:slots>\n";
    // Shared by accounts and transactions, because the two lines sit at the same depth inside
    // act:commodity and trn:currency.
    const char* currency =
        "    <cmdty:space>CURRENCY</cmdty:space>\n"
        "    <cmdty:id>PLZ</cmdty:id>\n";
    // Identifiers are 32 digits: a leading group for the kind of element, then the unique ID in
    // decimal, so account 1234 ends in 1234 and split 10 in 10. The group 00acc400 marks an
    // account with a record, 00acc401 a missing one and 00acc402 the imbalance account; 00baca00
    // and 00baca01 do the same for transactions, 00beef00 and 00beef01 for splits. Balancing
    // splits have no ID of their own and are numbered 1, 2 through the document.
    std::string expected = std::string(kHead) + kCommodity +
        // Every account element: the three records, the missing account
        // and the imbalance account.
        "<gnc:count-data cd:type=\"account\">5</gnc:count-data>\n"
        // The parent first, its child held back until then.
        "<gnc:account version=\"2.0.0\">\n"
        "  <act:name>Bank</act:name>\n"
        "  <act:id type=\"guid\">00acc400000000000000000000000001</act:id>\n"
        "  <act:type>BANK</act:type>\n"
        "  <act:commodity>\n" + currency + "  </act:commodity>\n"
        "  <act:commodity-scu>100</act:commodity-scu>\n" + notes +
        "</gnc:account>\n"
        "<gnc:account version=\"2.0.0\">\n"
        "  <act:name>Rent &amp; &lt;Bills&gt;</act:name>\n"
        "  <act:id type=\"guid\">00acc400000000000000000000001234</act:id>\n"
        "  <act:type>EXPENSE</act:type>\n"
        "  <act:commodity>\n" + currency + "  </act:commodity>\n"
        "  <act:commodity-scu>100</act:commodity-scu>\n"
        "  <act:description>Caf\xE9&#x81;?</act:description>\n" + notes +
        "  <act:parent type=\"guid\">00acc400000000000000000000000001</act:parent>\n"
        "</gnc:account>\n"
        // Its own parent: no parent link.
        "<gnc:account version=\"2.0.0\">\n"
        "  <act:name>Loop</act:name>\n"
        "  <act:id type=\"guid\">00acc400000000000000000000000002</act:id>\n"
        "  <act:type>NONE</act:type>\n"
        "  <act:commodity>\n" + currency + "  </act:commodity>\n"
        "  <act:commodity-scu>100</act:commodity-scu>\n" + notes +
        "</gnc:account>\n"
        // The accounts of the book's own, at the top level.
        "<gnc:account version=\"2.0.0\">\n"
        "  <act:name>Missing account 77</act:name>\n"
        "  <act:id type=\"guid\">00acc401000000000000000000000077</act:id>\n"
        "  <act:type>BANK</act:type>\n"
        "  <act:commodity>\n" + currency + "  </act:commodity>\n"
        "  <act:commodity-scu>100</act:commodity-scu>\n"
        "</gnc:account>\n"
        // Named as GnuCash names PLZ.
        "<gnc:account version=\"2.0.0\">\n"
        "  <act:name>Imbalance-PLN</act:name>\n"
        "  <act:id type=\"guid\">00acc402000000000000000000000000</act:id>\n"
        "  <act:type>BANK</act:type>\n"
        "  <act:commodity>\n" + currency + "  </act:commodity>\n"
        "  <act:commodity-scu>100</act:commodity-scu>\n"
        "</gnc:account>\n"
        // The transaction elements, 103 without splits left out.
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
        // The note, where GnuCash writes it; none for the others.
        "  <trn:slots>\n"
        "    <slot>\n"
        "      <slot:key>notes</slot:key>\n"
        "      <slot:value type=\"string\">Boiler &lt;repair&gt; &amp; co</slot:value>\n"
        "    </slot>\n"
        "  </trn:slots>\n"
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
        // Split count 0: its split still comes in; no number; undated, so on the
        // first day.
        "<gnc:transaction version=\"2.0.0\">\n"
        "  <trn:id type=\"guid\">00baca00000000000000000000000101</trn:id>\n"
        "  <trn:currency>\n" + currency + "  </trn:currency>\n"
        "  <trn:date-posted>\n"
        "    <ts:date>1904-01-01 12:00:00 +0000</ts:date>\n"
        "  </trn:date-posted>\n"
        "  <trn:date-entered>\n"
        "    <ts:date>1904-01-01 12:00:00 +0000</ts:date>\n"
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
        // It does not add up to zero: the first balancing split.
        "    <trn:split>\n"
        "      <split:id type=\"guid\">00beef01000000000000000000000001</split:id>\n"
        "      <split:reconciled-state>n</split:reconciled-state>\n"
        "      <split:value>-5/100</split:value>\n"
        "      <split:quantity>-5/100</split:quantity>\n"
        "      <split:account type=\"guid\">00acc402000000000000000000000000</split:account>\n"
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
        "    <trn:split>\n"
        "      <split:id type=\"guid\">00beef01000000000000000000000002</split:id>\n"
        "      <split:reconciled-state>n</split:reconciled-state>\n"
        "      <split:value>-8/100</split:value>\n"
        "      <split:quantity>-8/100</split:quantity>\n"
        "      <split:account type=\"guid\">00acc402000000000000000000000000</split:account>\n"
        "    </trn:split>\n"
        "  </trn:splits>\n"
        "</gnc:transaction>\n"
        // The splits of the missing transaction, after the others, by line;
        // they add up to zero.
        "<gnc:transaction version=\"2.0.0\">\n"
        "  <trn:id type=\"guid\">00baca01000000000000000000000999</trn:id>\n"
        "  <trn:currency>\n" + currency + "  </trn:currency>\n"
        "  <trn:date-posted>\n"
        "    <ts:date>1904-01-01 12:00:00 +0000</ts:date>\n"
        "  </trn:date-posted>\n"
        "  <trn:date-entered>\n"
        "    <ts:date>1904-01-01 12:00:00 +0000</ts:date>\n"
        "  </trn:date-entered>\n"
        "  <trn:description>Missing transaction 999</trn:description>\n"
        "  <trn:splits>\n"
        "    <trn:split>\n"
        "      <split:id type=\"guid\">00beef00000000000000000000000015</split:id>\n"
        "      <split:reconciled-state>c</split:reconciled-state>\n"
        "      <split:value>13/100</split:value>\n"
        "      <split:quantity>13/100</split:quantity>\n"
        "      <split:account type=\"guid\">00acc400000000000000000000000001</split:account>\n"
        "    </trn:split>\n"
        "    <trn:split>\n"
        "      <split:id type=\"guid\">00beef00000000000000000000000014</split:id>\n"
        "      <split:reconciled-state>c</split:reconciled-state>\n"
        "      <split:value>-13/100</split:value>\n"
        "      <split:quantity>-13/100</split:quantity>\n"
        "      <split:account type=\"guid\">00acc401000000000000000000000077</split:account>\n"
        "    </trn:split>\n"
        "  </trn:splits>\n"
        "</gnc:transaction>\n" +
        kTrailer;
    // Comparing the whole text also proves what is absent: record 9, transaction 103 and the
    // stored balance 99 of Bank. GnuCash works out balances from the splits, so a stored one has
    // no place in the book.
    EXPECT_EQ(doc.text, expected);
}

TEST(GnucashExportDocument, EmptySplitsTableHasNoTransactionElements) {
    TempDir dir;
    // Transaction 5 claims one split but no split names it, so it is left out without a message,
    // and both counts are written as 0. With nothing to balance there is no imbalance account
    // either.
    Document doc = exportDocument(dir, R"({"accounts": {"records": []}, "splits": {"records": []},
                                           "transactions": {"records": [{"uid": 5, "numSplits": 1}]}})");
    EXPECT_TRUE(doc.result);
    EXPECT_EQ(doc.errors, "");
    EXPECT_EQ(doc.text, std::string(kHead) + kCommodity +
                            "<gnc:count-data cd:type=\"account\">0</gnc:count-data>\n"
                            "<gnc:count-data cd:type=\"transaction\">0</gnc:count-data>\n" + kTrailer);
}

// A transaction written in two groups: two elements with one identifier.
TEST(GnucashExportDocument, MoreSplitsThanTheCountGiveTwoElements) {
    TempDir dir;
    // The count of 1 closes the first element after split 10; split 11 then opens a second element
    // for the same transaction 7.
    Document doc = exportDocument(dir, R"({"accounts": {"records": [{"uid": 1, "name": "Cash"}]},
        "splits": {"records": [
          {"uid": 10, "transaction": 7, "account": 1, "amount": 1, "line": 1},
          {"uid": 11, "transaction": 7, "account": 1, "amount": 2, "line": 2}]},
        "transactions": {"records": [{"uid": 7, "numSplits": 1, "date": "2005-01-01"}]}})");
    // The second group of one split is full as well, so nothing is missing. A surplus that leaves
    // the last group short would be reported, as the peer test below shows for its transaction
    // 102.
    EXPECT_EQ(doc.errors, "");
    const std::string id = "<trn:id type=\"guid\">00baca00000000000000000000000007</trn:id>";
    size_t first = doc.text.find(id);
    // Fatal, because the next search starts at first + 1: with npos that wraps round to 0 and
    // would search from the beginning again.
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(doc.text.find(id, first + 1), std::string::npos);
    // Searching from both ends gives the same position when the identifier does not occur twice.
    // The second element must carry split 11 without repeating split 10, or the account would be
    // charged double.
    EXPECT_EQ(doc.text.find("00beef00000000000000000000000010"),
              doc.text.rfind("00beef00000000000000000000000010"));
}

// ---------------------------------------------------------------------------
// Escaping of record texts.

TEST(GnucashExportEscaping, XmlTextTable) {
    // Input and the bytes expected in the file. Both are byte strings in windows-1252, not UTF-8.
    struct Case {
        std::string text, written;
    };
    // Four rules are covered. The characters & < > become entities, even when the text already
    // looks like one, so &amp; turns into &amp;amp;. Control characters other than tab, line feed
    // and carriage return become a question mark, because XML 1.0 cannot hold them even as
    // references. The five bytes windows-1252 leaves unassigned (81, 8D, 8F, 90, 9D) become
    // character references, while other high bytes pass unchanged. Quotes stay, which element
    // content permits.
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
    // The cases share one directory and one file name; each turn writes the file anew and reads it
    // back before the next one starts.
    TempDir dir;
    for (const Case& c : cases) {
        exports::OutFile out;
        ASSERT_TRUE(out.open(dir.file("text").c_str()));
        exports::writeXmlText(out, c.text);
        // Closing comes before reading, so that buffered bytes have reached the file. It is fatal
        // because a comparison with a half-written file would say nothing about the escaping.
        ASSERT_TRUE(out.close());
        EXPECT_EQ(readFile(dir.file("text")), c.written) << c.text;
    }
}

// Every byte a record text can hold, in every escaped field.
TEST(GnucashExportEscaping, EveryByteGivesAWellFormedDocument) {
    std::string all;
    // Room for the backslash, the u, four hex digits and the terminating zero: seven characters of
    // the eight.
    char code[8];
    // Starts at 1, since a zero would end a C string; 255 values remain.
    for (int byte = 1; byte < 256; ++byte) {
        // JSON escapes let the quote (0022) and the backslash (005c) travel through the fixture
        // like other characters. Written raw, they would end or distort the JSON string they are
        // pasted into.
        std::snprintf(code, sizeof code, "\\u%04x", byte);
        all += code;
    }
    TempDir dir;
    // The same text goes into account name, account description, payee and number, so these fields
    // are tested in one document. The well-formedness itself is checked by xmllint inside
    // exportDocument.
    Document doc = exportDocument(dir, R"({"accounts": {"records": [{"uid": 1, "name": ")" + all +
                                           R"(", "description": ")" + all + R"("}]},
        "splits": {"records": [{"uid": 2, "transaction": 3, "account": 1, "amount": 1, "line": 1}]},
        "transactions": {"records": [{"uid": 3, "numSplits": 1, "payee": ")" + all + R"(", "number": ")" +
                                           all + R"("}]}})");
    EXPECT_TRUE(doc.result);
    // The expected start of the text, bytes 1 to 39. Bytes 1 to 8 give eight question marks, then
    // tab and line feed stay, 11 and 12 give two more, carriage return stays, and 14 to 31 give
    // eighteen. From the space on, only the ampersand (38) changes before the apostrophe (39).
    const std::string controls = std::string(8, '?') + "\t\n??\r" + std::string(18, '?') + " !\"#$%&amp;'";
    EXPECT_NE(doc.text.find("<act:name>" + controls), std::string::npos);
    EXPECT_NE(doc.text.find("<trn:num>" + controls), std::string::npos);
}

// ---------------------------------------------------------------------------
// The currencies of -C.

// The tool takes exactly the codes GnuCash finds in its currency namespace,
// and names each as GnuCash does.
TEST(GnucashCurrencies, ExactlyTheCodesGnucashFinds) {
    // The list comes from the installed GnuCash, so the tool's own table is compared with the
    // program it has to satisfy and not with a copy kept in this test.
    RunResult known = runProgram("/usr/bin/python3", {sourceDir() + "/tests/gnucash_open.py", "--currencies"}, "/");
    // Fatal, because with an empty list the loops below would report each code the tool accepts as
    // a mismatch.
    ASSERT_EQ(known.status, 0) << known.out << known.err;
    // Maps a code to the name GnuCash shows for it. The two can differ: PLZ is accepted, but its
    // imbalance account is called Imbalance-PLN.
    std::map<std::string, std::string> mnemonics;
    std::istringstream lines(known.out);
    std::string code, mnemonic;
    while (lines >> code >> mnemonic) mnemonics[code] = mnemonic;
    // Not vacuous: GnuCash 4.13 knows 233 of them.
    EXPECT_EQ(mnemonics.size(), 233u);
    // Tries all 26 * 26 * 26 = 17576 codes of three capital letters. Going through the codes, and
    // not just through GnuCash's list, catches a code the tool accepts wrongly as well as one it
    // refuses wrongly.
    for (char a = 'A'; a <= 'Z'; ++a) {
        for (char b = 'A'; b <= 'Z'; ++b) {
            for (char c = 'A'; c <= 'Z'; ++c) {
                // Assigns the three letters as a whole new string, replacing what the reading loop
                // left in this variable.
                code = {a, b, c};
                auto found = mnemonics.find(code);
                EXPECT_EQ(exports::isGnucashCurrency(code), found != mnemonics.end()) << code;
                // A code GnuCash does not know must come back unchanged from
                // gnucashCurrencyMnemonic, so the function has a defined answer for any code and
                // not just for accepted ones.
                const std::string named = found != mnemonics.end() ? found->second : code;
                EXPECT_EQ(exports::gnucashCurrencyMnemonic(code), named) << code;
            }
        }
    }
}

// Only the book needs a code GnuCash knows: an old alias is one, and the
// journals take any three letters.
TEST(GnucashCurrencies, TheJournalsStillTakeAnyThreeLetters) {
    TempDir dir;
    // The first -d names the samples directory for the three database files after it; the second
    // -d, given last, names the temporary directory, where the outputs are read back.
    const std::vector<std::string> databases = {"-d", sourceDir() + "/samples", "-a", "TallyVale-Accounts.pdb",
                                                "-s", "TallyVale-Splits.pdb", "-t", "TallyVale-Transactions.pdb",
                                                "-d", dir.path()};
    // The words follow the database options. The currency code must stay at index 2, because the
    // trace message below picks it from there.
    struct Case {
        std::vector<std::string> words;
        std::string output, written;
    };
    // The codes are given in lower, mixed and upper case and come out in capitals. The books take
    // the old aliases PLZ and NIS; the two journal formats take XYZ and write it at the end of a
    // line, hence the blank before and the line feed after.
    const Case cases[] = {
        {{"-G", "-C", "plz", "-o", "book.gnucash"}, "book.gnucash", "<cmdty:id>PLZ</cmdty:id>"},
        {{"-G", "-C", "Nis", "-o", "book.gnucash"}, "book.gnucash", "<cmdty:id>NIS</cmdty:id>"},
        {{"-L", "-C", "xyz", "-o", "money.journal"}, "money.journal", " XYZ\n"},
        {{"-B", "-C", "XYZ", "-o", "money.beancount"}, "money.beancount", " XYZ\n"},
    };
    for (const Case& c : cases) {
        // Names the output file and the code in a failure, for example "book.gnucash plz"; two
        // cases share the file name, so that alone would not tell them apart.
        SCOPED_TRACE(c.output + " " + c.words[2]);
        // A fresh copy for each run, so that the words of one case do not pile up in front of the
        // next.
        std::vector<std::string> args = databases;
        args.insert(args.end(), c.words.begin(), c.words.end());
        RunResult run = runTool(args, dir.path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(readFile(dir.file(c.output)).find(c.written), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// GnuCash itself opens the document.

// Opens book with GnuCash (gnucash_open.py) or converts it with Skrooge
// (skrooge_open.py) and checks it against expected (JSON, written into
// dir): exit status 0 when everything matches.
RunResult checkWithPeer(const char* script, const TempDir& dir, const std::string& book, const std::string& expected) {
    // Named after the script, so the expectations for GnuCash and for Skrooge can lie side by side
    // in one directory. A second call with the same script replaces the first file.
    const std::string expectedPath = dir.file(std::string(script) + ".json");
    writeFile(expectedPath, expected);
    // The status is not checked here. The caller does that, so a failure points at the test
    // concerned and shows what the script printed.
    return runProgram("/usr/bin/python3", {sourceDir() + "/tests/" + script, book, expectedPath}, dir.path());
}

TEST(GnucashExportPeer, GnucashOpensTheBookWithTreeAndBalances) {
    TempDir dir;
    // Covers the account tree and the types. Groceries precedes its parent Expenses, account 2
    // names itself, and accounts 5 and 6 name each other; links that form a loop are dropped, so
    // these three are expected at the top level. Types 0 to 5 become BANK, CREDIT, INCOME,
    // EXPENSE, CASH and EQUITY; the unknown type 9 becomes NONE.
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
          {"uid": 100, "numSplits": 2, "date": "2005-03-07", "payee": "Shop & <Co> \u00e9", "number": "1&2",
           "note": "Paid & <signed>\u00e9\nsecond line"},
          {"uid": 101, "numSplits": 0, "date": "2005-03-08", "payee": "Zero count", "note": "x"},
          {"uid": 102, "numSplits": 2, "date": "2005-03-09", "payee": "Three in two"},
          {"uid": 103, "numSplits": 3, "date": "2005-03-10", "payee": "Short"},
          {"uid": 104, "numSplits": 1, "date": "2005-03-11", "payee": "No splits"}]}})");
    // Fatal: without a written book, GnuCash would have nothing to compare.
    ASSERT_TRUE(doc.result);
    // Transaction 102 has three splits for a count of 2. The first element takes two (-50 + 30,
    // balanced by 20) and the second starts counting again with the one left over (20, balanced by
    // -20), so it is the second element that misses its split no. 2. Transaction 104 has no splits
    // and is passed over silently.
    EXPECT_EQ(doc.errors,
              "Missing split no. 2 for transaction id 102\n"
              "Missing split no. 2 for transaction id 103\n"
              "Cannot find transaction id 999 for split id 18\n");
    // Names as GnuCash hands them out (UTF-8); balances in hundredths, each
    // the sum of the account's splits. The two elements of 102 are one
    // transaction to GnuCash's count, and each balances; so do 103 and the
    // missing 999: 20 - 20 - 77 - 5 on the imbalance account.
    RunResult peer = checkWithPeer("gnucash_open.py", dir, doc.path, R"({"transactions": 5,
        "notes": [["Shop & <Co> \u00e9", "Paid & <signed>\u00e9\nsecond line"], ["Zero count", "x"]],
        "dates": {"Missing transaction 999": "1904-01-01", "Short": "2005-03-10"},
        "accounts": [
        {"name": "Groceries & <Food>", "type": "EXPENSE", "parent": "Expenses", "balance": 1000},
        {"name": "Expenses", "type": "EXPENSE", "parent": null, "balance": 30},
        {"name": "Caf\u00e9 \u20ac Bank", "type": "BANK", "parent": null, "balance": -995},
        {"name": "Self Loop", "type": "CASH", "parent": null, "balance": 300},
        {"name": "Loop A", "type": "INCOME", "parent": null, "balance": -300},
        {"name": "Loop B", "type": "EQUITY", "parent": null, "balance": 77},
        {"name": "Card", "type": "CREDIT", "parent": "Caf\u00e9 \u20ac Bank", "balance": -50},
        {"name": "Odd \u0081 type", "type": "NONE", "parent": null, "balance": 20},
        {"name": "Imbalance-PLN", "type": "BANK", "parent": null, "balance": -82}]})");
    // The script does the comparing and reports through its exit status, so its output is the only
    // clue to which name or balance differed.
    EXPECT_EQ(peer.status, 0) << peer.out << peer.err;
}

// A hostile book: an account without a name, one of an unknown type, a split
// on an account that does not exist, amounts at the ends of their range,
// texts that close XML sections, transactions without a date or with a
// damaged one, a missing transaction. GnuCash loads every split with the
// account balances the splits give, every transaction balanced, and logs
// nothing; Skrooge keeps the operations of its bank, card and cash accounts.
TEST(GnucashExportPeer, HostileBookKeepsEverySplit) {
    TempDir dir;
    Document doc = exportDocument(dir, R"({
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
          {"uid": 17, "transaction": 999, "account": 1, "amount": 5, "line": 1},
          {"uid": 18, "transaction": 104, "account": 1, "amount": -250, "line": 1},
          {"uid": 19, "transaction": 104, "account": 4, "amount": 250, "line": 2}]},
        "transactions": {"records": [
          {"uid": 100, "numSplits": 2, "date": "2005-03-07", "payee": "Shop & <Co> \u00e9\u0001", "number": "1&2",
           "note": "]]> & <note>\u0001 \u0081"},
          {"uid": 101, "numSplits": 0, "date": 0, "payee": ""},
          {"uid": 102, "numSplits": 3, "date": "2031-12-31", "payee": "]]>"},
          {"uid": 103, "numSplits": 1, "date": "1904-01-01", "payee": "To nowhere"},
          {"uid": 104, "numSplits": 2, "date": 65535, "payee": "Damaged date"}]}})");
    ASSERT_TRUE(doc.result);
    // An account with an empty name is named after its unique ID, so that it can still be told
    // apart in GnuCash.
    EXPECT_NE(doc.text.find("<act:name>Account 7</act:name>"), std::string::npos);
    // 102 is one hundredth short, 103 and the missing 999 are one split
    // each: 1 - 77 - 5 on the imbalance account.
    RunResult gnucash = checkWithPeer("gnucash_open.py", dir, doc.path, R"({"transactions": 6,
        "notes": [["Shop & <Co> \u00e9?", "]]> & <note>? \u0081"]],
        "dates": {"": "1904-01-01", "Damaged date": "1904-01-01", "Missing transaction 999": "1904-01-01",
                  "]]>": "2031-12-31"},
        "accounts": [
        {"name": "Groceries & <Food>", "type": "EXPENSE", "parent": "Expenses", "balance": 1250},
        {"name": "Expenses", "type": "EXPENSE", "parent": null, "balance": 0},
        {"name": "Caf\u00e9 \u20ac \u0081 Bank", "type": "BANK", "parent": null, "balance": -1245},
        {"name": "Self Loop", "type": "CASH", "parent": null, "balance": 300},
        {"name": "Loop A", "type": "INCOME", "parent": null, "balance": -300},
        {"name": "Loop B", "type": "EQUITY", "parent": null, "balance": 0},
        {"name": "Account 7", "type": "CREDIT", "parent": null, "balance": -2147483648},
        {"name": "Odd type?", "type": "NONE", "parent": null, "balance": 2147483647},
        {"name": "Missing account 99", "type": "BANK", "parent": null, "balance": 77},
        {"name": "Imbalance-PLN", "type": "BANK", "parent": null, "balance": -81}]})");
    // The balances follow from the splits: the bank has -1000 + 5 - 250 = -1245, Groceries 1000 +
    // 250 = 1250. The six transactions are 100 to 104 and the missing 999.
    EXPECT_EQ(gnucash.status, 0) << gnucash.out << gnucash.err;
    // Skrooge leaves out the unassigned byte of a name.
    RunResult skrooge = checkWithPeer("skrooge_open.py", dir, doc.path, R"({"balances": {"Account 7": -2147483648,
        "Self Loop": 300, "Caf\u00e9 \u20ac  Bank": -1245, "Missing account 99": 77, "Imbalance-PLN": -81}})");
    // The missing account and the imbalance account are written with type BANK, which is why
    // Skrooge is expected to show balances for them next to the card, cash and bank accounts.
    EXPECT_EQ(skrooge.status, 0) << skrooge.out << skrooge.err;
}

// A generated set where half of the splits name transactions that exist
// nowhere: GnuCash shows every account as its splits give it, the imbalance
// account as the rest, one transaction per transaction unique ID the splits
// name, every one balanced, and the notes of those that have splits.
TEST(GnucashExportPeer, GeneratedBookWithOrphansShowsEveryAccountAsItsSplits) {
    std::string error;
    // The description serves twice: the databases are built from it, and the expected balances are
    // added up from it. The expectation therefore does not depend on the exporter. A null result
    // means that generating failed and error says why.
    const nlohmann::json description = tvbuild::generateDescription(400, 25, true, &error);
    ASSERT_FALSE(description.is_null()) << error;
    TempDir dir;
    ASSERT_TRUE(tvbuild::buildAll(description, dir.path(), &error)) << error;
    // Runs the tool as a user would, with just the directory and no database names, so finding the
    // databases in it is part of the test.
    RunResult run = runTool({"-d", dir.path(), "-G", "-o", "book.gnucash"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    // Sums are 64 bits wide, because adding many 32-bit amounts could overflow a narrower type. A
    // key not seen before starts at 0.
    std::map<uint32_t, int64_t> byAccount, byTransaction;
    int64_t total = 0;
    for (const nlohmann::json& split : description["splits"]["records"]) {
        const int64_t amount = split["amount"].get<int64_t>();
        byAccount[split["account"].get<uint32_t>()] += amount;
        // Only the keys are used later: their number is the expected transaction count, missing
        // transactions included, and their presence tells whether a transaction has splits.
        byTransaction[split["transaction"].get<uint32_t>()] += amount;
        // Balanced transactions make the whole book add up to zero, so the imbalance account must
        // hold the opposite of this total. Splits of 5 and -2, for instance, total 3 and leave -3
        // there.
        total += amount;
    }
    // The lists are created as explicit empty arrays; an untouched JSON value would be null, and
    // null would be written if nothing were added.
    nlohmann::json expected = {{"transactions", byTransaction.size()}, {"accounts", nlohmann::json::array()},
                               {"notes", nlohmann::json::array()}};
    const nlohmann::json& accounts = description["accounts"]["records"];
    for (size_t i = 0; i < accounts.size(); ++i) {
        // A record without its own unique ID counts by position from 1, so the first record, at
        // index 0, is 1. This must agree with the numbering in the built databases, or balances
        // would be expected on the wrong accounts.
        const uint32_t uid = accounts[i].contains("uid") ? accounts[i]["uid"].get<uint32_t>() : uint32_t(i + 1);
        // Looking up an account no split names adds it with 0, which is the balance GnuCash should
        // show for it.
        expected["accounts"].push_back({{"name", accounts[i]["name"]}, {"balance", byAccount[uid]}});
    }
    const nlohmann::json& transactions = description["transactions"]["records"];
    for (size_t i = 0; i < transactions.size(); ++i) {
        const nlohmann::json& t = transactions[i];
        const uint32_t uid = t.contains("uid") ? t["uid"].get<uint32_t>() : uint32_t(i + 1);
        // A transaction no split names is not written to the book, so its note must not be
        // expected either.
        if (!t.value("note", "").empty() && byTransaction.count(uid)) {
            // Becomes a two-element array of payee and note, the form the notes have in the other
            // expectations too.
            expected["notes"].push_back({t.value("payee", ""), t["note"]});
        }
    }
    // Not vacuous: notes, and missing transactions that do not balance.
    EXPECT_GT(expected["notes"].size(), 10u);
    ASSERT_NE(total, 0);
    // The one account here whose type and parent are also stated; the generated accounts are
    // compared by name and balance.
    expected["accounts"].push_back({{"name", "Imbalance-PLN"}, {"type", "BANK"}, {"parent", nullptr},
                                    {"balance", -total}});
    RunResult gnucash = checkWithPeer("gnucash_open.py", dir, dir.file("book.gnucash"), expected.dump());
    EXPECT_EQ(gnucash.status, 0) << gnucash.out << gnucash.err;

    // Skrooge keeps the bank and card accounts' operations, and those of the
    // imbalance account.
    nlohmann::json balances = {{"Imbalance-PLN", -total}};
    for (size_t i = 0; i < accounts.size(); ++i) {
        const uint32_t uid = accounts[i].contains("uid") ? accounts[i]["uid"].get<uint32_t>() : uint32_t(i + 1);
        // Types 0 and 1 are bank and card, and a record without a type counts as 0. The balances
        // are keyed by name, so two accounts with the same name would share one entry.
        if (accounts[i].value("type", 0) <= 1) balances[accounts[i]["name"].get<std::string>()] = byAccount[uid];
    }
    // The imbalance account is one of the entries, so more than three means at least three
    // accounts from the generated set.
    EXPECT_GT(balances.size(), 3u);
    RunResult skrooge =
        checkWithPeer("skrooge_open.py", dir, dir.file("book.gnucash"), nlohmann::json{{"balances", balances}}.dump());
    EXPECT_EQ(skrooge.status, 0) << skrooge.out << skrooge.err;
}

// The sample household: GnuCash reads back every account with the balance
// its splits give (Groceries with the split of the lost transaction 1999),
// every note, and the lost transaction on the first day; Skrooge converts
// it, as it is and in UTF-8 and euros.
TEST(GnucashExportPeer, SampleBookKeepsEverything) {
    TempDir dir;
    // These options are used twice: as they stand, and further down with the UTF-8 and euro
    // options added at the end.
    const std::vector<std::string> databases = {"-d", sourceDir() + "/samples", "-a", "TallyVale-Accounts.pdb",
                                                "-s", "TallyVale-Splits.pdb", "-t", "TallyVale-Transactions.pdb",
                                                "-d", dir.path(), "-G", "-o", "sample.gnucash"};
    RunResult run = runTool(databases, dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The lost transaction is the one complaint the samples may cause; any other message fails the
    // comparison.
    EXPECT_EQ(run.err, "Cannot find transaction id 1999 for split id 2076\n");
    const std::string book = dir.file("sample.gnucash");
    EXPECT_NE(readFile(book).find("<slot:value type=\"string\">boiler repair</slot:value>"), std::string::npos);
    // The thirteen household accounts add up to 1500 and the imbalance account holds -1500, so the
    // book as a whole comes to zero. Change a sample split and its account's balance here, and
    // possibly the last one, must change with it.
    RunResult gnucash = checkWithPeer("gnucash_open.py", dir, book, R"({"transactions": 38,
        "dates": {"Missing transaction 1999": "1904-01-01", "Savings plan": "2005-04-22"},
        "notes": [["ACME Ltd", "January salary"], ["ACME Ltd", "February salary"], ["ACME Ltd", "March salary"],
                  ["ACME Ltd", "April salary"], ["Caf\u00e9 Rouge", "lunch with Marie"],
                  ["Caf\u00e9 Rouge", "coffee and cake, \u20ac rate noted"],
                  ["Electricity Board", "Monthly direct debit, account no. 8841-220"],
                  ["Garden Centre", "compost, two rose bushes"], ["High Street Bank", "interest"],
                  ["High Street Bank", "interest"], ["High Street Bank", "interest"], ["High Street Bank", "interest"],
                  ["Le Petit Caf\u00e9", "Valentine\u2019s dinner \u2014 table for two"],
                  ["Opening balance", "Statement of 28 Dec 2004"],
                  ["Savings plan", "Standing order until the end of the year"],
                  ["Smith, Jones & Co", "boiler repair"], ["Supermarch\u00e9 Carrefour", "food and a new kettle"],
                  ["Visa payment", "statement balance"]],
        "accounts": [
        {"name": "Current Account", "parent": null, "balance": 789101},
        {"name": "Savings", "parent": null, "balance": 562590},
        {"name": "Visa", "parent": null, "balance": -9770},
        {"name": "Salary", "parent": null, "balance": -860000},
        {"name": "Interest", "parent": null, "balance": -2590},
        {"name": "Household", "parent": null, "balance": 19989},
        {"name": "Groceries", "parent": "Household", "balance": 34245},
        {"name": "Utilities", "parent": "Household", "balance": 0},
        {"name": "Electricity", "parent": "Utilities", "balance": 23710},
        {"name": "Water", "parent": "Utilities", "balance": 5680},
        {"name": "Dining Out", "parent": null, "balance": 11480},
        {"name": "Wallet", "parent": null, "balance": 20015},
        {"name": "Opening Balances", "parent": null, "balance": -592950},
        {"name": "Imbalance-PLN", "type": "BANK", "parent": null, "balance": -1500}]})");
    EXPECT_EQ(gnucash.status, 0) << gnucash.out << gnucash.err;

    // Income and expense accounts become Skrooge categories, so they have no
    // balance there.
    const std::string skroogeBalances = R"({"balances": {"Current Account": 789101, "Savings": 562590,
                                                       "Visa": -9770, "Wallet": 20015, "Imbalance-)";
    // The shared text stops in the middle of the account name, so that each run can supply its own
    // ending: PLN for the default currency, EUR for the second book.
    RunResult skrooge = checkWithPeer("skrooge_open.py", dir, book, skroogeBalances + R"(PLN": -1500}})");
    EXPECT_EQ(skrooge.status, 0) << skrooge.out << skrooge.err;
    // The output name stays the same, so the second run replaces the first book. The checks on the
    // default book have to be finished before it starts.
    std::vector<std::string> euros = databases;
    euros.insert(euros.end(), {"-U", "-C", "EUR"});
    run = runTool(euros, dir.path());
    // Fatal, because after a failed run the earlier book could still be lying at the same path and
    // be checked in its place.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The same numbers are expected as before: the currency option changes the label of the
    // amounts and converts nothing.
    skrooge = checkWithPeer("skrooge_open.py", dir, book, skroogeBalances + R"(EUR": -1500}})");
    EXPECT_EQ(skrooge.status, 0) << skrooge.out << skrooge.err;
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
          {"uid": 100, "numSplits": 2, "date": "2005-03-07", "payee": "Caf\u00e9 \u20ac 5", "number": "\u0160 1",
           "note": "\u2018quoted\u2019 \u20ac"},
          {"uid": 101, "numSplits": 2, "date": "2005-03-08", "payee": "\u0160t\u00e9p\u00e1n"}]}})",
                                  [](app::Settings& settings) {
                                      // Switches the texts to UTF-8, which also changes the
                                      // encoding named in the XML declaration. Both settings are
                                      // made before the export starts, as exportDocument calls
                                      // this before it creates the set.
                                      settings.utf8Texts = true;
                                      settings.currencyCode = "EUR";
                                  });
    ASSERT_TRUE(doc.result);
    // A backward search from position 0 can match only at the very start, so this tests that the
    // document begins with the declaration, with nothing before it.
    EXPECT_EQ(doc.text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u);
    // Runs on into the account count, which fixes the place of the commodity: directly before the
    // accounts.
    EXPECT_NE(doc.text.find("<gnc:commodity version=\"2.0.0\">\n  <cmdty:space>CURRENCY</cmdty:space>\n"
                            "  <cmdty:id>EUR</cmdty:id>\n</gnc:commodity>\n<gnc:count-data cd:type=\"account\">"),
              std::string::npos);
    // The default code must not survive anywhere, be it in the commodity, in an account or in a
    // transaction; a single leftover would mix two currencies in one book.
    EXPECT_EQ(doc.text.find("PLZ"), std::string::npos);
    // The unassigned byte stays a character reference.
    EXPECT_NE(doc.text.find("\xC5\xA0" "ediv\xC3\xBD &#x81;"), std::string::npos);
    // Dépenses receives 1999 + 500 = 2499. Both transactions add up to zero by themselves, so no
    // imbalance account is listed.
    writeFile(dir.file("expected.json"), R"({"transactions": 2, "currency": "EUR",
        "payees": ["Caf\u00e9 \u20ac 5", "\u0160t\u00e9p\u00e1n"],
        "notes": [["Caf\u00e9 \u20ac 5", "\u2018quoted\u2019 \u20ac"]],
        "accounts": [
        {"name": "Caf\u00e9 \u20ac Bank", "type": "BANK", "parent": null, "balance": -1999},
        {"name": "\u0160koda & <Co>", "type": "CREDIT", "parent": "Caf\u00e9 \u20ac Bank", "balance": -500},
        {"name": "D\u00e9penses \u2026", "type": "EXPENSE", "parent": null, "balance": 2499}]})");
    RunResult peer = runProgram("/usr/bin/python3",
                                {sourceDir() + "/tests/gnucash_open.py", doc.path, dir.file("expected.json")},
                                dir.path());
    EXPECT_EQ(peer.status, 0) << peer.out << peer.err;
}

}  // namespace
