#include "export/journal_names.h"

#include <unordered_set>

#include "book/account_kind.h"
#include "export/gnucash_xml.h"
#include "export/utf8_text.h"

namespace journal_names {

namespace {

// A blank in a name: hledger reads the no-break space as a space.
bool isBlank(unsigned char byte) { return byte == ' ' || byte == 0xA0 || isControl(byte); }

bool isAsciiLetterOrDigit(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// The upper-case form of a Windows-1252 lower-case letter that has one, else
// the byte itself.
unsigned char upperCase(unsigned char byte) {
    if (byte >= 'a' && byte <= 'z') return byte - 0x20;
    if (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7) return byte - 0x20;
    switch (byte) {
        case 0x9A: return 0x8A;  // š
        case 0x9C: return 0x8C;  // œ
        case 0x9E: return 0x8E;  // ž
        case 0xFF: return 0x9F;  // ÿ
        default: return byte;
    }
}

// What beancount takes as the first character of a name part.
bool startsBeancountPart(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
    if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7) return true;
    return byte == 0x8A || byte == 0x8C || byte == 0x8E || byte == 0x9F;
}

std::string ledgerPart(std::string_view palmName) {
    std::string part;
    part.reserve(palmName.size());
    bool pendingBlank = false;
    for (const char c : palmName) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (isBlank(byte)) {
            pendingBlank = !part.empty();
            continue;
        }
        if (pendingBlank) part += ' ';
        pendingBlank = false;
        part += byte == ':' ? '-' : c;
    }
    return part;
}

std::string beancountPart(std::string_view palmName) {
    std::string part;
    part.reserve(palmName.size() + 1);
    bool pendingDash = false;
    for (const char c : palmName) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (isBlank(byte) || (byte < 0x80 && !isAsciiLetterOrDigit(byte))) {
            pendingDash = !part.empty();
            continue;
        }
        if (pendingDash) part += '-';
        pendingDash = false;
        part += c;
    }
    if (part.empty()) return part;
    part[0] = static_cast<char>(upperCase(static_cast<unsigned char>(part[0])));
    if (!startsBeancountPart(static_cast<unsigned char>(part[0]))) part.insert(part.begin(), 'X');
    return part;
}

// Cuts a name to at most size bytes, at a character boundary, without a
// separator or blank left at its end.
void cutName(std::string* name, size_t size, bool beancount) {
    if (name->size() <= size) return;
    while (size > 0 && (static_cast<unsigned char>((*name)[size]) & 0xC0) == 0x80) --size;
    name->resize(size);
    const char blank = beancount ? '-' : ' ';
    while (!name->empty() && (name->back() == ':' || name->back() == blank)) name->pop_back();
}

}  // namespace

std::string cleanPart(std::string_view palmName, bool beancount) {
    std::string part = utf8_text::toUtf8(beancount ? beancountPart(palmName) : ledgerPart(palmName));
    cutName(&part, kMaxPartBytes, beancount);
    return part;
}

std::string imbalanceName() { return "Equity:Imbalance"; }

std::string missingAccountName(uint32_t uid, bool beancount) {
    return (beancount ? "Equity:Missing-account-" : "Equity:Missing account ") + std::to_string(uid);
}

std::vector<NamedAccount> nameAccounts(records::AccountsDB& accounts, const std::vector<std::string>& reserved,
                                       bool beancount) {
    const char separator = beancount ? '-' : ' ';
    std::unordered_set<std::string> taken(reserved.begin(), reserved.end());
    // Where each account's final name is in result, by record index, for
    // its children.
    constexpr uint32_t kUnnamed = 0xFFFFFFFFu;
    std::vector<uint32_t> position(accounts.recordCount(), kUnnamed);
    std::vector<NamedAccount> result;

    for (const GnucashAccountSlot& slot : gnucashAccountOrder(accounts)) {
        const records::Account* account = accounts.accountAt(slot.index);
        if (!account) continue;
        const uint32_t uid = account->uniqueId;
        std::string part = cleanPart(account->name, beancount);
        if (part.empty()) part = std::string(beancount ? "Account-" : "Account ") + std::to_string(uid);

        std::string name;
        uint16_t parent = 0;
        if (slot.parentLinked && accounts.indexOfUid(account->parentId, &parent) && parent < position.size() &&
            position[parent] != kUnnamed) {
            name = result[position[parent]].name;
        } else {
            name = book::kindOf(account->type).journalRoot;
        }
        name += ':';
        name += part;
        cutName(&name, kMaxNameBytes, beancount);

        if (taken.count(name)) {
            std::string base = name;
            cutName(&base, kMaxNameBytes - 24, beancount);
            base += separator;
            base += std::to_string(uid);
            name = base;
            for (unsigned k = 2; taken.count(name); ++k) name = base + "-" + std::to_string(k);
        }
        taken.insert(name);
        position[slot.index] = uint32_t(result.size());
        result.push_back(NamedAccount{slot.index, std::move(name)});
    }
    return result;
}

}  // namespace journal_names
