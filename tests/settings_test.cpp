// The command-line parser: options, delimiter choice, path composition,
// defaults, the echo and the usage text, all checked on the exact console bytes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "test_support.h"

namespace app {
namespace {

using testing_support::echo;

// The 52 usage lines, typed out independently of the program.
std::string usageText() {
    static const char* const kLines[] = {
        "Tallyvale Export, Version: 0.6",
        "Usage is as follows:",
        "tallyvale2csv <option fields>",
        "Where <option fields> can be any of the following:",
        "-d <directory>\t\tThe directory to try and read and write",
        "\t\t\tall files that come after it.  So if you want",
        "\t\t\tto use multiple directories you can supply",
        "\t\t\tthis flag more than once",
        "-o <outputname>\t\tis the name of the output file",
        "-a <accountsDB>\t\tis the name of the AccountsDB file",
        "-s <splitsDB>\t\tis the name of the SplitsDB file",
        "-t <transactionsDB>\tis the name of the TransactionsDB file",
        "-T\t\t\tOutput a transactions file.  -G -- in GnuCash XML format",
        "-v\t\t\tOutput a verbose file.  This file will contain",
        "\t\t\tall of the information in all of the databases",
        "-u <char>\t\tUse the <char> as the delimiter [override the default]",
        "\t\t\tNewline can be supplied as \\n and tab supplied as \\t",
        "\t\t\tOtherwise the character will be interpreted as supplied",
        "-q <options>\t\tOutput to a QIF format.  This will put create",
        "\t\t\t1 file per account and use the name of the",
        "\t\t\taccount as the filename",
        "\t\t<options> can be",
        "\t\tE\tUse Expected Balance instead of current balance",
        "\t\t\tin the Account Balance field",
        "-A\t\t\tThis outputs the data in Account format",
        "\t\t\tThis format is where each account gets listed one after the next",
        "\t\t\tAnd all of the transactions that occurred in that account get printed",
        "\t\t\tIt also attempts to create a running list of what the balance was at the given time",
        "\t\t\tCurrently not fully functioning",
        "-c\t\t\tThis modifies the SplitsDB attempting to create a 'clean' database",
        "\t\t\tSince that is the DB that gets corrupted.",
        "-U\t\t\tWrite texts as UTF-8 instead of the Palm character set",
        "-C <code>\t\tCurrency code of the GnuCash file and the journals (default PLZ)",
        "-L\t\t\tOutput a plain-text accounting journal (hledger, ledger)",
        "-B\t\t\tOutput the journal in beancount format",
        "-Q\t\t\tOutput one QIF file of the whole book, with categories and transfers",
        "-X\t\t\tOne OFX statement per bank and credit card account, in the directory",
        "-P\t\t\tOutput one CSV row per split, for spreadsheets",
        "-J\t\t\tOutput one JSON document of every account and transaction",
        "-F <program>\t\tWrite the file <program> imports best (see the manual)",
        "\t\t\t<program>: gnucash, kmymoney, homebank, grisbi, skrooge, quicken,",
        "\t\t\tmoneymanagerex, actual, ynab, hledger, ledger, beancount",
        "-n\t\t\tWith -c: list the splits it would remove and change nothing",
        "--help\t\t\tPrint this text and stop",
        "--version\t\tPrint the version and stop",
        "",
        "If only names are supplied [no option flags] they will be interpreted",
        "in this order",
        "<directory> <outputname> <accountsDB> <splitsDB> <transactionsDB>",
        "And the outputname will determine the delimeter",
        "If not supplied they will resort to defaults:",
        "<directory>\t./",
        "<outputname>\toutput.txt",
        "<accountsDB>\tTallyVale-Accounts.pdb",
        "<splitsDB>\tTallyVale-Splits.pdb",
        "<transactionDB>\tTallyVale-Transactions.pdb",
        "",
    };
    static_assert(sizeof kLines / sizeof kLines[0] == 57);
    std::string text;
    for (const char* line : kLines) {
        text += line;
        text += '\n';
    }
    return text;
}

// Captures everything a Settings prints.
class Console {
public:
    Console() { stream = open_memstream(&buffer, &size); }
    ~Console() {
        if (stream) std::fclose(stream);
        std::free(buffer);
    }
    FILE* file() { return stream; }
    std::string text() {
        std::fflush(stream);
        return std::string(buffer, size);
    }

private:
    FILE* stream = nullptr;
    char* buffer = nullptr;
    size_t size = 0;
};

struct Parsed {
    bool result = false;
    std::string console;
    Settings settings;
};

// Parses words (the program name is put in front) into *parsed.
void parseWords(const std::vector<std::string>& words, Parsed* parsed) {
    Console console;
    Settings settings(console.file());
    std::vector<const char*> argv{"tallyvale2csv"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    parsed->result = settings.parse(int(argv.size()), argv.data());
    parsed->console = console.text();
    parsed->settings.directory = settings.directory;
    parsed->settings.outputPath = settings.outputPath;
    parsed->settings.accountsPath = settings.accountsPath;
    parsed->settings.splitsPath = settings.splitsPath;
    parsed->settings.transactionsPath = settings.transactionsPath;
    parsed->settings.delimiter = settings.delimiter;
    parsed->settings.qifUseExpected = settings.qifUseExpected;
    parsed->settings.flags = settings.flags;
    parsed->settings.dryRun = settings.dryRun;
    parsed->settings.stopped = settings.stopped;
}

std::string describe(const std::vector<std::string>& words) {
    std::string text = "words:";
    for (const std::string& word : words) text += " [" + word + "]";
    return text;
}

const std::string kAcc = "TallyVale-Accounts.pdb";
const std::string kSpl = "TallyVale-Splits.pdb";
const std::string kTra = "TallyVale-Transactions.pdb";

struct Case {
    std::vector<std::string> words;
    std::string directory;    // the three databases get their default names under it
    std::string output;
    char delimiter;
    int32_t flags;
    bool qifUseExpected = false;
    std::string before = "";  // console lines printed while the words are parsed
    bool result = true;
};

TEST(SettingsParse, OptionTable) {
    const std::string usage = usageText();
    const Case cases[] = {
        // Defaults.
        {{}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING, false, "", false},
        {{"backup"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING},
        {{"backup", "out.csv", "more"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING},
        // -o, and its delimiter from the extension.
        {{"-o", "out.csv"}, "./", "out.csv", ',', OPT_SPLIT_LISTING},
        {{"-o", "out.txt"}, "./", "out.txt", '\t', OPT_SPLIT_LISTING},
        {{"-o", "out.CsV"}, "./", "out.CsV", ',', OPT_SPLIT_LISTING},
        {{"-o", "out.CSVX"}, "./", "out.CSVX", ',', OPT_SPLIT_LISTING},
        {{"-o", "out.cs"}, "./", "out.cs", '\t', OPT_SPLIT_LISTING},
        {{"-o", "out.qif"}, "./", "out.qif", '\t', OPT_SPLIT_LISTING},
        {{"-o", "a.csv.txt"}, "./", "a.csv.txt", '\t', OPT_SPLIT_LISTING},
        {{"-o", "plain"}, "./", "plain", '\t', OPT_SPLIT_LISTING},
        {{"-o", "out.csv", "-o", "plain"}, "./", "plain", ',', OPT_SPLIT_LISTING},
        {{"-o", "out.csv", "-o", "next.txt"}, "./", "next.txt", '\t', OPT_SPLIT_LISTING},
        {{"-d", "./out", "-o", "result"}, "./out/", "./out/result", '\t', OPT_SPLIT_LISTING},
        {{"-d", "my.csv", "-o", "result"}, "my.csv/", "my.csv/result", ',', OPT_SPLIT_LISTING},
        {{"-d", "./out", "-o", "result.CSV"}, "./out/", "./out/result.CSV", ',', OPT_SPLIT_LISTING},
        {{"-ofile", "x.csv"}, "./", "x.csv", ',', OPT_SPLIT_LISTING},
        // -o as the last word: the flag and the delimiter rule still apply.
        {{"-o"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING},
        {{"-u", ";", "-o"}, "./", "./output.txt", ';', OPT_SPLIT_LISTING},
        {{"-o", "x.csv", "-u", ";", "-o"}, "./", "x.csv", ',', OPT_SPLIT_LISTING},
        // -u against -o: the later one decides.
        {{"-u", ";", "-o", "out.csv"}, "./", "out.csv", ',', OPT_SPLIT_LISTING},
        {{"-o", "out.csv", "-u", ";"}, "./", "out.csv", ';', OPT_SPLIT_LISTING},
        {{"-u", ";", "-o", "plain"}, "./", "plain", ';', OPT_SPLIT_LISTING},
        // -u texts and escapes.
        {{"-u", "abc"}, "./", "./output.txt", 'a', OPT_SPLIT_LISTING},
        {{"-u", ""}, "./", "./output.txt", '\0', OPT_SPLIT_LISTING},
        {{"-u", "\\"}, "./", "./output.txt", '\\', OPT_SPLIT_LISTING},
        {{"-u", "\\\\"}, "./", "./output.txt", '\\', OPT_SPLIT_LISTING},
        {{"-u", "\\0"}, "./", "./output.txt", '\0', OPT_SPLIT_LISTING},
        {{"-u", "\\n"}, "./", "./output.txt", '\n', OPT_SPLIT_LISTING},
        {{"-u", "\\r"}, "./", "./output.txt", '\r', OPT_SPLIT_LISTING},
        {{"-u", "\\t"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING},
        {{"-u", "\\tx"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING},
        {{"-u", "\\x"}, "./", "./output.txt", 'x', OPT_SPLIT_LISTING, false,
         "Delimiter not understood, just using it normally: x\n"},
        {{"-u", "\\;;"}, "./", "./output.txt", ';', OPT_SPLIT_LISTING, false,
         "Delimiter not understood, just using it normally: ;\n"},
        {{"-u", "\""}, "./", "./output.txt", '"', OPT_SPLIT_LISTING},
        {{"-u", "-o"}, "./", "./output.txt", '-', OPT_SPLIT_LISTING},
        {{"-u"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING},
        // Flags of the outputs.
        {{"-T"}, "./", "./output.txt", '\t', OPT_TRANSACTIONS},
        {{"-G"}, "./", "./output.txt", '\t', OPT_TRANSACTIONS | OPT_GNUCASH},
        {{"-T", "-G"}, "./", "./output.txt", '\t', 0x300},
        {{"-L"}, "./", "./output.txt", '\t', OPT_JOURNAL},
        {{"-B"}, "./", "./output.txt", '\t', OPT_JOURNAL | OPT_BEANCOUNT},
        {{"-L", "-B"}, "./", "./output.txt", '\t', 0xC00},
        {{"-B", "-L"}, "./", "./output.txt", '\t', 0xC00},
        {{"-Q"}, "./", "./output.txt", '\t', OPT_QIF_BOOK},
        {{"-Q", "-q"}, "./", "./output.txt", '\t', OPT_QIF_BOOK | OPT_QIF},
        {{"-v"}, "./", "./output.txt", '\t', OPT_VERBOSE},
        {{"-verbose"}, "./", "./output.txt", '\t', OPT_VERBOSE},
        {{"-A"}, "./", "./output.txt", '\t', OPT_ACCOUNT_REPORT},
        {{"-c"}, "./", "./output.txt", '\t', OPT_CLEAN_SPLITS},
        {{"-v", "-o", "out.txt"}, "./", "out.txt", '\t', OPT_VERBOSE | OPT_SPLIT_LISTING},
        {{"-A", "-T", "-v", "-c", "-q"}, "./", "./output.txt", '\t', 0x11D},
        // -n is a setting of its own, not an output: the defaults still apply.
        {{"-n"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING},
        {{"-c", "-n"}, "./", "./output.txt", '\t', OPT_CLEAN_SPLITS},
        {{"-q", "-n"}, "./", "./output.txt", '\t', OPT_QIF},
        // -q and its letters.
        {{"-q"}, "./", "./output.txt", '\t', OPT_QIF},
        {{"-q", "-v"}, "./", "./output.txt", '\t', OPT_QIF | OPT_VERBOSE},
        {{"-q", "E"}, "./", "./output.txt", '\t', OPT_QIF, true},
        {{"-q", "Ex"}, "./", "./output.txt", '\t', OPT_QIF, true, "Unknown option for QIF file: x\n"},
        {{"-q", "eE?"}, "./", "./output.txt", '\t', OPT_QIF, true,
         "Unknown option for QIF file: e\nUnknown option for QIF file: ?\n"},
        {{"-q", ""}, "./", "./output.txt", '\t', OPT_QIF},
        {{"-q", "x", "-o", "o.csv"}, "./", "o.csv", ',', OPT_QIF | OPT_SPLIT_LISTING, false,
         "Unknown option for QIF file: x\n"},
        // -h and unknown options: the usage text, and the run goes on.
        {{"-h"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING, false, usage},
        {{"-help", "-c"}, "./", "./output.txt", '\t', OPT_CLEAN_SPLITS, false, usage},
        {{"-"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING, false, "Unknown argument type-\n" + usage},
        {{"-x", "-c"}, "./", "./output.txt", '\t', OPT_CLEAN_SPLITS, false, "Unknown argument type-x\n" + usage},
        {{"-Dv"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING, false, "Unknown argument type-Dv\n" + usage},
        {{"-x", "-h"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING, false,
         "Unknown argument type-x\n" + usage + usage},
        // Only the whole words --help and --version stop the parse.
        {{"--x"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING, false, "Unknown argument type--x\n" + usage},
        {{"--helpme", "-c"}, "./", "./output.txt", '\t', OPT_CLEAN_SPLITS, false,
         "Unknown argument type--helpme\n" + usage},
        {{"--Help"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING, false, "Unknown argument type--Help\n" + usage},
        {{"--"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING, false, "Unknown argument type--\n" + usage},
        {{"-version"}, "./", "./output.txt", '\t', OPT_VERBOSE},
        // Options that take a word take any word, hyphen or not.
        {{"-d", "-v"}, "-v/", "-v/output.txt", '\t', OPT_SPLIT_LISTING},
        {{"-d"}, "./", "./output.txt", '\t', OPT_SPLIT_LISTING},
        {{"-o", "-c"}, "./", "-c", '\t', OPT_SPLIT_LISTING},
        {{"-o", "--help"}, "./", "--help", '\t', OPT_SPLIT_LISTING},
        {{"-d", "--version"}, "--version/", "--version/output.txt", '\t', OPT_SPLIT_LISTING},
    };
    for (const Case& c : cases) {
        Parsed parsed;
        parseWords(c.words, &parsed);
        SCOPED_TRACE(describe(c.words));
        // The output path of a default is composed with the final directory.
        const std::string dir = c.directory;
        EXPECT_EQ(parsed.result, c.result);
        EXPECT_EQ(parsed.settings.directory, dir);
        EXPECT_EQ(parsed.settings.accountsPath, dir + kAcc);
        EXPECT_EQ(parsed.settings.splitsPath, dir + kSpl);
        EXPECT_EQ(parsed.settings.transactionsPath, dir + kTra);
        EXPECT_EQ(parsed.settings.outputPath, c.output);
        EXPECT_EQ(int(parsed.settings.delimiter), int(c.delimiter));
        EXPECT_EQ(parsed.settings.flags, c.flags);
        EXPECT_EQ(parsed.settings.qifUseExpected, c.qifUseExpected);
        EXPECT_EQ(parsed.console, c.before + echo(dir + kAcc, dir + kSpl, dir + kTra, c.output, c.delimiter));
    }
}

struct PathCase {
    std::vector<std::string> words;
    std::string directory, accounts, splits, transactions, output;
};

TEST(SettingsParse, PathComposition) {
    const PathCase cases[] = {
        {{"-d", "data", "-o", "out.txt"}, "data/", "data/" + kAcc, "data/" + kSpl, "data/" + kTra, "data/out.txt"},
        {{"-o", "out.txt", "-d", "data"}, "data/", "data/" + kAcc, "data/" + kSpl, "data/" + kTra, "out.txt"},
        {{"-d", "data/"}, "data/", "data/" + kAcc, "data/" + kSpl, "data/" + kTra, "data/output.txt"},
        {{"-d", "C:\\backup\\"}, "C:\\backup\\", "C:\\backup\\" + kAcc, "C:\\backup\\" + kSpl,
         "C:\\backup\\" + kTra, "C:\\backup\\output.txt"},
        {{"-d", "/"}, "/", "/" + kAcc, "/" + kSpl, "/" + kTra, "/output.txt"},
        // An empty directory stays empty, so that the default "./" applies.
        {{"-d", ""}, "./", "./" + kAcc, "./" + kSpl, "./" + kTra, "./output.txt"},
        {{"-a", "a.pdb", "-s", "s.pdb", "-t", "t.pdb"}, "./", "a.pdb", "s.pdb", "t.pdb", "./output.txt"},
        {{"-a", "-c"}, "./", "-c", "./" + kSpl, "./" + kTra, "./output.txt"},
        {{"-s", "--help", "-t", "--version"}, "./", "./" + kAcc, "--help", "--version", "./output.txt"},
        // Each name takes the directory of its moment; the defaults the last one.
        {{"-d", "in", "-a", "a.pdb", "-s", "s.pdb", "-d", "out", "-t", "t.pdb", "-o", "x.txt"}, "out/",
         "in/a.pdb", "in/s.pdb", "out/t.pdb", "out/x.txt"},
        {{"-d", "one", "-a", "a.pdb", "-d", "two"}, "two/", "one/a.pdb", "two/" + kSpl, "two/" + kTra,
         "two/output.txt"},
        {{"-a", "first.pdb", "-a", "second.pdb"}, "./", "second.pdb", "./" + kSpl, "./" + kTra, "./output.txt"},
    };
    for (const PathCase& c : cases) {
        Parsed parsed;
        parseWords(c.words, &parsed);
        SCOPED_TRACE(describe(c.words));
        EXPECT_TRUE(parsed.result);
        EXPECT_EQ(parsed.settings.directory, c.directory);
        EXPECT_EQ(parsed.settings.accountsPath, c.accounts);
        EXPECT_EQ(parsed.settings.splitsPath, c.splits);
        EXPECT_EQ(parsed.settings.transactionsPath, c.transactions);
        EXPECT_EQ(parsed.settings.outputPath, c.output);
        EXPECT_EQ(parsed.console, echo(c.accounts, c.splits, c.transactions, c.output, parsed.settings.delimiter));
    }
}

// --help and --version end the parse where they stand: what the words before
// them printed stays, nothing after them is read, and there is no echo.
TEST(SettingsParse, HelpAndVersionStopTheParse) {
    const std::string usage = usageText();
    const std::string version = "tallyvale2csv 0.6\n";
    const struct {
        std::vector<std::string> words;
        std::string console;
    } cases[] = {
        {{"--help"}, usage},
        {{"--version"}, version},
        {{"-c", "-o", "out.csv", "--version"}, version},
        {{"backup", "--help"}, usage},
        {{"-h", "--version"}, usage + version},
        {{"--version", "--help"}, version},
        {{"--help", "-x", "--version"}, usage},
        {{"-x", "--help", "-q", "Ex"}, "Unknown argument type-x\n" + usage + usage},
        {{"-q", "Ex", "--version"}, "Unknown option for QIF file: x\n" + version},
        {{"-u", "\\y", "--help"}, "Delimiter not understood, just using it normally: y\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.words));
        Parsed parsed;
        parseWords(c.words, &parsed);
        EXPECT_FALSE(parsed.result);
        EXPECT_TRUE(parsed.settings.stopped);
        EXPECT_EQ(parsed.console, c.console);
    }
    // An empty command line is false too, but not a stop: main prints the
    // usage text after the echo.
    Parsed empty;
    parseWords({}, &empty);
    EXPECT_FALSE(empty.result);
    EXPECT_FALSE(empty.settings.stopped);
}

TEST(SettingsParse, DashNSetsTheDryRunOnly) {
    const struct {
        std::vector<std::string> words;
        bool dryRun;
    } cases[] = {
        {{}, false},
        {{"-c"}, false},
        {{"-n"}, true},
        {{"-c", "-n"}, true},
        {{"-n", "-c"}, true},
        {{"-nothing"}, true},
        {{"-o", "-n"}, false},
        {{"-q", "-n"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.words));
        Parsed parsed;
        parseWords(c.words, &parsed);
        EXPECT_EQ(parsed.settings.dryRun, c.dryRun);
        EXPECT_FALSE(parsed.settings.stopped);
    }
}

TEST(SettingsParse, EchoPrintsTheDelimiterAsItsRawByte) {
    for (char delimiter : {'\t', '\n', '\0', ',', '\xE9'}) {
        std::string word = delimiter == '\n' ? "\\n" : delimiter == '\0' ? "\\0" : std::string(1, delimiter);
        Parsed parsed;
        parseWords({"-u", word}, &parsed);
        std::string expected = "using:\nAccounts: ./" + kAcc + "\nSplits: ./" + kSpl + "\nTransactions: ./" + kTra +
                               "\nOutput: ./output.txt\nDelimiter = ";
        expected += delimiter;
        expected += '\n';
        EXPECT_EQ(parsed.console, expected) << int(delimiter);
    }
}

// Paths are kept whole as typed; the check refuses any path the run would
// open or create beyond 1023 bytes, the directory joined with a name
// included, and leaves alone an output path no main output uses.
TEST(SettingsCheck, PathsLongerThanTheToolKeepsFailTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string tooLong;  // the path the check names; empty: it passes
    };
    const std::string fits(Settings::kMaxPath - 4, 'x');      // "dir/" + fits: 1023 bytes
    const std::string over(Settings::kMaxPath - 3, 'x');      // "dir/" + over: 1024 bytes
    const std::string longDir(Settings::kMaxPath - kAcc.size(), 'd');  // with '/' and the name: 1024
    const std::string outputDir(Settings::kMaxPath - 10, 'd');          // with "/output.txt": 1024
    const Case cases[] = {
        {"-o of 1023 bytes", {"-d", "dir", "-o", fits}, ""},
        {"-o of 1024 bytes", {"-d", "dir", "-o", over}, "dir/" + over},
        {"-a of 1023 bytes", {"-d", "dir", "-a", fits}, ""},
        {"-a of 1024 bytes", {"-d", "dir", "-a", over}, "dir/" + over},
        {"-s of 1023 bytes", {"-d", "dir", "-s", fits}, ""},
        {"-s of 1024 bytes", {"-d", "dir", "-s", over}, "dir/" + over},
        {"-t of 1023 bytes", {"-d", "dir", "-t", fits}, ""},
        {"-t of 1024 bytes", {"-d", "dir", "-t", over}, "dir/" + over},
        {"an absolute -o of 1024 bytes", {"-d", "dir", "-o", std::string(1, '/').append(1023, 'y')},
         std::string(1, '/').append(1023, 'y')},
        {"a directory too long for the default accounts name", {"-d", longDir, "-s", "/s.pdb", "-t", "/t.pdb", "-q"},
         longDir + "/" + kAcc},
        // -q alone creates no file at the output path.
        {"a default output path too long, no main output",
         {"-d", longDir, "-a", "/a.pdb", "-s", "/s.pdb", "-t", "/t.pdb", "-q"}, ""},
        {"a default output path too long for the listing",
         {"-d", outputDir, "-a", "/a.pdb", "-s", "/s.pdb", "-t", "/t.pdb"}, outputDir + "/output.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console console;
        Settings settings(console.file());
        std::vector<const char*> argv{"tallyvale2csv"};
        for (const std::string& word : c.words) argv.push_back(word.c_str());
        settings.parse(int(argv.size()), argv.data());
        Console errors;
        EXPECT_EQ(settings.check(errors.file()), c.tooLong.empty());
        EXPECT_EQ(errors.text(),
                  c.tooLong.empty() ? "" : "tallyvale2csv: the path " + c.tooLong + " is longer than 1023 bytes\n");
    }
    // Nothing is cut: the echo shows every path as the run would use it (the
    // -o before any -d is taken as it is).
    Parsed parsed;
    parseWords({"-o", std::string(2000, 'n'), "-d", std::string(1500, 'd')}, &parsed);
    EXPECT_EQ(parsed.settings.outputPath, std::string(2000, 'n'));
    EXPECT_EQ(parsed.settings.directory, std::string(1500, 'd') + "/");
    EXPECT_EQ(parsed.settings.accountsPath, std::string(1500, 'd') + "/" + kAcc);
    EXPECT_NE(parsed.console.find(std::string("Output: ").append(2000, 'n').append("\n")), std::string::npos);
}

// -U and -C: what they set, that -U asks for no output of its own, and what
// the check says of the result (the currency code in force at the end, and
// the final delimiter with -U).
TEST(SettingsParse, Utf8AndCurrencyOptions) {
    struct Case {
        std::vector<std::string> words;
        bool utf8Texts;
        std::string currencyCode;
        std::string checkErrors;  // empty: the check passes
    };
    const std::string code = "tallyvale2csv: -C needs a three-letter currency code such as USD or EUR";
    const std::string delimiter = "tallyvale2csv: with -U the delimiter must be an ASCII character\n";
    const Case cases[] = {
        {{}, false, "PLZ", ""},
        {{"-U"}, true, "PLZ", ""},
        {{"-Utf8"}, true, "PLZ", ""},
        {{"-C", "eur"}, false, "EUR", ""},
        {{"-C", "UsD", "-U"}, true, "USD", ""},
        {{"-C", "xx", "-C", "gbp"}, false, "GBP", ""},
        {{"-C", "EUR", "-C", "\xE9ur"}, false, "\xE9UR", code + ", not '\xE9ur'\n"},
        {{"-C", "-U"}, false, "-U", code + ", not '-U'\n"},
        {{"-C"}, false, "", code + "\n"},
        {{"-U", "-u", "\\t"}, true, "PLZ", ""},
        {{"-U", "-u", "\xA0"}, true, "PLZ", delimiter},
        {{"-u", "\xA0", "-o", "out.csv", "-U"}, true, "PLZ", ""},
        {{"-U", "-C", "1", "-u", "\xA0"}, true, "1", code + ", not '1'\n" + delimiter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.words));
        Console console;
        Settings settings(console.file());
        std::vector<const char*> argv{"tallyvale2csv"};
        for (const std::string& word : c.words) argv.push_back(word.c_str());
        settings.parse(int(argv.size()), argv.data());
        EXPECT_EQ(settings.utf8Texts, c.utf8Texts);
        EXPECT_EQ(settings.currencyCode, c.currencyCode);
        // Neither asks for an output: the default split listing runs.
        EXPECT_EQ(settings.flags, OPT_SPLIT_LISTING);
        Console errors;
        EXPECT_EQ(settings.check(errors.file()), c.checkErrors.empty());
        EXPECT_EQ(errors.text(), c.checkErrors);
    }
}

TEST(SettingsUsage, PrintUsageWritesTheUsageText) {
    Console console;
    Settings settings(console.file());
    settings.printUsage();
    EXPECT_EQ(console.text(), usageText());
}

TEST(SettingsDefaults, ApplyDefaultsFillsOnlyWhatIsEmpty) {
    Console console;
    Settings settings(console.file());
    settings.flags = OPT_QIF;
    settings.setAccountsName("mine.pdb");
    settings.applyDefaults();
    EXPECT_EQ(settings.directory, "./");
    EXPECT_EQ(settings.accountsPath, "mine.pdb");
    EXPECT_EQ(settings.splitsPath, "./" + kSpl);
    EXPECT_EQ(settings.outputPath, "./output.txt");
    EXPECT_EQ(settings.flags, OPT_QIF);
    EXPECT_EQ(settings.delimiter, '\t');
    EXPECT_EQ(console.text(), "");
}

}  // namespace
}  // namespace app
