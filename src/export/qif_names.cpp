#include "export/qif_names.h"

#include <string_view>
#include <unordered_set>

#include "export/journal_names.h"

namespace exports {

namespace qif_names {

namespace {

// Readers trim these from the ends of a name (Skrooge the no-break space
// too), on some lines and not on others: a name never starts or ends with
// one.
bool isBlank(unsigned char byte) { return byte == ' ' || byte == 0xA0 || journal_names::isControl(byte); }

char replacement(char c) {
    switch (c) {
        case ':':  // subaccount and subcategory separator
        case '/':  // category/class separator
        case ',':  // Skrooge's other separators of subcategories
        case ';': return '-';
        case '[': return '(';  // "[name]" is a transfer
        case ']': return ')';
        default: return journal_names::isControl(static_cast<unsigned char>(c)) ? ' ' : c;
    }
}

}  // namespace

std::string cleanPart(std::string_view palmName) {
    size_t first = 0, end = palmName.size();
    while (first < end && isBlank(static_cast<unsigned char>(palmName[first]))) ++first;
    while (end > first && isBlank(static_cast<unsigned char>(palmName[end - 1]))) --end;
    std::string part(palmName.substr(first, end - first));
    for (char& c : part) c = replacement(c);
    return part;
}

std::string missingAccountName(uint32_t uid) { return "Missing account " + std::to_string(uid); }

BookNames nameAccounts(const book::Book& book) {
    BookNames names;
    std::unordered_set<std::string> accountsTaken{std::string(kUnassigned)};
    std::unordered_set<std::string> categoriesTaken{std::string(kImbalance)};
    for (const uint32_t uid : book.missingAccounts()) {
        names.missingAccounts.push_back(missingAccountName(uid));
        categoriesTaken.insert(names.missingAccounts.back());
    }
    names.accounts.assign(book.accountRecords(), std::string());
    for (const uint32_t index : book.accountTree()) {
        const book::Account& account = *book.account(index);
        std::string part = cleanPart(account.name());
        if (part.empty()) part = "Account " + std::to_string(account.uniqueId());
        // The parent comes earlier in tree order, so its name is final.
        std::string name = account.parent != book::kNone ? names.accounts[account.parent] + ":" + part : part;
        std::unordered_set<std::string>& taken = isQifAccount(account) ? accountsTaken : categoriesTaken;
        if (taken.count(name)) {
            const std::string base = name + " " + std::to_string(account.uniqueId());
            name = base;
            for (unsigned k = 2; taken.count(name); ++k) name = base + "-" + std::to_string(k);
        }
        taken.insert(name);
        names.accounts[index] = std::move(name);
    }
    return names;
}

}  // namespace qif_names

}  // namespace exports
