#include "export/account_files.h"

#include <cerrno>
#include <cstring>

#include "export/utf8_text.h"
#include "platform/platform.h"

namespace account_files {

namespace {

bool isUnsafeNameByte(unsigned char c) { return c < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr; }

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
    for (uint32_t n = 2; taken(stem); ++n) stem = withUid + "-" + std::to_string(n);
    return stem;
}

void UsedStems::take(const std::string& stem) { used.insert(asciiLower(stem)); }

bool UsedStems::taken(const std::string& stem) const { return used.count(asciiLower(stem)) != 0; }

bool createAccountFile(OutFile& out, const std::string& directory, const std::string& stem,
                       std::string_view extension, bool utf8Names, std::string* path) {
    *path = directory + stem;
    path->append(extension);
    if (path->size() > kMaxFileName) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (!utf8Names) return out.open(path->c_str());
    std::string name = utf8_text::toUtf8(stem);
    name.append(extension);
    *path = directory + name;
    return out.openUtf8Name(directory, name);
}

}  // namespace account_files
