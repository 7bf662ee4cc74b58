#include "records/tables.h"

#include <algorithm>

namespace records {

bool PdbTable::open(const char* path, palmdb::OpenMode mode) {
    close();
    lastOpenError.clear();
    handle = palmdb::Database::open(path, mode, &lastOpenError, &lastOpenFailure);
    return handle != nullptr;
}

void PdbTable::close() {
    uidIndex.reset();
    denseIndex = DenseUids();
    hasDenseIndex = false;
    unreadableUids.reset();
    unreadableIndexed = false;
    // The file image goes away; a new one may reuse its addresses.
    ++imageGeneration;
    hasDecoded = false;
    handle.reset();
}

void PdbTable::buildUidIndex() {
    uint32_t n = recordCount();
    if (n == 0) return;
    // The look-ups of close IDs through one array (2 bytes an ID, where the
    // UidIndex keeps 6 a record): the transactions listing on the 65,535
    // set, where every split looks up its transaction, took 68.3 M
    // instructions and 1,083 page faults with the UidIndex, 64.8 M and
    // 1,018 this way.
    if (denseUids(&denseIndex)) {
        hasDenseIndex = true;
        return;
    }
    auto index = std::make_unique<UidIndex>(n);
    // Straight from the record list: lastRecord and the current record stay
    // untouched. A record that cannot be fetched is not indexed.
    UidIndex* const building = index.get();
    handle->forEachUniqueId([building](uint32_t at, uint32_t uid) { building->addFirst(uid, uint16_t(at)); });
    uidIndex = std::move(index);
}

bool PdbTable::denseUids(DenseUids* dense) const {
    *dense = DenseUids();
    const uint32_t n = recordCount();
    if (n == 0 || n > DenseUids::kNoRecord) return false;
    // The IDs through Database::forEachUniqueId, not entry by entry: the
    // transactions' two passes on the 65,535 set took 4.8 M instructions
    // that way, 2.3 M this way.
    uint32_t low = 0xFFFFFFFFu, high = 0;
    handle->forEachUniqueId([&low, &high](uint32_t, uint32_t uid) {
        low = std::min(low, uid);
        high = std::max(high, uid);
    });
    if (low > high) return false;
    // Unique IDs have 24 bits: the range and the bound fit 32.
    if (high - low >= kDenseSpread * n) return false;
    dense->firstUid = low;
    dense->byUid.assign(size_t(high - low) + 1, DenseUids::kNoRecord);
    uint16_t* const byUid = dense->byUid.data();
    handle->forEachUniqueId([byUid, low](uint32_t index, uint32_t uid) {
        uint16_t& slot = byUid[uid - low];
        // In index order: the first one kept is the lowest index.
        if (slot == DenseUids::kNoRecord) slot = uint16_t(index);
    });
    return true;
}

bool PdbTable::indexOfUidBuilt(uint32_t uid, uint16_t* index) {
    if (recordCount() > 0 && !uidIndex) {
        buildUidIndex();
        if (hasDenseIndex) return indexOfUid(uid, index);
    }
    return uidIndex && uidIndex->find(uid, index);
}

void PdbTable::indexUnreadableUids() {
    unreadableIndexed = true;
    const uint32_t n = recordCount();
    for (uint32_t i = 0; i < n; ++i) {
        const palmdb::RecordEntry entry = handle->entry(uint16_t(i));
        if (entry.readable) continue;
        if (!unreadableUids) unreadableUids = std::make_unique<UidIndex>(n);
        unreadableUids->addFirst(entry.uniqueId, uint16_t(i));
    }
}

bool PdbTable::isListed(uint32_t uid) {
    uint16_t index = 0;
    if (indexOfUid(uid, &index)) return true;
    if (!unreadableIndexed) indexUnreadableUids();
    return unreadableUids && unreadableUids->find(uid, &index);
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

bool SplitsDB::removeRecordAt(uint16_t index) {
    if (!handle || !handle->removeRecord(index)) return false;
    // Indexes behind the removed record have shifted.
    uidIndex.reset();
    denseIndex = DenseUids();
    hasDenseIndex = false;
    unreadableUids.reset();
    unreadableIndexed = false;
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
    // The remembered texts are views into the file image, so a matching index is not enough: after
    // a reopen the generation differs and the record is read again.
    if (hasLastFields && lastFieldsIndex == index && lastFieldsGeneration == imageGeneration) {
        *fields = lastFields;
        return true;
    }
    const palmdb::RecordDescriptor* record = handle->record(uint16_t(index));
    if (!record || !Transaction::view(*record, fields)) return false;
    lastFields = *fields;
    lastFieldsIndex = index;
    lastFieldsGeneration = imageGeneration;
    hasLastFields = true;
    return true;
}

}  // namespace records
