#include "palmdb/database.h"

#include <cstring>

namespace palmdb {

namespace {

std::string tooLarge() {
    return "not a Palm database: larger than " + std::to_string(kMaxFileSize) + " bytes";
}

// Opens the file and takes its bytes: mapped when asked and possible, read
// otherwise. A file larger than kMaxFileSize is refused.
bool readWholeFile(const char* path, bool mapIt, PrcDatabase* db, std::string* why) {
    switch (platform::loadFile(path, mapIt, kMaxFileSize, &db->image, &db->identity, why)) {
        case platform::LoadResult::Loaded: return true;
        case platform::LoadResult::TooLarge:
            if (why) *why = tooLarge();
            return false;
        case platform::LoadResult::Failed: break;
    }
    return false;
}

// The big-endian value of the four bytes at p, which the caller has checked
// lie inside the file.
inline uint32_t readBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t field32(ByteView header, size_t offset) {
    uint32_t value = 0;
    header.be32(offset, &value);
    return value;
}

uint16_t field16(ByteView header, size_t offset) {
    uint16_t value = 0;
    header.be16(offset, &value);
    return value;
}

// Works out which entries can be trusted and how long each record is. An entry
// whose offset lies past the end of the file, inside the header or record list,
// or below an earlier trusted offset cannot be fetched; every other record runs
// to the next trusted offset or to the end of the file. So an offset past the
// end or into the header costs only its own record; one that jumps ahead inside
// the file also hides the records whose offsets lie below it.
void layOutRecords(PrcDatabase* db, size_t listEnd) {
    const size_t fileSize = db->image.size();
    size_t count = db->entries.size();
    // The caller has checked that the whole list lies inside the file.
    ByteView recordList;
    if (!db->fileBytes().slice(kHeaderSize, count * kEntrySize, &recordList)) count = 0;
    const uint8_t* list = recordList.data();
    uint32_t highest = 0;
    bool anyReadable = false;
    db->firstRecordOffset = uint32_t(fileSize);
    for (size_t i = 0; i < count; ++i) {
        KeptEntry& entry = db->entries[i];
        const uint32_t offset = readBe32(list + i * kEntrySize + kEntryOffData);
        entry.offset = offset;
        entry.listIndex = uint16_t(i);
        entry.readable = offset <= fileSize && offset >= listEnd && offset >= highest;
        if (entry.readable) {
            if (!anyReadable) db->firstRecordOffset = offset;
            anyReadable = true;
            highest = offset;
        }
    }
    size_t end = fileSize;
    for (size_t i = count; i-- > 0;) {
        KeptEntry& entry = db->entries[i];
        if (!entry.readable) continue;
        entry.length = uint32_t(end - entry.offset);
        end = entry.offset;
    }
}

// Each info block runs to whatever comes next in the file: the other info
// block, the first record or the end of the file. Usually the app info block
// comes first and runs to the sort info block, and the sort info block to the
// first record. Blocks that start outside the file are empty.
void measureInfoBlocks(PrcDatabase* db) {
    const uint32_t fileSize = uint32_t(db->image.size());
    const uint32_t firstRecord = db->firstRecordOffset;
    auto blockEnd = [&](uint32_t start, uint32_t otherBlock) {
        uint32_t end = fileSize;
        if (otherBlock > start && otherBlock < end) end = otherBlock;
        if (firstRecord >= start && firstRecord < end) end = firstRecord;
        return end;
    };
    if (db->appInfoId != 0 && db->appInfoId < fileSize) {
        db->appInfoSize = blockEnd(db->appInfoId, db->sortInfoId) - db->appInfoId;
    }
    if (db->sortInfoId != 0 && db->sortInfoId < fileSize) {
        db->sortInfoSize = blockEnd(db->sortInfoId, db->appInfoId) - db->sortInfoId;
    }
}

// Moves the gap of the entry array so that it starts at logical index idx.
void moveGapTo(PrcDatabase* db, size_t idx) {
    while (db->gapBegin > idx) {
        --db->gapBegin;
        --db->gapEnd;
        db->entries[db->gapEnd] = db->entries[db->gapBegin];
    }
    while (db->gapBegin < idx) {
        db->entries[db->gapBegin] = db->entries[db->gapEnd];
        ++db->gapBegin;
        ++db->gapEnd;
    }
}

}  // namespace

uint32_t toUnixTime(uint32_t stored) {
    return (stored & 0x80000000u) ? stored - kPalmToUnixEpoch : stored;
}

std::unique_ptr<PrcDatabase> prcopen(const char* path, int mode, std::string* why) {
    auto db = std::make_unique<PrcDatabase>();
    db->path = path ? path : "";
    if (!path || !readWholeFile(path, mode == kOpenReadOnly, db.get(), why)) return nullptr;

    ByteView file = db->fileBytes();
    const size_t fileSize = db->image.size();
    if (fileSize < kHeaderSize) {
        if (why) {
            *why = "not a Palm database: " + std::to_string(fileSize) + " bytes, shorter than its " +
                   std::to_string(kHeaderSize) + "-byte header";
        }
        return nullptr;
    }
    uint16_t numRecords = field16(file, kOffNumRecords);
    size_t listEnd = kHeaderSize + size_t(numRecords) * kEntrySize;
    if (listEnd > fileSize) {
        if (why) {
            *why = "not a Palm database: its list of " + std::to_string(numRecords) + " records needs " +
                   std::to_string(listEnd) + " bytes, the file has " + std::to_string(fileSize);
        }
        return nullptr;
    }

    std::memcpy(db->name, db->image.data() + kOffName, kNameSize);
    db->name[kNameSize] = '\0';
    db->attributes = field16(file, kOffAttributes);
    db->version = field16(file, kOffVersion);
    db->creationDate = toUnixTime(field32(file, kOffCreationDate));
    db->modificationDate = toUnixTime(field32(file, kOffModificationDate));
    db->lastBackupDate = toUnixTime(field32(file, kOffLastBackupDate));
    db->modificationNumber = field32(file, kOffModificationNumber);
    db->appInfoId = field32(file, kOffAppInfoId);
    db->sortInfoId = field32(file, kOffSortInfoId);
    db->type = field32(file, kOffType);
    db->creator = field32(file, kOffCreator);
    db->uniqueIdSeed = field32(file, kOffUniqueIdSeed);
    db->nextRecordListId = field32(file, kOffNextRecordListId);
    db->numRecords = numRecords;

    db->entries.resize(numRecords);
    layOutRecords(db.get(), listEnd);
    measureInfoBlocks(db.get());
    db->gapBegin = db->gapEnd = db->entries.size();
    return db;
}

void prcclose(std::unique_ptr<PrcDatabase>& db) { db.reset(); }

bool prcisfile(const PrcDatabase* db, const std::string& path) {
    return db && platform::isSameFile(path, db->identity);
}

std::unique_ptr<RecordDescriptor> prcremoverecord(PrcDatabase* db, const RecordDescriptor* record) {
    if (!db || !record || record != &db->fetched || !db->hasFetched) return nullptr;
    if (db->fetchedIndex >= db->liveCount()) return nullptr;
    auto taken = std::make_unique<RecordDescriptor>(db->fetched);
    moveGapTo(db, db->fetchedIndex);
    ++db->gapEnd;
    db->numRecords = uint16_t(db->liveCount());
    db->modified = true;
    db->hasFetched = false;
    return taken;
}

void prcdestroyrecord(std::unique_ptr<RecordDescriptor> record) { record.reset(); }

}  // namespace palmdb
