// The account names of the plain-text accounting journal.
//
// Every Palm account gets one journal name: the root of its topmost
// ancestor's type, the names of its ancestors from the top down and its own
// name, joined by ":". Each part is cleaned so that the reader takes it as one
// part, and every name is unique: the later of two accounts that would share
// a name gets its unique ID appended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"

namespace exports {

namespace journal_names {

// Bytes no reader takes as text, written as spaces everywhere in the journal:
// the C0 controls, DEL and the five bytes Windows-1252 leaves unassigned.
constexpr bool isControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 ||
           byte == 0x9D;
}

// How a syntax makes its account names.
struct NameRules {
    // One name part with every byte the syntax cannot take in a part
    // replaced, still in Palm bytes.
    std::string (*part)(std::string_view palmName);
    // What stands between words: where a name is cut, none is left at its
    // end, and a unique ID suffix follows one.
    char blank;
    // The part of an account whose name leaves nothing, before its unique ID.
    const char* unnamed;
    // The name of an account that is gone, before its unique ID.
    const char* missingAccount;
};
// hledger's and ledger's rules, and beancount's.
extern const NameRules kLedgerNames;
extern const NameRules kBeancountNames;

// One name part cleaned by the rules (Palm bytes in, UTF-8 out, cut to
// kMaxPartBytes). Empty when nothing is left, the caller then names the part
// after the unique ID.
std::string cleanPart(std::string_view palmName, const NameRules& rules);
// The same by syntax, as the name tests ask for it.
inline std::string cleanPart(std::string_view palmName, bool beancount) {
    return cleanPart(palmName, beancount ? kBeancountNames : kLedgerNames);
}

// The tool's own accounts.
std::string imbalanceName();
std::string missingAccountName(uint32_t uid, const NameRules& rules);

// The longest name part, in bytes: ledger stops on a part of 256 bytes or
// more that has another after it. A longer part is cut, leaving room for a
// unique ID suffix.
constexpr size_t kMaxPartBytes = 230;

// The longest name, in bytes: ledger refuses a line of more than 4095 bytes,
// and a posting line holds the name, the amount and the currency. A longer
// name (a long chain of parents, or a very long name) is cut.
constexpr size_t kMaxNameBytes = 3800;

// An account of the journal made from a Palm account record.
struct NamedAccount {
    uint16_t index = 0;        // record index
    std::string name;          // journal name, UTF-8
};

// Names every readable account of the book, in its tree order (parents
// before their children). reserved holds the names the tool uses for
// accounts of its own: a Palm account that would take one of them gets its
// unique ID appended.
std::vector<NamedAccount> nameAccounts(const book::Book& book, const std::vector<std::string>& reserved,
                                       const NameRules& rules);

// The name of every account a posting of the book can be on: the Palm
// accounts by record index (empty for one that cannot be read), the accounts
// that are gone in the order of Book::missingAccounts(), and the account that
// balances a transaction whose postings do not add up to zero. The journal
// and the postings CSV name their accounts with it.
struct PostingAccountNames {
    std::vector<std::string> palm;
    std::vector<std::string> missing;
    std::string imbalance = imbalanceName();

    // The name of a posting's account.
    const std::string& of(const book::Book& book, const book::Posting& posting) const;
};
PostingAccountNames namePostingAccounts(const book::Book& book, const NameRules& rules);

}  // namespace journal_names

}  // namespace exports
