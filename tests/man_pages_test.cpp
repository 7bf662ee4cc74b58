// The manual pages: mandoc finds nothing worse than a matter of style, man
// renders them with every section a manual needs, and each page documents
// exactly the options its program's usage text names.
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using testing_support::RunResult;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::sourceDir;
using testing_support::toolPath;

using Options = std::set<std::string>;

// -h prints the usage text, which does not list it.
const Options kNotInTheUsageText = {"-h"};

std::string manPage(const std::string& name) { return sourceDir() + "/man/" + name + ".1"; }

// The options a usage text names anywhere: "-x" where a word begins with a
// hyphen and one letter, "--word" (up to an "=") where it begins with two
// hyphens and a letter. A "--" on its own is punctuation.
Options optionsInText(const std::string& text) {
    Options found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-' || (i > 0 && !std::isspace(static_cast<unsigned char>(text[i - 1])))) continue;
        auto letterAt = [&](size_t at) {
            return at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]));
        };
        if (letterAt(i + 1) && !letterAt(i + 2)) {
            found.insert(text.substr(i, 2));
        } else if (i + 1 < text.size() && text[i + 1] == '-' && letterAt(i + 2)) {
            size_t end = i + 2;
            while (end < text.size() && (letterAt(end) || text[end] == '-')) ++end;
            found.insert(text.substr(i, end - i));
        }
    }
    return found;
}

// The options a page lists: every Fl of every .It line ("\-" is a hyphen).
Options optionsInManPage(const std::string& source) {
    Options found;
    std::istringstream lines(source);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(".It ", 0) != 0) continue;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (word != "Fl" || !(words >> word)) continue;
            std::string name = "-";
            for (size_t i = 0; i < word.size(); ++i) {
                if (word.compare(i, 2, "\\-") == 0) ++i;
                if (word[i] != '-' && !std::isalpha(static_cast<unsigned char>(word[i]))) break;
                name += word[i];
            }
            if (name != "--") found.insert(name);
        }
    }
    return found;
}

std::string join(const Options& options) {
    std::string text;
    for (const std::string& option : options) text += option + " ";
    return text;
}

const char* const kPages[] = {"tallyvale2csv", "tallyvale-dump"};

TEST(ManPages, MandocFindsNothingAboveStyle) {
    for (const char* name : kPages) {
        SCOPED_TRACE(name);
        RunResult lint = runProgram("/usr/bin/mandoc", {"-T", "lint", "-W", "warning", manPage(name)}, "/");
        EXPECT_EQ(lint.status, 0);
        EXPECT_EQ(lint.out, "");
        EXPECT_EQ(lint.err, "");
    }
}

TEST(ManPages, ManRendersEverySection) {
    const std::vector<std::string> sections = {"NAME",      "SYNOPSIS", "DESCRIPTION", "FILES",
                                               "EXIT STATUS", "EXAMPLES", "SEE ALSO"};
    for (const char* name : kPages) {
        SCOPED_TRACE(name);
        RunResult man = runProgram("/usr/bin/env", {"LC_ALL=C.UTF-8", "MANWIDTH=80", "man", "-l", manPage(name)}, "/");
        EXPECT_EQ(man.status, 0);
        EXPECT_EQ(man.err, "");
        for (const std::string& section : sections) {
            EXPECT_NE(man.out.find("\n" + section + "\n"), std::string::npos) << section;
        }
        EXPECT_NE(man.out.find("\n     " + std::string(name) + " \xE2\x80\x94 "), std::string::npos) << man.out;
    }
}

TEST(ManPages, Tallyvale2csvDocumentsTheOptionsOfItsUsageText) {
    RunResult help = runProgram(toolPath(), {"--help"}, "/");
    ASSERT_EQ(help.status, 0);
    const Options usage = optionsInText(help.out);
    const Options page = optionsInManPage(readFile(manPage("tallyvale2csv")));
    // The usage text must not be read too narrowly.
    ASSERT_GE(usage.size(), 14u) << join(usage);

    Options expected = usage;
    expected.insert(kNotInTheUsageText.begin(), kNotInTheUsageText.end());
    EXPECT_EQ(join(page), join(expected));
    for (const std::string& option : kNotInTheUsageText) EXPECT_EQ(usage.count(option), 0u) << option;
}

TEST(ManPages, TallyvaleDumpDocumentsTheOptionsOfItsUsageText) {
    RunResult help = runProgram(TALLYVALE_DUMP, {"--help"}, "/");
    ASSERT_EQ(help.status, 0);
    const Options usage = optionsInText(help.out);
    EXPECT_EQ(join(usage), "--help --kind --version -a -h -s -t ");
    EXPECT_EQ(join(optionsInManPage(readFile(manPage("tallyvale-dump")))), join(usage));
}

// The version each page gives is the one its program prints.
TEST(ManPages, VersionsAreThoseTheProgramsPrint) {
    const struct {
        std::string name;
        std::string program;
    } programs[] = {
        {"tallyvale2csv", toolPath()},
        {"tallyvale-dump", TALLYVALE_DUMP},
    };
    for (const auto& p : programs) {
        RunResult version = runProgram(p.program, {"--version"}, "/");
        ASSERT_EQ(version.status, 0);
        ASSERT_EQ(version.out.back(), '\n');
        const std::string printed = version.out.substr(0, version.out.size() - 1);
        EXPECT_NE(readFile(manPage(p.name)).find("Print\n.Dq " + printed + "\n"), std::string::npos) << printed;
    }
}

}  // namespace
