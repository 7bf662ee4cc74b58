/*
 * Finds records in an open database by position or by unique id and decodes them into typed rows.
 * Both ways end in rawRecordAt, which copies the descriptor into lastRecord; decodeInto then fills
 * the table's one current row, so the next lookup reuses the object behind an earlier pointer. The
 * id index is built at the first lookup by id and dropped on close and after a removal.
 */
#include "pdb/tables.h"

bool PdbTable::open(const char* path) {
    // Done before the new file is tried, so positions indexed for the previous file cannot outlive
    // it even when this open fails.
    close();
    lastOpenError.clear();
    handle = prc::prcopen(path, prc::kOpenReadWrite, &lastOpenError);
    return handle != nullptr;
}

void PdbTable::close() {
    uidIndex.reset();
    if (handle) prc::prcclose(handle);
}

uint32_t PdbTable::recordCount() const { return handle ? prc::prcgetnrecords(handle.get()) : 0; }

const prc::RecordDescriptor* PdbTable::rawRecordAt(uint16_t index) {
    if (!handle || index >= recordCount()) return nullptr;
    const prc::RecordDescriptor* record = prc::prcgetrecord(handle.get(), index);
    if (!record) return nullptr;
    lastRecord = *record;
    return &lastRecord;
}

void PdbTable::buildUidIndex() {
    uint32_t n = recordCount();
    if (n == 0) return;
    auto index = std::make_unique<std::unordered_map<uint32_t, uint16_t>>();
    index->reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Straight from the entry list: lastRecord and the current record stay
        // untouched. A record that cannot be fetched is not indexed.
        const prc::RecordEntry& entry = handle->entryAt(i);
        // emplace keeps the first position of a repeated id: with id 7 at positions 2 and 5, a
        // lookup of 7 returns the record at 2.
        if (entry.readable) index->emplace(entry.uniqueId, uint16_t(i));
    }
    uidIndex = std::move(index);
}

const prc::RecordDescriptor* PdbTable::rawRecordByUid(uint32_t uid) {
    if (recordCount() > 0 && !uidIndex) buildUidIndex();
    if (!uidIndex) return nullptr;
    auto found = uidIndex->find(uid);
    if (found == uidIndex->end()) return nullptr;
    return rawRecordAt(found->second);
}

// A missed lookup and a record that does not decode both come back as null, so the caller cannot
// tell them apart.
const Account* AccountsDB::decodeInto(const prc::RecordDescriptor* record) {
    if (!record || !current.decode(*record)) return nullptr;
    return &current;
}
const Account* AccountsDB::accountAt(uint32_t index) { return decodeInto(rawRecordAt(uint16_t(index))); }
const Account* AccountsDB::accountByUid(uint32_t uid) { return decodeInto(rawRecordByUid(uid)); }

const Split* SplitsDB::decodeInto(const prc::RecordDescriptor* record) {
    if (!record || !current.decode(*record)) return nullptr;
    return &current;
}
const Split* SplitsDB::splitAt(uint32_t index) { return decodeInto(rawRecordAt(uint16_t(index))); }
const Split* SplitsDB::splitByUid(uint32_t uid) { return decodeInto(rawRecordByUid(uid)); }

// With five records, removing position 2 moves 3 and 4 down to 2 and 3; an index kept from before
// would then lead to the wrong records. It is rebuilt at the next lookup by id, and stays in place
// when nothing was removed.
bool SplitsDB::removeRecordAt(uint16_t index) {
    if (!handle) return false;
    const prc::RecordDescriptor* record = prc::prcgetrecord(handle.get(), index);
    if (!record) return false;
    std::unique_ptr<prc::RecordDescriptor> taken = prc::prcremoverecord(handle.get(), record);
    if (!taken) return false;
    prc::prcdestroyrecord(std::move(taken));
    // Indexes behind the removed record have shifted.
    uidIndex.reset();
    return true;
}

const Transaction* TransactionsDB::decodeInto(const prc::RecordDescriptor* record) {
    if (!record || !current.decode(*record)) return nullptr;
    return &current;
}
const Transaction* TransactionsDB::transactionAt(uint32_t index) {
    return decodeInto(rawRecordAt(uint16_t(index)));
}
const Transaction* TransactionsDB::transactionByUid(uint32_t uid) { return decodeInto(rawRecordByUid(uid)); }
