#include "records/tables.h"

#include <algorithm>

namespace records {

UidIndex::UidIndex(uint32_t records) : records(records) {
    // A small table is hashed from the start: its hash table is small enough
    // to stay in the cache, and one probe beats a bisection for look-ups in
    // no particular order (the account of every split).
    if (records < kOrderedFrom) {
        toHashTable();
        return;
    }
    orderedUids.reserve(records);
    orderedIndexes.reserve(records);
}

void UidIndex::addFirst(uint32_t uid, uint16_t index) {
    if (ascending) {
        if (orderedUids.empty() || uid > orderedUids.back()) {
            orderedUids.push_back(uid);
            orderedIndexes.push_back(index);
            return;
        }
        toHashTable();
    }
    insert(uid, index);
}

void UidIndex::toHashTable() {
    // At most half full, so probe runs stay short.
    unsigned bits = 4;
    while ((size_t(1) << bits) < size_t(records) * 2) ++bits;
    slots.assign(size_t(1) << bits, Slot());
    mask = slots.size() - 1;
    shift = 32 - bits;
    firstUid.assign(records, kEmpty);
    ascending = false;
    lastFound = 0;
    // Ascending IDs are all different: each is the first of its ID.
    for (size_t i = 0; i < orderedUids.size(); ++i) insert(orderedUids[i], orderedIndexes[i]);
    std::vector<uint32_t>().swap(orderedUids);
    std::vector<uint16_t>().swap(orderedIndexes);
}

void UidIndex::insert(uint32_t uid, uint16_t index) {
    for (size_t at = home(uid);; at = (at + 1) & mask) {
        Slot& slot = slots[at];
        if (slot.index == kEmpty) {
            slot.uid = uid;
            slot.index = index;
            if (index < firstUid.size()) firstUid[index] = uid;
            return;
        }
        if (slot.uid == uid) return;
    }
}

bool UidIndex::find(uint32_t uid, uint16_t* index) const {
    if (ascending) {
        const size_t count = orderedUids.size();
        if (count == 0 || uid < orderedUids.front() || uid > orderedUids.back()) return false;
        // The nearby records only when uid lies between their IDs.
        const size_t end = std::min(count, size_t(lastFound) + kNearby + 1);
        if (uid >= orderedUids[lastFound] && uid <= orderedUids[end - 1]) {
            for (size_t at = lastFound; at < end; ++at) {
                if (orderedUids[at] == uid) {
                    lastFound = uint32_t(at);
                    *index = orderedIndexes[at];
                    return true;
                }
            }
            return false;
        }
        // IDs are mostly handed out one after another, so the distance in IDs
        // from the record found last is a good guess of the distance in places.
        const uint32_t near = orderedUids[lastFound];
        const size_t guess = uid > near ? std::min(count - 1, size_t(lastFound) + (uid - near))
                                        : size_t(lastFound) - std::min(size_t(lastFound), size_t(near - uid));
        if (orderedUids[guess] == uid) {
            lastFound = uint32_t(guess);
            *index = orderedIndexes[guess];
            return true;
        }
        // A bisection without branches on the data: look-ups in no particular
        // order (accounts, say) would mispredict nearly every step.
        const uint32_t* first = orderedUids.data();
        for (size_t length = count; length > 1;) {
            const size_t half = length / 2;
            // A mask rather than a condition, which the compiler would branch on.
            first += half & (size_t(0) - size_t(first[half - 1] < uid));
            length -= half;
        }
        if (*first != uid) return false;
        lastFound = uint32_t(first - orderedUids.data());
        *index = orderedIndexes[lastFound];
        return true;
    }
    if (uid != kEmpty) {
        const size_t end = std::min(firstUid.size(), size_t(lastFound) + kNearby + 1);
        for (size_t guess = lastFound; guess < end; ++guess) {
            if (firstUid[guess] == uid) {
                lastFound = uint32_t(guess);
                *index = uint16_t(guess);
                return true;
            }
        }
    }
    for (size_t at = home(uid);; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (slot.index == kEmpty) return false;
        if (slot.uid == uid) {
            lastFound = slot.index;
            *index = uint16_t(slot.index);
            return true;
        }
    }
}

bool PdbTable::open(const char* path, int mode) {
    close();
    lastOpenError.clear();
    handle = palmdb::prcopen(path, mode, &lastOpenError);
    return handle != nullptr;
}

bool PdbTable::isFile(const std::string& path) const {
    return palmdb::prcisfile(handle.get(), path);
}

void PdbTable::keepPrivateCopy() {
    if (!handle || !handle->image.isMapped()) return;
    handle->image.makePrivate();
    // Every view handed out so far pointed into the mapping.
    ++imageGeneration;
    hasDecoded = false;
    handle->hasFetched = false;
    lastRecord = palmdb::RecordDescriptor();
}

void PdbTable::close() {
    uidIndex.reset();
    // The file image goes away; a new one may reuse its addresses.
    ++imageGeneration;
    hasDecoded = false;
    if (handle) palmdb::prcclose(handle);
}



void PdbTable::buildUidIndex() {
    uint32_t n = recordCount();
    if (n == 0) return;
    auto index = std::make_unique<UidIndex>(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Straight from the entry list: lastRecord and the current record stay
        // untouched. A record that cannot be fetched is not indexed.
        const palmdb::RecordEntry entry = handle->entryAt(i);
        if (entry.readable) index->addFirst(entry.uniqueId, uint16_t(i));
    }
    uidIndex = std::move(index);
}

bool PdbTable::indexOfUid(uint32_t uid, uint16_t* index) {
    if (recordCount() > 0 && !uidIndex) buildUidIndex();
    return uidIndex && uidIndex->find(uid, index);
}

const palmdb::RecordDescriptor* PdbTable::rawRecordByUid(uint32_t uid) {
    uint16_t index = 0;
    if (!indexOfUid(uid, &index)) return nullptr;
    return rawRecordAt(index);
}

const Account* AccountsDB::decodeInto(const palmdb::RecordDescriptor* record) {
    if (!record) return nullptr;
    if (holdsDecodeOf(*record)) return &current;
    if (!current.decode(*record)) return nullptr;
    noteDecodeOf(*record);
    return &current;
}
const Account* AccountsDB::accountAt(uint32_t index) { return decodeInto(rawRecordAt(uint16_t(index))); }
const Account* AccountsDB::accountByUid(uint32_t uid) { return decodeInto(rawRecordByUid(uid)); }

const Split* SplitsDB::decodeInto(const palmdb::RecordDescriptor* record) {
    if (!record) return nullptr;
    if (holdsDecodeOf(*record)) return &current;
    if (!current.decode(*record)) return nullptr;
    noteDecodeOf(*record);
    return &current;
}
const Split* SplitsDB::splitAt(uint32_t index) { return decodeInto(rawRecordAt(uint16_t(index))); }
const Split* SplitsDB::splitByUid(uint32_t uid) { return decodeInto(rawRecordByUid(uid)); }

bool SplitsDB::removeRecordAt(uint16_t index) {
    if (!handle) return false;
    const palmdb::RecordDescriptor* record = palmdb::prcgetrecord(handle.get(), index);
    if (!record) return false;
    std::unique_ptr<palmdb::RecordDescriptor> taken = palmdb::prcremoverecord(handle.get(), record);
    if (!taken) return false;
    palmdb::prcdestroyrecord(std::move(taken));
    // Indexes behind the removed record have shifted.
    uidIndex.reset();
    return true;
}

const Transaction* TransactionsDB::decodeInto(const palmdb::RecordDescriptor* record) {
    if (!record) return nullptr;
    if (holdsDecodeOf(*record)) return &current;
    if (!current.decode(*record)) return nullptr;
    noteDecodeOf(*record);
    return &current;
}
const Transaction* TransactionsDB::transactionAt(uint32_t index) {
    return decodeInto(rawRecordAt(uint16_t(index)));
}
const Transaction* TransactionsDB::transactionByUid(uint32_t uid) { return decodeInto(rawRecordByUid(uid)); }

bool TransactionsDB::fieldsByUid(uint32_t uid, TransactionFields* fields) {
    uint16_t index = 0;
    return indexOfUid(uid, &index) && fieldsAt(index, fields);
}

bool TransactionsDB::fieldsAt(uint32_t index, TransactionFields* fields) {
    if (!handle || index >= recordCount()) return false;
    if (hasLastFields && lastFieldsIndex == index && lastFieldsGeneration == imageGeneration) {
        *fields = lastFields;
        return true;
    }
    const palmdb::RecordDescriptor* record = palmdb::prcgetrecord(handle.get(), uint16_t(index));
    if (!record || !Transaction::view(*record, fields)) return false;
    lastFields = *fields;
    lastFieldsIndex = index;
    lastFieldsGeneration = imageGeneration;
    hasLastFields = true;
    return true;
}

}  // namespace records
