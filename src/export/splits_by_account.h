// The splits of the splits database grouped by the unique ID of their account,
// each with what the per-account writers show of its transaction, read in two
// passes in index order (count, then place), so that writers that go account
// by account cost accounts + splits rather than accounts x splits.
//
// The transactions are looked up while the splits are read in index order
// (book::SplitJoin), which is mostly the order of the transactions themselves
// (and where it is not, each record is asked for a few splits ahead); looked
// up account by account instead, nearly every look-up would land on a part
// of the file image that is no longer in the cache. What is kept is small,
// and the texts are not copied: fresh memory costs more to touch than the
// work it saves.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "records/tables.h"

namespace exports {

// One split shown under an account, with what the writers show of its
// transaction when it has one (texts valid while the database is open).
// Small and plain: the writers make one for every split, twice.
struct AccountSplit {
    int32_t amount = 0;
    uint32_t transactionUid = 0;   // the split's transaction unique ID
    bool hasTransaction = false;   // false: the transaction cannot be fetched
    uint8_t transactionFlags = 0;  // the transaction's record attributes
    uint16_t date = 0;
    std::string_view payee;
    std::string_view number;
    std::string_view note;
};

class SplitsByAccount {
public:
    // Reads the first count splits of splits once and looks up the
    // transaction of each in transactions, as transactionByUid would. Splits
    // that cannot be read, or whose account unique ID no account has, are
    // left out. The splits table's current record changes.
    void build(records::AccountsDB& accounts, records::SplitsDB& splits, records::TransactionsDB& transactions, uint32_t count);

    // The positions [first, second) of the splits whose accountUid is uid,
    // in index order; an empty range when there are none.
    std::pair<size_t, size_t> rangeOf(uint32_t uid) const;
    // The sums of the amounts of the splits rangeOf(uid) gives, all of
    // them and those whose transaction exists and has bit 0 of its record
    // attributes clear, made while the splits were placed: a writer that
    // needs them before the splits does not read them twice. The account
    // report's own pass over them read each split's place cold: without it
    // the report took 0.94 to 0.97 of the time (paired whole-process runs on
    // the 65,535 set), with the same instructions.
    struct Sums {
        int64_t amounts = 0;
        int64_t clearFlagAmounts = 0;
    };
    Sums sumsOf(uint32_t uid) const;
    // Inline: the writers take every split this way (out of line it was
    // 4.1M instructions of the account report's 72M on the 65,535 set, for
    // two passes; inline 1.4M).
    AccountSplit at(size_t position) const {
        const Kept& entry = kept[position];
        AccountSplit split;
        split.amount = entry.amount;
        if (!entry.hasTransaction) {
            split.transactionUid = entry.payeeSize;
            return split;
        }
        split.date = entry.date;
        split.transactionFlags = entry.flags;
        split.hasTransaction = true;
        split.payee = std::string_view(entry.texts, entry.payeeSize);
        // The number follows the payee's NUL and ends at the first NUL of
        // the rest, or with it; the note follows that NUL.
        if (entry.restSize > 0) {
            const char* const rest = entry.texts + entry.payeeSize + 1;
            const void* const nul = std::memchr(rest, 0, entry.restSize);
            const size_t numberSize = nul ? size_t(static_cast<const char*>(nul) - rest) : entry.restSize;
            if (numberSize > 0) split.number = std::string_view(rest, numberSize);
            if (numberSize + 1 < entry.restSize) {
                split.note = std::string_view(rest + numberSize + 1, entry.restSize - numberSize - 1);
            }
        }
        return split;
    }
    // Asks the processor to start loading the transaction texts of the split
    // at position. In account order the texts lie all over the file image,
    // and waiting for each in turn is most of the cost of writing them:
    // writers call this a few splits ahead of the one they write.
    void prefetch(size_t position) const {
        if (position < kept.size() && kept[position].hasTransaction) __builtin_prefetch(kept[position].texts);
    }
    static constexpr size_t kPrefetchDistance = 16;

private:
    // A kept split. Its transaction's three texts lie one after the other in
    // the record, each ended by a NUL (the last may end with the record), so
    // the start of the first, its size and the size of the other two with
    // the NUL between them give all three views. 24 bytes rather than 32,
    // a quarter fewer fresh pages: in paired whole-process runs the account
    // report took 0.98 of the time on the 65,535 set and 0.97 on the random
    // one, and the QIF files 0.98, though finding the number's end again
    // costs them 1.3M instructions (77M).
    struct Kept {
        const char* texts;
        // Without a transaction: the unique ID the split names.
        uint32_t payeeSize;
        // The number, then, when the note is not empty, its NUL and the note.
        uint32_t restSize;
        int32_t amount;
        uint16_t date;
        uint8_t flags;
        bool hasTransaction;
    };
    static_assert(sizeof(Kept) <= 24);
    records::AccountsDB* accountsTable = nullptr;
    // The kept splits grouped by account: the splits of the account with the
    // lowest record index a for their unique ID are kept[start[a],
    // start[a + 1]), in index order. The writers then read them in order.
    std::vector<Kept> kept;
    std::vector<uint32_t> start;
    std::vector<Sums> sums;
};

}  // namespace exports
