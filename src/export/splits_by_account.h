// The splits of the splits database grouped by the unique ID of their account,
// each with what the per-account writers show of its transaction, read in one
// pass, so that writers that go account by account cost accounts + splits
// rather than accounts x splits.
//
// The transactions are looked up while the splits are read in index order,
// which is mostly the order of the transactions themselves; looked up account
// by account instead, nearly every look-up would land on a part of the file
// image that is no longer in the cache. What is kept is small: fresh memory
// costs more to touch than the copying it saves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdb/tables.h"

// One readable split, with its transaction's fields when it has one.
struct AccountSplit {
    int32_t amount = 0;
    bool hasTransaction = false;   // false: the transaction cannot be fetched
    uint8_t transactionFlags = 0;  // the transaction's record attributes
    uint16_t date = 0;             // the transaction's Palm date
    std::string_view payee;
    std::string_view number;
    std::string_view note;
};

class SplitsByAccount {
public:
    // Reads the first count splits of splits once and looks up the
    // transaction of each in transactions. Splits that cannot be read are
    // left out. Fetches from both tables, so their current records change.
    void build(SplitsDB& splits, TransactionsDB& transactions, uint32_t count);

    // The positions [first, second) of the splits whose accountUid is uid,
    // in index order; an empty range when there are none.
    std::pair<size_t, size_t> rangeOf(uint32_t uid) const;
    // The split at a position of a range. Its texts stay valid while this
    // object lives and is not built again.
    AccountSplit at(size_t position) const;

private:
    // A readable split: (accountUid << 32 | its place among the readable
    // splits in index order), which sorts the splits by account and keeps
    // each account's splits in index order, then the fields written. The
    // three texts of its transaction follow one another in texts.
    struct Entry {
        uint64_t key;
        int32_t amount;
        uint32_t textStart;
        uint32_t payeeSize;
        uint32_t numberSize;
        uint32_t noteSize;
        uint16_t date;
        uint8_t flags;
        bool hasTransaction;
    };
    std::vector<Entry> entries;
    std::string texts;
};
