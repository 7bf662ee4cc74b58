// The accounts as a tree: which parent links count, and the order that puts
// every parent before its children.
#pragma once

#include <cstdint>
#include <vector>

#include "records/tables.h"

namespace book {

// One account in tree order: its record index, and whether its parent link
// counts (the parent exists, and following parent links from it never comes
// back to an account with this account's unique ID).
struct TreeSlot {
    uint16_t index;
    bool parentLinked;
};

// The tree order: index order, except that an account whose linked parent
// has not come yet is held back and comes right after that parent (held-back
// children of one parent in index order, recursively). GnuCash puts an
// account whose parent comes later in its file at the top level, so this
// keeps the tree. Accounts that cannot be read are left out.
//
// decoded holds each account record of accounts decoded, or none for one
// that cannot be read; unique IDs are looked up in accounts as
// accountByUid finds them, and nothing is fetched.
std::vector<TreeSlot> treeOrder(records::AccountsDB& accounts, const std::vector<const records::Account*>& decoded);

// The same for the accounts of a table, decoded here; its current record
// changes.
std::vector<TreeSlot> accountTree(records::AccountsDB& accounts);

}  // namespace book
