/*
 * Turns accounts into output file names and opens the files. planFiles walks the accounts in index
 * order, asks UsedStems for a stem that is still free, records it, and builds the name and path
 * from it; createPlannedFile later opens one planned entry or reports why it could not. choose
 * only looks a stem up, so take must follow it before the next account is handled.
 */
#include "export/account_files.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "export/utf8_text.h"
#include "platform/platform.h"

namespace exports {

namespace account_files {

namespace {

// The control test comes first because strchr would also match a zero byte, finding the terminator
// of its list.
bool isUnsafeNameByte(unsigned char c) { return c < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr; }

// Bytes from 0x80 up stay as they are, so names that differ only in the case of an accented letter
// count as different.
std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

std::string safeFileStem(const records::Account& account) {
    std::string stem = account.name;
    for (char& c : stem) {
        if (isUnsafeNameByte(static_cast<unsigned char>(c))) c = '_';
    }
    if (stem.empty() || stem == "." || stem == "..") stem = "account-" + std::to_string(account.uniqueId);
    // A name the system keeps for a device (CON, NUL, COM1 on Windows) would
    // write to the device: "-<uniqueId>" goes right behind the device word,
    // which makes it a name like any other ("CON-7", "Com1-8.old").
    if (platform::isDeviceName(stem)) {
        // The device word has four characters when something other than a space or dot follows the
        // third: "COM1.old" splits after 4, "CON.txt" after 3. The digits go in first and the
        // hyphen then pushes them right.
        const size_t word = stem.size() >= 4 && stem[3] != ' ' && stem[3] != '.' ? 4 : 3;
        stem.insert(word, std::to_string(account.uniqueId));
        stem.insert(word, 1, '-');
    }
    return stem;
}

std::string UsedStems::choose(const records::Account& account) const {
    const std::string safe = safeFileStem(account);
    if (!taken(safe)) return safe;
    const std::string withUid = safe + "-" + std::to_string(account.uniqueId);
    std::string stem = withUid;
    // If "Cash" is taken, an account "cash" with id 9 gets "cash-9", then "cash-9-2" if that is
    // taken too. The set is finite, so a free number turns up.
    for (uint32_t n = 2; taken(stem); ++n) stem = withUid + "-" + std::to_string(n);
    return stem;
}

void UsedStems::take(const std::string& stem) { used.insert(asciiLower(stem)); }

bool UsedStems::taken(const std::string& stem) const { return used.count(asciiLower(stem)) != 0; }

std::vector<AccountFile> planFiles(records::AccountsDB& accounts, const std::string& directory,
                                            std::string_view extension, bool utf8Names,
                                            bool (*wanted)(const records::Account&)) {
    std::vector<AccountFile> files;
    UsedStems stems;
    const uint32_t accountCount = accounts.recordCount();
    for (uint32_t index = 0; index < accountCount; ++index) {
        const records::Account* account = accounts.accountAt(index);
        if (!account) continue;
        const std::string stem = stems.choose(*account);
        // Taken before the wanted test, so a filtered-out account still holds its stem and the
        // others keep their names whatever the filter.
        stems.take(stem);
        if (wanted && !wanted(*account)) continue;
        AccountFile file;
        file.accountIndex = index;
        file.name = utf8Names ? utf8_text::toUtf8(stem) : stem;
        file.name.append(extension);
        file.path = directory + file.name;
        // An overlong file stays in the plan, only marked, so that its failure is reported when it
        // is created.
        file.tooLong = directory.size() + stem.size() + extension.size() > kMaxFileName;
        files.push_back(std::move(file));
    }
    return files;
}

bool createPlannedFile(OutFile& out, const std::string& directory, const AccountFile& file, bool utf8Names,
                       FILE* errors) {
    const bool opened =
        !file.tooLong && (utf8Names ? out.openUtf8Name(directory, file.name) : out.open(file.path.c_str()));
    if (!opened) reportNotCreated(file.tooLong ? ENAMETOOLONG : out.failure(), file.path, errors);
    return opened;
}

}  // namespace account_files

}  // namespace exports
