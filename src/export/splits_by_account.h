// The splits of the splits database grouped by the unique ID of their account,
// read in one pass, so that writers that go account by account cost accounts
// + splits rather than accounts x splits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pdb/split.h"
#include "pdb/tables.h"

class SplitsByAccount {
public:
    // Reads the first count splits of table once. Splits that cannot be read
    // are left out. Fetches from the table, so its current record changes.
    void build(SplitsDB& table, uint32_t count);

    // Copies of the splits whose accountUid is uid, in index order; empty when
    // there are none.
    std::span<const Split> splitsOf(uint32_t uid) const;

private:
    // Sorted by accountUid; splits of one account keep their index order.
    std::vector<Split> grouped;
};
