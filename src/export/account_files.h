// The files of the exports that write one file per account (QIF, OFX): a
// name made from the account's name that is safe on every file system and
// distinct from the other names of the run, and the file created under it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "export/out_file.h"
#include "export/writers.h"
#include "records/account.h"

namespace exports {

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

// The files of a run, in index order: every readable account takes its stem
// (so that an account's files of every export have the same name), and
// those wanted (all when wanted is none) get a file stem + extension in
// directory (empty or ending in a separator). Each name is chosen on the
// Palm bytes, then converted to UTF-8 with utf8Names; the length limit too is
// decided on the Palm bytes.
std::vector<AccountFile> planFiles(records::AccountsDB& accounts, const std::string& directory,
                                            std::string_view extension, bool utf8Names,
                                            bool (*wanted)(const records::Account&));

// Creates a planned file. When it cannot be created (too long included),
// says "Cannot create PATH: REASON" on errors and returns false.
bool createPlannedFile(OutFile& out, const std::string& directory, const AccountFile& file, bool utf8Names,
                       FILE* errors);

}  // namespace account_files

}  // namespace exports
