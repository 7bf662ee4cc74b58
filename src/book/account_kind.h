// What a Palm account type means to every output, in one table: one row per
// type the handheld knows, and one for any other type a damaged or newer
// record may hold.
#pragma once

#include <cstdint>

namespace book {

enum class Kind : uint8_t { Asset, Liability, Income, Expense, Equity, Unknown };

struct AccountKind {
    Kind kind;
    // The tool's own word, in the listings, dumps and QIF account blocks.
    const char* typeWord;
    // The type of the account's own QIF file: QIF readers know only their
    // own account types, so every type maps to one of them and no reader
    // drops the entries.
    const char* qifFileType;
    // The act:type of the GnuCash book.
    const char* gnucashType;
    // The top of the account's name in the plain-text journals.
    const char* journalRoot;
    // In a QIF file of the whole book: the account type of an account, or
    // none when the account is a category (then qifCategory is 'I' or 'E').
    const char* qifBookType;
    char qifCategory;
    // Whether the account has a bank or credit-card statement of its own.
    bool statement;
};

// The row of a Palm account type.
const AccountKind& kindOf(uint32_t type);

}  // namespace book
