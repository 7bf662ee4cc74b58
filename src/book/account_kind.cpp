#include "book/account_kind.h"

namespace book {

namespace {

// Types 0 to 5 by number, then the row of every other type. GnuCash has
// always been given CASH for type 4 and EQUITY for type 5: books written
// before keep their account types.
constexpr AccountKind kKinds[] = {
    {Kind::Asset, "Asset", "Bank", "BANK", "Assets", "Bank", 0, true},
    {Kind::Liability, "Liability", "CCard", "CREDIT", "Liabilities", "CCard", 0, true},
    {Kind::Income, "Income", "Oth A", "INCOME", "Income", nullptr, 'I', false},
    {Kind::Expense, "Expense", "Oth L", "EXPENSE", "Expenses", nullptr, 'E', false},
    {Kind::Equity, "Equity", "Oth L", "CASH", "Equity", "Oth L", 0, false},
    {Kind::Unknown, "Unknown", "Oth A", "EQUITY", "Equity:Unknown", "Oth A", 0, false},
    {Kind::Unknown, "Unknown", "Oth A", "NONE", "Equity:Unknown", "Oth A", 0, false},
};
constexpr uint32_t kOther = 6;

}  // namespace

const AccountKind& kindOf(uint32_t type) {
    return kKinds[type < kOther ? type : kOther];
}

}  // namespace book
