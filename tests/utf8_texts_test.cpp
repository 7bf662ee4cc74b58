// Texts in UTF-8 (-U) and the currency option (-C): the conversion table
// against Python's codec, the converting output file across its block
// boundaries, every export with -U as exactly its plain output converted, and
// the runs the two options refuse.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/out_file.h"
#include "export/utf8_text.h"
#include "test_support.h"

namespace {

using namespace testing_support;

const char kPython[] = "/usr/bin/python3";

// The UTF-8 form of every byte in hex, one line each, from Python's cp1252
// codec; the five bytes it leaves unassigned are the C1 controls of their
// number.
TEST(Utf8Table, EveryByteIsPythonsCp1252WithTheFiveUnassignedAsC1Controls) {
    RunResult python = runProgram(kPython,
                                  {"-c",
                                   "for b in range(256):\n"
                                   "    if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D):\n"
                                   "        c = chr(b)\n"
                                   "    else:\n"
                                   "        c = bytes([b]).decode('cp1252')\n"
                                   "    print(c.encode('utf-8').hex())\n"},
                                  "/");
    ASSERT_EQ(python.status, 0) << python.err;
    std::string table;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned byte = 0; byte < 256; ++byte) {
        const exports::utf8_text::Utf8Form& form = exports::utf8_text::kForms[byte];
        for (unsigned i = 0; i < form.size; ++i) {
            const unsigned char c = static_cast<unsigned char>(form.bytes[i]);
            table += kHex[c >> 4];
            table += kHex[c & 15];
        }
        table += '\n';
    }
    EXPECT_EQ(table, python.out);
}

// What the converting file takes: short texts with a high byte at every place
// of the first blocks of sixteen, single bytes, numbers, enough to cross block
// boundaries, texts longer than a block (plain and high), and every byte.
void fillMixed(exports::OutFile& out) {
    for (size_t length = 1; length <= 40; ++length) {
        for (size_t at = 0; at < length; ++at) {
            std::string text(length, 'x');
            text[at] = char(0x80 + (length + at) % 128);
            out.write(text);
        }
    }
    for (int i = 0; i < 30000; ++i) {
        out.write("Caf\xE9 ");
        out.put(char(i % 255 + 1));
        out.writeSigned(-i);
        out.writeMoney(i);
    }
    out.write(std::string(200000, '\x80'));
    out.write(std::string(100000, 'a'));
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += char(byte);
    out.write(all);
}

std::string writtenWith(bool utf8, void (*fill)(exports::OutFile&)) {
    TempDir dir;
    exports::OutFile out;
    EXPECT_TRUE(out.open(dir.file("out").c_str()));
    out.setUtf8Texts(utf8);
    fill(out);
    EXPECT_TRUE(out.close());
    return readFile(dir.file("out"));
}

TEST(Utf8OutFile, EveryHighByteIsConvertedAndNothingElse) {
    EXPECT_EQ(writtenWith(true, [](exports::OutFile& out) { out.write("\x80\x8A\xE9x\x9D\xFF"); }),
              "\xE2\x82\xAC\xC5\xA0\xC3\xA9x\xC2\x9D\xC3\xBF");
    const std::string plain = writtenWith(false, fillMixed);
    const std::string converted = writtenWith(true, fillMixed);
    EXPECT_GT(plain.size(), size_t(1) << 19);
    EXPECT_TRUE(converted == exports::utf8_text::toUtf8(plain));
}

TEST(Utf8OutFile, TheModeIsKeptAcrossOpensUntilChanged) {
    TempDir dir;
    exports::OutFile out;
    out.setUtf8Texts(true);
    for (const char* name : {"first", "second"}) {
        ASSERT_TRUE(out.open(dir.file(name).c_str()));
        out.write("\xE9");
        ASSERT_TRUE(out.close());
        EXPECT_EQ(readFile(dir.file(name)), "\xC3\xA9") << name;
    }
    out.setUtf8Texts(false);
    ASSERT_TRUE(out.open(dir.file("third").c_str()));
    out.write("\xE9");
    ASSERT_TRUE(out.close());
    EXPECT_EQ(readFile(dir.file("third")), "\xE9");
}

// JSON text of the bytes from first to last, each as the code point of its
// number (the fixture builder writes that byte).
std::string bytesText(int first, int last) {
    std::string text;
    char code[8];
    for (int byte = first; byte <= last; ++byte) {
        std::snprintf(code, sizeof code, "\\u%04x", byte);
        text += code;
    }
    return text;
}

