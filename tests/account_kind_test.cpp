// The one table of what a Palm account type means to each output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "book/account_kind.h"

namespace {

// Some words in the table are null, and a std::string cannot be built from null, so null gets a
// printable word. Strings also compare by content, where two plain pointers would compare by
// address.
std::string text(const char* word) { return word ? word : "(none)"; }

// Types 0 to 4 each have a kind of their own; the larger ones tested are Unknown. Type 5 needs its
// own row because it differs from 6 in gnucashType, while 255 and 0xFFFFFFFF check that far larger
// values give the same words as 6.
TEST(AccountKinds, EveryTypeHasEveryWord) {
    struct Case {
        uint32_t type;
        book::Kind kind;
        const char *word, *qifFile, *gnucash, *root, *qifBook;
        char category;
        bool statement;
    } cases[] = {
        {0, book::Kind::Asset, "Asset", "Bank", "BANK", "Assets", "Bank", 0, true},
        {1, book::Kind::Liability, "Liability", "CCard", "CREDIT", "Liabilities", "CCard", 0, true},
        {2, book::Kind::Income, "Income", "Oth A", "INCOME", "Income", nullptr, 'I', false},
        {3, book::Kind::Expense, "Expense", "Oth L", "EXPENSE", "Expenses", nullptr, 'E', false},
        {4, book::Kind::Equity, "Equity", "Oth L", "CASH", "Equity", "Oth L", 0, false},
        {5, book::Kind::Unknown, "Unknown", "Oth A", "EQUITY", "Equity:Unknown", "Oth A", 0, false},
        {6, book::Kind::Unknown, "Unknown", "Oth A", "NONE", "Equity:Unknown", "Oth A", 0, false},
        {255, book::Kind::Unknown, "Unknown", "Oth A", "NONE", "Equity:Unknown", "Oth A", 0, false},
        {0xFFFFFFFFu, book::Kind::Unknown, "Unknown", "Oth A", "NONE", "Equity:Unknown", "Oth A", 0, false},
    };
    for (const Case& c : cases) {
        const book::AccountKind& kind = book::kindOf(c.type);
        // Adds the type to a failure message, since the same expectations run for each row.
        SCOPED_TRACE(c.type);
        EXPECT_EQ(kind.kind, c.kind);
        EXPECT_EQ(text(kind.typeWord), c.word);
        EXPECT_EQ(text(kind.qifFileType), c.qifFile);
        EXPECT_EQ(text(kind.gnucashType), c.gnucash);
        EXPECT_EQ(text(kind.journalRoot), c.root);
        // The expected word is null for types 2 and 3, so both sides go through text.
        EXPECT_EQ(text(kind.qifBookType), text(c.qifBook));
        EXPECT_EQ(kind.qifCategory, c.category);
        EXPECT_EQ(kind.statement, c.statement);
        // An account of the QIF book is either an account or a category.
        EXPECT_NE(kind.qifBookType == nullptr, kind.qifCategory == 0);
    }
}

}  // namespace
