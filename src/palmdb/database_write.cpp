// Writing a database back: the PDB layout of what is left after removals, and
// the crash-safe replacement of the file on disk (see platform.h).
#include <cstring>

#include "palmdb/database.h"

namespace palmdb {

namespace {

void putBe32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

void putBe16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

// The bytes of an info block as measured at open, or false when its offset
// does not lead into the file. An offset at the very end of the file holds no
// byte: written as a block, it would share its offset with the next one and be
// read back as that block.
bool infoBlock(ByteView file, uint32_t id, uint32_t size, ByteView* out) {
    if (id == 0 || size == 0) return false;
    if (!file.slice(id, size, out)) return false;
    return true;
}

// The bytes of a live record, or an empty view for one that cannot be fetched.
ByteView liveRecordBytes(ByteView file, const RecordEntry& entry) {
    ByteView bytes;
    if (!entry.readable || !file.slice(entry.offset, entry.length, &bytes)) return ByteView();
    return bytes;
}

}  // namespace

bool Database::serialize(std::vector<uint8_t>* out) const {
    const ByteView file = fileBytes();
    if (file.size() < kHeaderSize) return false;
    const uint32_t count = recordCount();
    if (count > kMaxRecords) return false;

    ByteView appInfo, sortInfo;
    const Header& h = fileHeader;
    const bool hasAppInfo = infoBlock(file, h.appInfoId, h.appInfoSize, &appInfo);
    const bool hasSortInfo = infoBlock(file, h.sortInfoId, h.sortInfoSize, &sortInfo);

    const uint64_t listEnd = kHeaderSize + uint64_t(count) * kEntrySize;
    const uint64_t appInfoAt = listEnd + kPadSize;
    const uint64_t sortInfoAt = appInfoAt + appInfo.size();
    uint64_t total = sortInfoAt + sortInfo.size();
    for (uint32_t i = 0; i < count; ++i) total += liveRecordBytes(file, entryAt(i)).size();
    if (total > UINT32_MAX) return false;

    std::vector<uint8_t> bytes(size_t(total), 0);
    std::memcpy(bytes.data(), file.data(), kHeaderSize);
    putBe32(bytes.data() + kOffAppInfoId, hasAppInfo ? uint32_t(appInfoAt) : 0);
    putBe32(bytes.data() + kOffSortInfoId, hasSortInfo ? uint32_t(sortInfoAt) : 0);
    putBe16(bytes.data() + kOffNumRecords, uint16_t(count));

    // The original pad bytes when the file had them, zeros otherwise.
    const size_t oldListEnd = kHeaderSize + size_t(fileHeader.numRecords) * kEntrySize;
    ByteView pad;
    if (file.slice(oldListEnd, kPadSize, &pad)) {
        uint32_t firstData = firstRecordOffset;
        if (hasAppInfo && h.appInfoId < firstData) firstData = h.appInfoId;
        if (hasSortInfo && h.sortInfoId < firstData) firstData = h.sortInfoId;
        if (firstData >= oldListEnd + kPadSize) std::memcpy(bytes.data() + listEnd, pad.data(), kPadSize);
    }
    if (!appInfo.empty()) std::memcpy(bytes.data() + appInfoAt, appInfo.data(), appInfo.size());
    if (!sortInfo.empty()) std::memcpy(bytes.data() + sortInfoAt, sortInfo.data(), sortInfo.size());

    uint64_t at = sortInfoAt + sortInfo.size();
    for (uint32_t i = 0; i < count; ++i) {
        const RecordEntry listed = entryAt(i);
        const ByteView data = liveRecordBytes(file, listed);
        uint8_t* slot = bytes.data() + kHeaderSize + size_t(i) * kEntrySize;
        // A record that cannot be fetched becomes an empty one at the offset
        // of the record after it: its entry keeps its attributes and unique ID,
        // and no other record's bytes are attributed to it.
        putBe32(slot + kEntryOffData, uint32_t(at));
        putBe32(slot + kEntryOffAttributes, listed.uniqueId & 0x00FFFFFFu);
        slot[kEntryOffAttributes] = listed.attributes;
        if (!data.empty()) std::memcpy(bytes.data() + at, data.data(), data.size());
        at += data.size();
    }
    *out = std::move(bytes);
    return true;
}

bool Database::save(std::string* message) {
    std::vector<uint8_t> bytes;
    if (!serialize(&bytes)) {
        if (message) *message = "Cannot save " + path + ": the database is too large; the file is unchanged";
        return false;
    }
    if (!platform::replaceFile(path, bytes, message)) return false;
    changed = false;
    return true;
}

}  // namespace palmdb