// Every byte 0x01-0xFF in the names (a slice of 32 each, so that QIF file
// names stay short), descriptions, payees, numbers and notes; a split whose
// transaction is gone and a transaction short of splits.
std::string everyByteFixture() {
    const std::string all = bytesText(1, 255);
    std::string accounts, splits;
    for (int k = 0; k < 8; ++k) {
        const int first = 1 + 32 * k;
        const int last = first + 31 > 255 ? 255 : first + 31;
        if (k) accounts += ",";
        accounts += "{\"uid\": " + std::to_string(k + 1) + ", \"name\": \"" + bytesText(first, last) +
                    "\", \"description\": \"" + all + "\", \"type\": " + std::to_string(k) +
                    ", \"parentId\": " + std::to_string(k % 3 == 2 ? 1 : 0) + ", \"balance\": " +
                    std::to_string(1000 * k - 3500) + "}";
        splits += "{\"uid\": " + std::to_string(10 + 2 * k) + ", \"transaction\": 100, \"account\": " +
                  std::to_string(k + 1) + ", \"amount\": " + std::to_string(125 * k - 400) +
                  ", \"line\": " + std::to_string(k + 1) + "},";
        splits += "{\"uid\": " + std::to_string(11 + 2 * k) + ", \"transaction\": " + std::to_string(101 + k % 2) +
                  ", \"account\": " + std::to_string(k + 1) + ", \"amount\": " + std::to_string(7 - k) +
                  ", \"line\": " + std::to_string(k / 2 + 1) + "},";
    }
    splits += R"({"uid": 99, "transaction": 999, "account": 3, "amount": 5, "line": 1})";
    return R"({"accounts": {"records": [)" + accounts + R"(]}, "splits": {"records": [)" + splits +
           R"(]}, "transactions": {"records": [
             {"uid": 100, "numSplits": 8, "date": "2005-03-07", "payee": ")" + all + R"(", "number": ")" + all +
           R"(", "note": ")" + all + R"("},
             {"uid": 101, "numSplits": 4, "date": "2005-03-08", "payee": "Caf\u00e9 \u20ac \u0160", "number": "\u0081",
              "note": ")" + bytesText(0x80, 0x9F) + R"("},
             {"uid": 102, "numSplits": 9, "date": 0, "payee": ")" + bytesText(0xA0, 0xFF) + R"(",
              "number": "#1", "note": "x"}]}})";
}

// With -U each output is exactly the output without it, every byte of 0x80
// or above replaced by its UTF-8 form (checked by Python's own codecs), and
// decodes as strict UTF-8; the GnuCash document differs only in its
// declaration. The same for the QIF file names.
TEST(Utf8Outputs, EachIsThePlainOutputConverted) {
    TempDir fixture;
    buildFixture(everyByteFixture(), fixture.path());
    struct Export {
        const char* name;
        std::vector<std::string> args;
    };
    const Export exports[] = {
        {"split listing", {"-o", "out.txt"}},
        {"verbose listing", {"-v"}},
        {"split and verbose listing", {"-v", "-o", "out.txt"}},
        {"account report", {"-A", "-o", "out.txt"}},
        {"transactions file", {"-T", "-o", "out.txt"}},
        {"GnuCash document", {"-G", "-o", "out.gnucash"}},
        {"QIF files", {"-q"}},
    };
    const char* const delimiters[] = {",", ";", "\\t", "\"", "\\0"};
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::string> pairs = {sourceDir() + "/tests/utf8_check.py"};
    for (const Export& e : exports) {
        for (const char* delimiter : delimiters) {
            SCOPED_TRACE(std::string(e.name) + ", delimiter " + delimiter);
            std::string errors[2];
            for (int utf8 = 0; utf8 < 2; ++utf8) {
                dirs.push_back(std::make_unique<TempDir>());
                const std::string out = dirs.back()->path();
                std::vector<std::string> args = {"-d", fixture.path(), "-a", "TallyVale-Accounts.pdb",
                                                 "-s", "TallyVale-Splits.pdb", "-t", "TallyVale-Transactions.pdb",
                                                 "-d", out};
                args.insert(args.end(), e.args.begin(), e.args.end());
                args.insert(args.end(), {"-u", delimiter});
                if (utf8) args.push_back("-U");
                RunResult run = runTool(args, out);
                EXPECT_EQ(run.status, 0) << run.out << run.err;
                errors[utf8] = run.err;
                pairs.push_back(out);
            }
            EXPECT_EQ(errors[1], errors[0]);
            if (e.args[0] == "-G") {
                const std::string plainPath = dirs[dirs.size() - 2]->file("out.gnucash");
                const std::string plain = readFile(plainPath);
                const std::string converted = readFile(dirs.back()->file("out.gnucash"));
                const std::string plainDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n";
                const std::string utf8Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
                ASSERT_EQ(plain.rfind(plainDeclaration, 0), 0u);
                ASSERT_EQ(converted.rfind(utf8Declaration, 0), 0u);
                // The declaration aside, the rule holds: compared as such.
                writeFile(plainPath, utf8Declaration + plain.substr(plainDeclaration.size()));
            }
        }
    }
    RunResult check = runProgram(kPython, pairs, "/");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // Not vacuous: the plain QIF directory holds the eight files.
    EXPECT_EQ(listDirectory(dirs[dirs.size() - 2]->path()).size(), 8u);
}

