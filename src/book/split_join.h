// The splits in index order, each joined with its account and its
// transaction: what accountByUid and transactionByUid would fetch for it. The
// join of the split listing, the verbose listing and the per-account
// grouping.
//
// The splits database is read once in file order. Each split's links are
// looked up kAhead splits before it is handed out, and the transaction's
// record is loaded meanwhile (palmdb::Database::prefetchEntry, then
// prefetchRecord): when the splits point at transactions anywhere in the
// file, waiting for each record in turn was most of a listing's time, and a
// pass over the transactions in file order first cost more than it saved
// when they do not (the fresh memory for what it keeps, and every record
// read twice). Each account record is decoded once, the first time a split
// names it: tens of thousands of splits name the same few hundred accounts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/tables.h"

namespace book {

class SplitJoin {
public:
    // Which links a join looks up: a caller that has the accounts already
    // saves a look-up per split.
    enum class Links : uint8_t { AccountAndTransaction, TransactionOnly };

    // The join of every split of tables.splits. The tables' current records
    // change while it runs; they must stay open and unchanged meanwhile.
    explicit SplitJoin(records::Tables tables, Links links = Links::AccountAndTransaction);
    SplitJoin(const SplitJoin&) = delete;
    SplitJoin& operator=(const SplitJoin&) = delete;

    // No record: an account unique ID no account record has.
    static constexpr uint32_t kNoAccount = 0xFFFFFFFFu;

    // One split with its joins, valid until the next call of next().
    struct Joined {
        uint32_t index = 0;
        // The split, or none when it cannot be read (then the rest is left
        // as it was).
        const records::Split* split = nullptr;
        // The lowest record index with the split's account unique ID, among
        // the records that can be fetched, or kNoAccount (always with
        // Links::TransactionOnly). The record may still not decode:
        // accountName() says.
        uint32_t accountIndex = kNoAccount;
        // The transaction's fields (texts viewed in place, valid while the
        // table is open), or none when transactionByUid would fetch none.
        const records::TransactionFields* transaction = nullptr;
    };

    // The next split in index order into joined; false after the last.
    // Inline, as the writers' loops run through it for every split.
    bool next(Joined* joined) {
        if (nextIndex >= count) return false;
        const uint32_t index = nextIndex++;
        if (index + kAhead < count) readAhead(index + kAhead);
        if (index + kAhead / 2 < count && transactionDatabase) {
            const Ahead& half = ring[(index + kAhead / 2) % kRing];
            if (half.hasTransaction) transactionDatabase->prefetchRecord(half.transactionIndex);
        }
        const Ahead& ahead = ring[index % kRing];
        joined->index = index;
        if (!ahead.readable) {
            joined->split = nullptr;
            return true;
        }
        joined->split = &ahead.split;
        joined->accountIndex = ahead.accountIndex;
        // What fieldsByUid would give: the fields of the record the unique
        // ID finds, none when that record does not decode.
        joined->transaction =
            ahead.hasTransaction && tables.transactions.fieldsAt(ahead.transactionIndex, &fields) ? &fields : nullptr;
        return true;
    }

    // The name of the account at a record index from Joined::accountIndex,
    // or none when the record cannot be decoded (or index is kNoAccount).
    // Valid while this join lives.
    const std::string* accountName(uint32_t index) {
        if (index >= accountState.size()) return nullptr;
        if (accountState[index] == kUnknown) decodeAccount(index);
        return accountState[index] == kKnown ? &accountNames[index] : nullptr;
    }

private:
    // The links of a split read ahead of the writer.
    struct Ahead {
        records::Split split;
        uint32_t accountIndex = kNoAccount;
        uint16_t transactionIndex = 0;
        bool readable = false;
        bool hasTransaction = false;
    };
    // How many splits ahead the transaction's kept entry is asked for; its
    // record is asked for at half that. On 65,535 splits pointing at random
    // transactions the split listing took alike with 8, 16 or 32, 1.07 times
    // as long with 64, and 1.7 times as long without asking ahead at all.
    static constexpr uint32_t kAhead = 16;
    static constexpr uint32_t kRing = 32;  // a power of two above kAhead
    static_assert(kRing > kAhead && (kRing & (kRing - 1)) == 0);

    void readAhead(uint32_t index);
    void decodeAccount(uint32_t index);

    records::Tables tables;
    const bool withAccounts;
    const palmdb::Database* splitDatabase;
    const palmdb::Database* transactionDatabase;
    uint32_t count = 0;
    uint32_t nextIndex = 0;
    Ahead ring[kRing];
    records::TransactionFields fields;
    // Per account record: not decoded yet, decoded (its name kept), or
    // unreadable.
    enum : uint8_t { kUnknown, kKnown, kUnreadable };
    std::vector<uint8_t> accountState;
    std::vector<std::string> accountNames;
};

}  // namespace book
