// The files of the exports that write one file per account (QIF, OFX): a
// name made from the account's name that is safe on every file system and
// distinct from the other names of the run, and the file created under it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "export/out_file.h"
#include "records/account.h"

namespace account_files {

// Longest file name (directory included) an export creates.
constexpr size_t kMaxFileName = 511;

// The account-name part of the file name: bytes that would choose another
// directory, or that file systems reject, become '_'; a name that is empty,
// "." or ".." after that becomes "account-<uniqueId>", and a device name gets
// "-<uniqueId>" behind its device word.
std::string safeFileStem(const records::Account& account);

// The file stems of one run, compared without ASCII case, so that no account
// replaces the file of an earlier one, on case-insensitive file systems too.
class UsedStems {
public:
    // The stem for an account: its safe name, or, when an earlier account of
    // the run has taken that, the safe name with "-<uniqueId>" (and, should
    // that be taken as well, "-2", "-3", ... behind it).
    std::string choose(const records::Account& account) const;
    void take(const std::string& stem);

private:
    bool taken(const std::string& stem) const;
    std::unordered_set<std::string> used;
};

// Creates the file stem + extension in directory (empty or ending in a
// separator) and sets *path to it. With utf8Names the name is the UTF-8 form
// of the stem's Palm bytes, which were chosen as without it. False, with
// errno set, when the file cannot be created: a path longer than
// kMaxFileName (before the conversion) is ENAMETOOLONG.
bool createAccountFile(OutFile& out, const std::string& directory, const std::string& stem,
                       std::string_view extension, bool utf8Names, std::string* path);

}  // namespace account_files
