/*
 * Turns Palm account names into unique journal account names in the chosen syntax. A name is
 * reduced to one part while still in Windows-1252 bytes, then converted to UTF-8, cut to length
 * and appended to its parent's finished name or, without a parent, to the root of its kind. The
 * names for imbalances and lost accounts are reserved beforehand, so a Palm account that clashes
 * with one is the one renamed. Postings then find their name by record index, or by the lost ID's
 * place in the book's list.
 */
#include "export/journal_names.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "book/account_kind.h"
#include "export/utf8_text.h"

namespace exports {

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
    // The capital lies 0x20 lower, so 0xE9 (é) gives 0xC9 (É); 0xF7 is the division sign and has
    // none.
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
    // 0xD7 is the multiplication sign. 0xDF (ß) is outside the range because upperCase leaves it
    // as it is, so beancountPart puts an X before it.
    if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7) return true;
    return byte == 0x8A || byte == 0x8C || byte == 0x8E || byte == 0x9F;
}

// Runs of blanks become one space, since two would end the account name in a posting, and blanks
// at either end vanish. A colon would open a new level, so it becomes a dash: " Cash :  A " gives
// "Cash - A".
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

// A run of blanks and ASCII punctuation becomes one dash between kept characters, none at the
// ends: "food & drink" gives "Food-drink". The result is empty when nothing is kept, which
// nameAccounts relies on to number the account instead.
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
void cutName(std::string* name, size_t size, char blank) {
    if (name->size() <= size) return;
    while (size > 0 && (static_cast<unsigned char>((*name)[size]) & 0xC0) == 0x80) --size;
    // The byte at size now starts a character: cutting "aé" (61 C3 A9) to 2 bytes steps back to 1
    // and leaves "a".
    name->resize(size);
    while (!name->empty() && (name->back() == ':' || name->back() == blank)) name->pop_back();
}

}  // namespace

// The last two texts go into names without passing through the part function, so they must already
// be legal in their syntax. The journal takes the byte length of a missing account's name as its
// width, so that prefix must stay ASCII.
const NameRules kLedgerNames = {ledgerPart, ' ', "Account ", "Equity:Missing account "};
const NameRules kBeancountNames = {beancountPart, '-', "Account-", "Equity:Missing-account-"};

std::string cleanPart(std::string_view palmName, const NameRules& rules) {
    // The rules test single Windows-1252 bytes, so they run before the conversion; the limit
    // counts UTF-8 bytes, so the cut comes after it.
    std::string part = utf8_text::toUtf8(rules.part(palmName));
    cutName(&part, kMaxPartBytes, rules.blank);
    return part;
}

std::string imbalanceName() { return "Equity:Imbalance"; }

std::string missingAccountName(uint32_t uid, const NameRules& rules) {
    return rules.missingAccount + std::to_string(uid);
}

std::vector<NamedAccount> nameAccounts(const book::Book& book, const std::vector<std::string>& reserved,
                                       const NameRules& rules) {
    std::unordered_set<std::string> taken(reserved.begin(), reserved.end());
    // Where each account's final name is in result, by record index, for
    // its children.
    constexpr uint32_t kUnnamed = 0xFFFFFFFFu;
    std::vector<uint32_t> position(book.accountRecords(), kUnnamed);
    std::vector<NamedAccount> result;
    result.reserve(book.accountTree().size());

    for (const uint32_t index : book.accountTree()) {
        const book::Account& account = *book.account(index);
        const uint32_t uid = account.uniqueId();
        std::string part = cleanPart(account.name(), rules);
        if (part.empty()) part = rules.unnamed + std::to_string(uid);

        // The tree puts a linked parent first: it has its name already.
        std::string name = account.parent != book::kNone ? result[position[account.parent]].name
                                                         : std::string(account.kind->journalRoot);
        name += ':';
        name += part;
        cutName(&name, kMaxNameBytes, rules.blank);

        // Besides equal siblings, this catches a child whose parent's name already fills the
        // limit: the cut removes the child's part and leaves the parent's name.
        if (taken.count(name)) {
            std::string base = name;
            // The 24 bytes hold the blank, a unique ID of up to 10 digits, and a dash with a
            // counter, so the suffix is never cut off.
            cutName(&base, kMaxNameBytes - 24, rules.blank);
            base += rules.blank;
            base += std::to_string(uid);
            name = base;
            for (unsigned k = 2; taken.count(name); ++k) name = base + "-" + std::to_string(k);
        }
        taken.insert(name);
        position[index] = uint32_t(result.size());
        result.push_back(NamedAccount{uint16_t(index), std::move(name)});
    }
    return result;
}

PostingAccountNames namePostingAccounts(const book::Book& book, const NameRules& rules) {
    PostingAccountNames names;
    std::vector<std::string> reserved = {names.imbalance};
    for (const uint32_t uid : book.missingAccounts()) reserved.push_back(missingAccountName(uid, rules));
    // Skips the imbalance name, so that missing[k] belongs to the k-th ID of missingAccounts().
    names.missing.assign(reserved.begin() + 1, reserved.end());
    names.palm.assign(book.accountRecords(), std::string());
    for (NamedAccount& account : nameAccounts(book, reserved, rules)) names.palm[account.index] = std::move(account.name);
    return names;
}

// The posting's account is a record index when the account exists and the lost unique ID
// otherwise. The binary search needs missingAccounts() in ascending order and the ID present in
// it.
const std::string& PostingAccountNames::of(const book::Book& book, const book::Posting& posting) const {
    if (!posting.missingAccount()) return palm[posting.account];
    const std::span<const uint32_t> uids = book.missingAccounts();
    return missing[size_t(std::lower_bound(uids.begin(), uids.end(), posting.account) - uids.begin())];
}

}  // namespace journal_names

}  // namespace exports
