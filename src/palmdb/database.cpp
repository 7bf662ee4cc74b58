#include "palmdb/database.h"

#include <cstring>

namespace palmdb {

namespace {

std::string tooLarge() {
    return "not a Palm database: larger than " + std::to_string(kMaxFileSize) + " bytes";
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

}  // namespace

uint32_t toUnixTime(uint32_t stored) {
    return (stored & 0x80000000u) ? stored - kPalmToUnixEpoch : stored;
}

std::unique_ptr<Database> Database::open(const char* path, OpenMode mode, std::string* why, OpenFailure* failure) {
    auto db = std::make_unique<Database>(OpenKey());
    const OpenFailure outcome = path ? db->load(path, mode, why) : OpenFailure::Unreadable;
    if (failure) *failure = outcome;
    if (outcome != OpenFailure::None) return nullptr;
    return db;
}

// Takes the file's bytes (mapped when read-only and possible, read otherwise;
// a file larger than kMaxFileSize is refused), then decodes the header and
// lays out the records. None when the database opened.
OpenFailure Database::load(const char* from, OpenMode mode, std::string* why) {
    path = from;
    switch (platform::loadFile(from, mode == OpenMode::ReadOnly, kMaxFileSize, &image, &identity, why)) {
        case platform::LoadResult::Loaded: break;
        case platform::LoadResult::TooLarge:
            if (why) *why = tooLarge();
            return OpenFailure::Unreadable;
        case platform::LoadResult::Failed: return OpenFailure::Unreadable;
    }

    ByteView file = fileBytes();
    const size_t fileSize = image.size();
    if (fileSize < kHeaderSize) {
        if (why) {
            *why = "not a Palm database: " + std::to_string(fileSize) + " bytes, shorter than its " +
                   std::to_string(kHeaderSize) + "-byte header";
        }
        return OpenFailure::HeaderCutShort;
    }
    uint16_t numRecords = field16(file, kOffNumRecords);
    size_t listEnd = kHeaderSize + size_t(numRecords) * kEntrySize;
    if (listEnd > fileSize) {
        if (why) {
            *why = "not a Palm database: its list of " + std::to_string(numRecords) + " records needs " +
                   std::to_string(listEnd) + " bytes, the file has " + std::to_string(fileSize);
        }
        return OpenFailure::RecordListCutShort;
    }

    Header& h = fileHeader;
    std::memcpy(h.name, image.data() + kOffName, kNameSize);
    h.name[kNameSize] = '\0';
    h.attributes = field16(file, kOffAttributes);
    h.version = field16(file, kOffVersion);
    h.creationDate = toUnixTime(field32(file, kOffCreationDate));
    h.modificationDate = toUnixTime(field32(file, kOffModificationDate));
    h.lastBackupDate = toUnixTime(field32(file, kOffLastBackupDate));
    h.modificationNumber = field32(file, kOffModificationNumber);
    h.appInfoId = field32(file, kOffAppInfoId);
    h.sortInfoId = field32(file, kOffSortInfoId);
    h.type = field32(file, kOffType);
    h.creator = field32(file, kOffCreator);
    h.uniqueIdSeed = field32(file, kOffUniqueIdSeed);
    h.nextRecordListId = field32(file, kOffNextRecordListId);
    h.numRecords = numRecords;

    layOutRecords(listEnd);
    measureInfoBlocks();
    liveCount = uint32_t(starts.size() - 1);
    return OpenFailure::None;
}

// Works out which entries can be trusted and how long each record is. An entry
// whose offset lies past the end of the file, inside the header or record list,
// or below an earlier trusted offset cannot be fetched; every other record runs
// to the next trusted offset or to the end of the file. So an offset past the
// end or into the header costs only its own record; one that jumps ahead inside
// the file also hides the records whose offsets lie below it.
void Database::layOutRecords(size_t listEnd) {
    const size_t fileSize = image.size();
    size_t count = fileHeader.numRecords;
    // The caller has checked that the whole list lies inside the file.
    ByteView recordList;
    if (!fileBytes().slice(kHeaderSize, count * kEntrySize, &recordList)) count = 0;
    const uint8_t* list = recordList.data();
    starts.resize(count + 1);
    uint32_t* start = starts.data();
    // Without branches on the data, and the pass that fills in the
    // unreadable entries only when there is one: 3.8 M instructions for the
    // three databases of the 65,535 set became 2.2 M.
    uint32_t highest = 0;
    bool anyUnreadable = false;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t offset = readBe32(list + i * kEntrySize + kEntryOffData);
        const bool readable = offset <= fileSize && offset >= listEnd && offset >= highest;
        start[i] = readable ? offset : kUnreadable;
        highest = readable ? offset : highest;
        anyUnreadable |= !readable;
    }
    firstRecordOffset = uint32_t(fileSize);
    for (size_t i = 0; i < count; ++i) {
        if (!(start[i] & kUnreadable)) {
            firstRecordOffset = start[i];
            break;
        }
    }
    // The unreadable entries take the offset of the readable record after
    // them (or the file's size), flag kept.
    start[count] = uint32_t(fileSize);
    if (!anyUnreadable) return;
    uint32_t next = uint32_t(fileSize);
    for (size_t i = count; i-- > 0;) {
        if (start[i] & kUnreadable) {
            start[i] = kUnreadable | next;
        } else {
            next = start[i];
        }
    }
}

// Each info block runs to whatever comes next in the file: the other info
// block, the first record or the end of the file. Usually the app info block
// comes first and runs to the sort info block, and the sort info block to the
// first record. Blocks that start outside the file are empty.
void Database::measureInfoBlocks() {
    const uint32_t fileSize = uint32_t(image.size());
    const uint32_t firstRecord = firstRecordOffset;
    auto blockEnd = [&](uint32_t start, uint32_t otherBlock) {
        uint32_t end = fileSize;
        if (otherBlock > start && otherBlock < end) end = otherBlock;
        if (firstRecord >= start && firstRecord < end) end = firstRecord;
        return end;
    };
    Header& h = fileHeader;
    if (h.appInfoId != 0 && h.appInfoId < fileSize) {
        h.appInfoSize = blockEnd(h.appInfoId, h.sortInfoId) - h.appInfoId;
    }
    if (h.sortInfoId != 0 && h.sortInfoId < fileSize) {
        h.sortInfoSize = blockEnd(h.sortInfoId, h.appInfoId) - h.sortInfoId;
    }
}

// Moves the gap of the list places so that it starts at logical index index.
void Database::moveGapTo(size_t index) {
    while (gapBegin > index) {
        --gapBegin;
        --gapEnd;
        listPlaces[gapEnd] = listPlaces[gapBegin];
    }
    while (gapBegin < index) {
        listPlaces[gapBegin] = listPlaces[gapEnd];
        ++gapBegin;
        ++gapEnd;
    }
}

bool Database::removeRecord(uint16_t index) {
    if (index >= recordCount() || (starts[listPlace(index)] & kUnreadable)) return false;
    if (!removedAny) {
        // Every list place in order, the gap at the end.
        listPlaces.resize(liveCount);
        for (uint32_t i = 0; i < liveCount; ++i) listPlaces[i] = uint16_t(i);
        gapBegin = gapEnd = liveCount;
        removedAny = true;
    }
    moveGapTo(index);
    ++gapEnd;
    --liveCount;
    changed = true;
    return true;
}

}  // namespace palmdb
