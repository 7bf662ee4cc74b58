#include "export/transaction_groups.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "book/book.h"
#include "book/uid_lookup.h"

namespace exports {

namespace {

// The entry of the split at index, read straight from its record: what
// splitAt decodes, without the table's copy of the record and of the split.
// An unreadable split leaves every field 0 and the transaction of unique ID
// 0, which the walk looks up for it.
SplitEntry readEntry(palmdb::Database& database, uint32_t index, book::UidLookup& transactionUids,
                     uint16_t zeroIndex) {
    const palmdb::RecordDescriptor* record = database.record(uint16_t(index));
    records::Split split;
    if (!record || !split.decode(*record)) {
        SplitEntry entry{};
        entry.transactionIndex = zeroIndex;
        return entry;
    }
    // A found index is at most 65,534; kNone becomes kNoTransaction.
    return SplitEntry{split.transactionUid,
                      split.lineNumber,
                      split.uniqueId,
                      index,
                      split.accountUid,
                      split.amount,
                      split.recordFlags,
                      true,
                      uint16_t(transactionUids.find(split.transactionUid))};
}

}  // namespace

// The work-list order of distinct entries is that of their transaction
// unique IDs, then line numbers, then indexes: the pair of the first two as
// one number from 0 over their range is sorted by a radix sort, which keeps
// the index order of equal numbers, and the entries are then read in that
// order. The comparison sort of the entries was 10M of the transactions
// file's 77M instructions on the 65,535 set, with a mispredicted branch
// every other comparison once the splits are out of order; the radix sort
// of its 18-bit numbers in two passes is about 3M. Reading the splits again
// in the sorted order, rather than keeping their entries in record order
// and moving them, spares 1.8 MB of fresh memory (450 page faults).
bool TransactionGroups::sort() {
    records::SplitsDB& table = tables.splits;
    count = table.recordCount();
    position = 0;
    missingRuns.clear();
    missingPosition = 0;
    sorted.reset();
    places.reset();
    if (count == 0) return true;
    palmdb::Database& database = *table.database();
    // The numbers of the readable splits: first unique ID, line number and
    // index as they are, made relative to the lowest unique ID once known.
    std::unique_ptr<uint64_t[], FreeDeleter> keys(
        static_cast<uint64_t*>(std::malloc(2 * size_t(count) * sizeof(uint64_t))));
    sorted.reset(static_cast<records::Split*>(std::malloc(count * sizeof(records::Split))));
    places.reset(static_cast<Place*>(std::malloc(count * sizeof(Place))));
    if (!keys || !sorted || !places) {
        messages.add("Cannot calloc splitlist.\n");
        sorted.reset();
        places.reset();
        count = 0;
        return false;
    }
    uint64_t* from = keys.get();
    uint64_t* to = keys.get() + count;
    uint32_t readableCount = 0;
    uint32_t lowUid = UINT32_MAX, highUid = 0, highLine = 0;
    bool zeroFirst = false;
    for (uint32_t i = 0; i < count; ++i) {
        const palmdb::RecordDescriptor* record = database.record(uint16_t(i));
        records::Split split;
        if (!record || !split.decode(*record)) continue;
        if (i == 0) zeroFirst = split.transactionUid == 0 && split.lineNumber == 0;
        lowUid = std::min(lowUid, split.transactionUid);
        highUid = std::max(highUid, split.transactionUid);
        highLine = std::max(highLine, uint32_t(split.lineNumber));
        from[readableCount++] = uint64_t(split.transactionUid) << 24 | uint64_t(split.lineNumber) << 16 | i;
    }
    const uint32_t unreadable = count - readableCount;
    // Each split's transaction found once, through one array over the
    // transactions' IDs where they lie close together.
    book::UidLookup transactionUids(tables.transactions);
    const uint16_t zeroIndex = unreadable > 0 ? uint16_t(transactionUids.find(0)) : kNoTransaction;
    // The sort numbers of two entries are equal only for unreadable entries,
    // which are alike, and for an unreadable one and split 0 when that is of
    // transaction 0 and line 0: the order of those two is the one the
    // comparison sort below happens to leave, so only then is it used.
    if (unreadable > 0 && zeroFirst) {
        std::unique_ptr<SplitEntry[], FreeDeleter> list(static_cast<SplitEntry*>(std::calloc(count, sizeof(SplitEntry))));
        if (!list) {
            messages.add("Cannot calloc splitlist.\n");
            sorted.reset();
            places.reset();
            count = 0;
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) list[i] = readEntry(database, i, transactionUids, zeroIndex);
        auto before = [](const SplitEntry& left, const SplitEntry& right) {
            return compareSplitEntries(left, right) < 0;
        };
        if (!std::is_sorted(list.get(), list.get() + count, before)) std::sort(list.get(), list.get() + count, before);
        for (uint32_t i = 0; i < count; ++i) {
            const SplitEntry& entry = list[i];
            records::Split& split = sorted[i];
            split = records::Split();
            split.uniqueId = entry.splitUid;
            split.transactionUid = entry.transactionUid;
            split.accountUid = entry.accountUid;
            split.amount = entry.amount;
            split.lineNumber = uint8_t(entry.lineNumber);
            split.recordFlags = entry.recordFlags;
            places[i] = Place{entry.transactionIndex, entry.readable};
        }
        return true;
    }
    // Each number below 2^40, above the 16 bits of the index.
    const uint64_t lines = uint64_t(highLine) + 1;
    const uint64_t highest = readableCount > 0 ? uint64_t(highUid - lowUid) * lines + highLine : 0;
    const unsigned bits = unsigned(std::bit_width(highest));
    bool inOrder = true;
    for (uint32_t k = 0; k < readableCount; ++k) {
        const uint64_t raw = from[k];
        const uint64_t key = (((raw >> 24) - lowUid) * lines + ((raw >> 16) & 0xFF)) << 16 | (raw & 0xFFFF);
        inOrder = inOrder && (k == 0 || key > from[k - 1]);
        from[k] = key;
    }
    if (!inOrder && bits > 0) {
        // Digits of at most 11 bits: a count table of 8 KiB stays in the
        // first-level cache.
        constexpr unsigned kMostDigitBits = 11;
        const unsigned passes = (bits + kMostDigitBits - 1) / kMostDigitBits;
        const unsigned digitBits = (bits + passes - 1) / passes;
        const uint64_t digitMask = (uint64_t(1) << digitBits) - 1;
        std::vector<uint32_t> bucket(size_t(1) << digitBits);
        for (unsigned pass = 0; pass < passes; ++pass) {
            const unsigned shift = 16 + pass * digitBits;
            std::fill(bucket.begin(), bucket.end(), 0);
            for (uint32_t k = 0; k < readableCount; ++k) ++bucket[(from[k] >> shift) & digitMask];
            uint32_t start = 0;
            for (uint32_t& place : bucket) {
                const uint32_t size = place;
                place = start;
                start += size;
            }
            for (uint32_t k = 0; k < readableCount; ++k) to[bucket[(from[k] >> shift) & digitMask]++] = from[k];
            std::swap(from, to);
        }
    }
    // Unreadable splits, all zero, sort first.
    for (uint32_t i = 0; i < unreadable; ++i) {
        sorted[i] = records::Split();
        places[i] = Place{zeroIndex, false};
    }
    for (uint32_t k = 0; k < readableCount; ++k) {
        // The records of the splits a few places ahead are asked for now,
        // their kept entries first: when the splits point at transactions
        // out of file order, the sorted order reads them out of file order
        // too. 3M more instructions on the 65,535 set, for a wall time 0.95
        // times as long on the random set and 0.975 on the shuffled one,
        // alike on the 65,535 set.
        if (k + 2 * kAhead < readableCount) database.prefetchEntry(uint16_t(from[k + 2 * kAhead] & 0xFFFF));
        if (k + kAhead < readableCount) database.prefetchRecord(uint16_t(from[k + kAhead] & 0xFFFF));
        // The same record read again; its length, which alone could fail
        // the decode, is the one read the first time.
        const palmdb::RecordDescriptor* record = database.record(uint16_t(from[k] & 0xFFFF));
        records::Split& split = sorted[unreadable + k];
        split = records::Split();
        const bool readable = record && split.decode(*record);
        // A found index is at most 65,534; kNone becomes kNoTransaction.
        places[unreadable + k] =
            Place{readable ? uint16_t(transactionUids.find(split.transactionUid)) : zeroIndex, readable};
    }
    return true;
}

const TransactionGroup* TransactionGroups::finishGroup(uint32_t start, uint32_t end, bool gaps, int64_t sum,
                                                      bool missing) {
    std::span<const records::Split> run(sorted.get() + start, end - start);
    if (gaps) {
        // A split that cannot be read takes no place in any group, not even
        // in that of a transaction of unique ID 0.
        splits.clear();
        for (uint32_t at = start; at < end; ++at) {
            if (places[at].readable) splits.push_back(sorted[at]);
        }
        run = splits;
    }
    group = TransactionGroup{&fields, run, sum, missing};
    return &group;
}

const TransactionGroup* TransactionGroups::next() {
    records::TransactionsDB& transactions = tables.transactions;
    const palmdb::Database* database = transactions.database();
    while (position < count) {
        // The transaction records of the places a few groups ahead are
        // asked for now, their kept entries first: in an order unlike the
        // file's, waiting for each record in turn was most of the walk.
        if (database) {
            if (position + 2 * kAhead < count) database->prefetchEntry(places[position + 2 * kAhead].transactionIndex);
            if (position + kAhead < count) database->prefetchRecord(places[position + kAhead].transactionIndex);
        }
        const records::Split& first = sorted[position];
        const uint16_t transactionIndex = places[position].transactionIndex;
        // What transactionByUid would fetch, its texts read in place: the
        // record fieldsByUid finds, read by its index.
        if (transactionIndex == kNoTransaction || !transactions.viewAt(transactionIndex, &fields)) {
            if (position == 0 || sorted[position - 1].transactionUid != first.transactionUid) {
                missingRuns.push_back(position);
            }
            messages.add("Cannot find transaction id ");
            messages.addNumber(first.transactionUid);
            messages.add(" for split id ");
            messages.addNumber(first.uniqueId);
            messages.add("\n");
            ++position;
            continue;
        }
        const uint32_t uid = fields.uniqueId;
        const uint32_t splitCount = fields.numSplits;
        const bool takeAll = splitCount == 0;
        const uint32_t start = position;
        bool gaps = false;
        int64_t sum = 0;
        uint32_t k = 1;
        while (takeAll || k <= splitCount) {
            if (position >= count || sorted[position].transactionUid != uid) {
                if (!takeAll) {
                    messages.add("Missing split no. ");
                    messages.addNumber(k);
                    messages.add(" for transaction id ");
                    messages.addNumber(uid);
                    messages.add("\n");
                }
                break;
            }
            if (places[position].readable) {
                sum += sorted[position].amount;
                ++k;
            } else {
                gaps = true;
            }
            ++position;
        }
        return finishGroup(start, position, gaps, sum, false);
    }
    return nullptr;
}

const TransactionGroup* TransactionGroups::nextMissing() {
    while (missingPosition < missingRuns.size()) {
        const uint32_t start = missingRuns[missingPosition++];
        const uint32_t uid = sorted[start].transactionUid;
        bool gaps = false;
        int64_t sum = 0;
        uint32_t readable = 0;
        uint32_t at = start;
        for (; at < count && sorted[at].transactionUid == uid; ++at) {
            if (places[at].readable) {
                sum += sorted[at].amount;
                ++readable;
            } else {
                gaps = true;
            }
        }
        if (readable == 0) continue;
        missingPayees.push_back("Missing transaction " + std::to_string(uid));
        fields = records::TransactionFields();
        fields.uniqueId = uid;
        fields.date = book::kFirstDay;
        fields.payee = missingPayees.back();
        return finishGroup(start, at, gaps, sum, true);
    }
    return nullptr;
}

}  // namespace exports
