// The splits in index order, each joined with its account and its
// transaction: what accountByUid and transactionByUid would fetch for it. The
// join of the split listing, the verbose listing and the per-account
// grouping.
//
// The splits database is read once in file order, and each split's links are
// resolved to record indexes first (9 bytes a split). Then the splits are
// handed out in index order, and each transaction's record is asked for a few
// splits before it is read (palmdb::Database::prefetchEntry, then
// prefetchRecord): when the splits point at transactions anywhere in the
// file, waiting for each record in turn was most of a listing's time. A pass
// over the transactions in file order first, decoding each once into arrays,
// cost more than it saved (the fresh memory for what it keeps, and every
// record read twice): the split listing took 1.14 times as long as before on
// the splits in file order. Each account record is decoded once, the first
// time a writer asks for its name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/large_block.h"
#include "records/tables.h"

namespace book {

class SplitJoin {
public:
    // Reads every split of tables.splits and resolves its links. The tables'
    // current records change, now and while the join is read; the tables
    // must stay open and unchanged meanwhile.
    explicit SplitJoin(records::Tables tables);
    SplitJoin(const SplitJoin&) = delete;
    SplitJoin& operator=(const SplitJoin&) = delete;

    // No record: a unique ID no record has.
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // One split with its joins, valid until the next call of next().
    struct Joined {
        uint32_t index = 0;
        // False when the split cannot be read (then the rest is left as it
        // was).
        bool readable = false;
        int32_t amount = 0;
        // The lowest record index with the split's account unique ID, among
        // the records that can be fetched, or kNone. The record may still
        // not decode: accountName() says.
        uint32_t accountIndex = kNone;
        // The transaction's fields (texts viewed in place, valid while the
        // table is open), or none when transactionByUid would fetch none.
        const records::TransactionFields* transaction = nullptr;
    };

    // The next split in index order into joined; false after the last.
    // Inline, as the writers' loops run through it for every split.
    bool next(Joined* joined) {
        if (nextIndex >= links.size()) return false;
        const uint32_t index = nextIndex++;
        if (transactionDatabase) {
            // An index of kNoLink names no record: asking is harmless.
            if (index + kAhead < links.size()) transactionDatabase->prefetchEntry(links[index + kAhead].transaction);
            if (index + kAhead / 2 < links.size()) {
                transactionDatabase->prefetchRecord(links[index + kAhead / 2].transaction);
            }
        }
        const Link& link = links[index];
        joined->index = index;
        joined->readable = readable[index] != 0;
        if (!joined->readable) return true;
        joined->amount = link.amount;
        joined->accountIndex = link.account == kNoLink ? kNone : link.account;
        // What fieldsByUid would give: the fields of the record the unique
        // ID finds, none when that record does not decode. The splits of one
        // transaction follow one another: its fields are kept from the split
        // before, and otherwise read without the table's copy of the fields
        // read last.
        if (link.transaction != fieldsIndex) {
            fieldsIndex = link.transaction;
            fieldsRead = fieldsIndex != kNoLink && tables.transactions.viewAt(fieldsIndex, &fields);
        }
        joined->transaction = fieldsRead ? &fields : nullptr;
        return true;
    }

    // The split record at a readable index, fetched again (in index order,
    // in file order). Valid until the splits table's next fetch.
    const records::Split* split(uint32_t index) { return tables.splits.splitAt(index); }

    // The name of the account at a record index from Joined::accountIndex,
    // or none when the record cannot be decoded (or index is kNone). Valid
    // while this join lives.
    const std::string* accountName(uint32_t index) {
        if (index >= accountState.size()) return nullptr;
        if (accountState[index] == kUnknown) decodeAccount(index);
        return accountState[index] == kKnown ? &accountNames[index] : nullptr;
    }

    // The number of splits, and the account index of each as next() gives
    // it (for a writer that counts before it reads).
    uint32_t splitCount() const { return uint32_t(links.size()); }
    uint32_t accountIndexAt(uint32_t index) const {
        return readable[index] && links[index].account != kNoLink ? links[index].account : kNone;
    }

private:
    // Record indexes run to 65,534: this one names none.
    static constexpr uint16_t kNoLink = 0xFFFF;
    struct Link {
        int32_t amount;
        uint16_t transaction;
        uint16_t account;
    };
    // How many splits ahead a transaction's kept entry is asked for; its
    // record is asked for at half that. On 65,535 splits pointing at random
    // transactions the split listing took alike with 16 or 32, 2 to 3% more
    // with 8 or 64, and 1.9 times as long without asking ahead at all.
    static constexpr uint32_t kAhead = 16;

    void decodeAccount(uint32_t index);

    records::Tables tables;
    const palmdb::Database* transactionDatabase;
    // 512 KiB for 65,535 splits, in a block of its own (a huge page on
    // Linux): the split listing on that set faulted 128 pages fewer, 0.97
    // times the wall time with the databases' offsets mapped too (paired
    // whole-process runs, median of 100).
    std::vector<Link, platform::LargeBlockAllocator<Link>> links;
    std::vector<uint8_t> readable;
    uint32_t nextIndex = 0;
    // The fields of the transaction record at fieldsIndex, when fieldsRead
    // (kNoLink: none read yet).
    records::TransactionFields fields;
    uint16_t fieldsIndex = kNoLink;
    bool fieldsRead = false;
    // Per account record: not decoded yet, decoded (its name kept), or
    // unreadable.
    enum : uint8_t { kUnknown, kKnown, kUnreadable };
    std::vector<uint8_t> accountState;
    std::vector<std::string> accountNames;
};

}  // namespace book