// The runs the two options refuse: after the echo and before any database is
// opened, one line each on standard error, the failure closing line, exit
// status 1, and no file made.
TEST(Utf8AndCurrencyOptions, RefusedRunsStopBeforeOpeningAnything) {
    const std::string code = "tallyvale2csv: -C needs a three-letter currency code such as USD or EUR";
    const std::string delimiter = "tallyvale2csv: with -U the delimiter must be an ASCII character\n";
    auto unknown = [](const std::string& code) {
        return "tallyvale2csv: GnuCash knows no currency '" + code + "'; use an ISO 4217 code such as USD or EUR\n";
    };
    struct Case {
        std::vector<std::string> words;  // after -d DIR -o out.txt
        char echoed;                     // the delimiter of the echo
        std::string errors;
    };
    const Case cases[] = {
        {{"-C"}, '\t', code + "\n"},
        {{"-C", ""}, '\t', code + ", not ''\n"},
        {{"-C", "EU"}, '\t', code + ", not 'EU'\n"},
        {{"-C", "euro"}, '\t', code + ", not 'euro'\n"},
        {{"-C", "E1R"}, '\t', code + ", not 'E1R'\n"},
        {{"-C", "\xC9UR"}, '\t', code + ", not '\xC9UR'\n"},
        {{"-C", "-U"}, '\t', code + ", not '-U'\n"},
        // Only the code in force at the end counts.
        {{"-C", "eur", "-C", "us"}, '\t', code + ", not 'us'\n"},
        {{"-C", "usd", "-C"}, '\t', code + "\n"},
        {{"-U", "-u", "\xE9"}, '\xE9', delimiter},
        {{"-u", "\x80", "-U"}, '\x80', delimiter},
        {{"-U", "-u", "\xFF", "-C", "x"}, '\xFF', code + ", not 'x'\n" + delimiter},
        // With -G the code must be one GnuCash knows, upper-cased as read.
        {{"-G", "-C", "XYZ"}, '\t', unknown("XYZ")},
        {{"-C", "xyz", "-G"}, '\t', unknown("XYZ")},
        {{"-G", "-C", "usd", "-C", "ABC"}, '\t', unknown("ABC")},
        {{"-G", "-C", "PLX", "-U", "-u", "\xE9"}, '\xE9', unknown("PLX") + delimiter},
        {{"-G", "-C", "X1Z"}, '\t', code + ", not 'X1Z'\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        buildFixture(R"({"accounts": {"records": [{"uid": 1, "name": "Caf\u00e9"}]}, "splits": {"records": []},
                         "transactions": {"records": []}})",
                     dir.path());
        const std::vector<std::string> before = listDirectory(dir.path());
        std::vector<std::string> args = {"-d", dir.path(), "-o", "out.txt", "-q"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        RunResult run = runTool(args, dir.path());
        std::string words;
        for (const std::string& word : c.words) words += " [" + word + "]";
        SCOPED_TRACE(words);
        const std::string d = dir.path() + "/";
        EXPECT_EQ(run.out, echo(d + "TallyVale-Accounts.pdb", d + "TallyVale-Splits.pdb",
                                d + "TallyVale-Transactions.pdb", d + "out.txt", c.echoed) +
                               "We failed to parse the files.  DARN IT :(\n");
        EXPECT_EQ(run.err, c.errors);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(listDirectory(dir.path()), before);
    }
}

// The delimiter that counts is the one in force after the last -u or -o.
TEST(Utf8AndCurrencyOptions, AHighDelimiterReplacedByALaterOneIsNoFault) {
    TempDir dir;
    buildFixture(R"({"accounts": {"records": [{"uid": 1, "name": "Caf\u00e9"}]}, "splits": {"records": []},
                     "transactions": {"records": []}})",
                 dir.path());
    RunResult run = runTool({"-d", dir.path(), "-u", "\xE9", "-U", "-C", "gbp", "-o", "out.csv"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir.file("out.csv")), "Date,Account Name,Transaction Payee,Amount,Number,Note\n");
}

}  // namespace
