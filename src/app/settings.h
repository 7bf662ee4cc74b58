// Everything the command line decides, parsed once and read-only afterwards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int32_t OPT_VERBOSE = 0x1;
constexpr int32_t OPT_SPLIT_LISTING = 0x2;
constexpr int32_t OPT_QIF = 0x4;
constexpr int32_t OPT_CLEAN_SPLITS = 0x8;
constexpr int32_t OPT_ACCOUNT_REPORT = 0x10;
constexpr int32_t OPT_TRANSACTIONS = 0x100;
constexpr int32_t OPT_GNUCASH = 0x200;
constexpr int32_t OPT_JOURNAL = 0x400;
constexpr int32_t OPT_BEANCOUNT = 0x800;

class Settings {
public:
    // Longest text a path or the directory may hold; longer ones are cut.
    static constexpr size_t kMaxPath = 1023;

    // console receives the usage text, the echo and the parser's messages.
    explicit Settings(FILE* console = stdout) : console(console) {}

    // Reads the words of the command line, applies the defaults and prints
    // the echo. False only for an empty command line.
    bool parse(int argc, const char* const* argv);

    void setDelimiter(const char* text);
    void applyDefaults();
    void printUsage() const;
    void setDirectory(const char* text);
    void setOutputName(const char* name);
    void setAccountsName(const char* name);
    void setSplitsName(const char* name);
    void setTransactionsName(const char* name);

    std::string directory;
    std::string outputPath;
    std::string accountsPath;
    std::string splitsPath;
    std::string transactionsPath;
    char delimiter = '\t';
    bool qifUseExpected = false;
    // The currency code of the journals (-C), upper-cased.
    std::string currencyCode = "PLZ";
    int32_t flags = 0;

private:
    void line(const char* text) const;
    void composePath(std::string* path, const char* name) const;
    void printEcho() const;

    FILE* console;
};
