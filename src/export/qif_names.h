// The names of the accounts and categories of the QIF file of the whole book.
//
// Every Palm account gets one name: the names of its ancestors from the top
// down and its own name, joined by ":", QIF's separator of subaccounts and
// subcategories. Each part is cleaned so that QIF readers take it as one part,
// and names are unique among the QIF accounts and among the categories: the
// later of two that would share a name gets " <unique ID>" appended. Names
// stay in Palm bytes; the output file converts them with the other texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"

namespace exports {

namespace qif_names {

// One name part: each byte QIF readers take as a separator or as the end of
// the name (":" "/" "," ";" become "-", "[" "(" and "]" ")"), control bytes
// (line breaks too) spaces, and blanks (space, no-break space, control
// bytes) trimmed from both ends. Empty when nothing is left.
std::string cleanPart(std::string_view palmName);

// The tool's own account and categories.
inline constexpr std::string_view kUnassigned = "Unassigned";
inline constexpr std::string_view kImbalance = "Imbalance";
std::string missingAccountName(uint32_t uid);

struct BookNames {
    // By account record index; empty for a record that cannot be read.
    std::vector<std::string> accounts;
    // The categories of Book::missingAccounts(), in its order.
    std::vector<std::string> missingAccounts;
};

// Names every readable account of the book in tree order (parents before
// their children): the QIF accounts among themselves, the categories among
// themselves and the tool's own names.
BookNames nameAccounts(const book::Book& book);

// Whether a book account is a QIF account (rather than a category).
inline bool isQifAccount(const book::Account& account) { return account.kind->qifBookType != nullptr; }

}  // namespace qif_names

}  // namespace exports
