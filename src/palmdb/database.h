// Palm record database library: opens a .pdb file, hands out its records by
// index, removes records, and saves the result.
//
// The file is read once into memory; records are views into those bytes and
// each carries its length, so a reader never has to guess where a record ends.
// Damaged files are handled by grade: a header or record list that does not
// fit in the file refuses to open; a record whose offset cannot be trusted
// cannot be fetched, and every other record stays readable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "palmdb/byte_view.h"
#include "platform/file_image.h"
#include "palmdb/pdb_layout.h"
#include "platform/platform.h"

namespace palmdb {

// What a fetch hands out for one record.
struct RecordDescriptor {
    const uint8_t* data = nullptr;  // the record's bytes, inside the file image
    uint32_t length = 0;            // number of bytes at data
    uint32_t uniqueId = 0;          // 24-bit unique ID from the record entry
    uint8_t attributes = 0;         // attribute byte: flags and category

    ByteView bytes() const { return ByteView(data, length); }
};

// One entry of the record list: its fields as stored in the file, and what
// opening worked out about its record.
struct RecordEntry {
    uint32_t offset = 0;      // data offset as stored
    uint32_t length = 0;      // bytes up to the next readable record or the end
    uint32_t uniqueId = 0;
    uint8_t attributes = 0;
    bool readable = false;    // false: the offset cannot be trusted
};

// What a database keeps of each entry. The unique ID and attributes are read
// again from the record list in the file image when asked for, so that a
// database costs 12 bytes of fresh memory a record; the offset is kept, as
// the bytes of a mapped file may change under the tool.
struct KeptEntry {
    uint32_t offset = 0;       // data offset, as read once when opening
    uint32_t length = 0;       // bytes up to the next readable record or the end
    uint16_t listIndex = 0;    // place in the file's record list
    bool readable = false;     // false: the offset cannot be trusted
};

struct PrcDatabase {
    // Header fields, decoded from the big-endian file header.
    char name[kNameSize + 1] = {};   // always NUL-terminated
    uint16_t attributes = 0;
    uint16_t version = 0;
    uint32_t creationDate = 0;       // Unix time (see toUnixTime)
    uint32_t modificationDate = 0;   // Unix time
    uint32_t lastBackupDate = 0;     // Unix time
    uint32_t modificationNumber = 0;
    uint32_t appInfoId = 0;          // file offset of the app info block, 0: none
    uint32_t sortInfoId = 0;         // file offset of the sort info block, 0: none
    uint32_t appInfoSize = 0;        // bytes of the app info block
    uint32_t sortInfoSize = 0;       // bytes of the sort info block
    uint32_t type = 0;               // four characters, first in the top byte
    uint32_t creator = 0;
    uint32_t uniqueIdSeed = 0;
    uint32_t nextRecordListId = 0;
    uint16_t numRecords = 0;         // records the database holds now

    std::string path;                // where it was opened from
    platform::FileImage image;              // the whole file as read
    platform::FileIdentity identity; // which file it is, beyond its name

    // Record entries in index order. Removals are kept cheap with a gap: the
    // live entries are entries[0, gapBegin) followed by entries[gapEnd, end).
    std::vector<KeptEntry> entries;
    // Offset of the first readable record of the file as opened, or its size
    // when there is none.
    uint32_t firstRecordOffset = 0;
    size_t gapBegin = 0;
    size_t gapEnd = 0;
    bool modified = false;           // a record was removed since opening

    // The descriptor handed out by the last prcgetrecord, and its index.
    RecordDescriptor fetched;
    uint32_t fetchedIndex = 0;
    bool hasFetched = false;

    uint32_t liveCount() const { return uint32_t(entries.size() - (gapEnd - gapBegin)); }
    // The live entry with this index (index must be below liveCount()).
    const KeptEntry& keptAt(uint32_t index) const {
        return index < gapBegin ? entries[index] : entries[index + (gapEnd - gapBegin)];
    }
    RecordEntry entryAt(uint32_t index) const {
        const KeptEntry& kept = keptAt(index);
        RecordEntry entry;
        ByteView raw;
        const size_t at = kHeaderSize + size_t(kept.listIndex) * kEntrySize;
        if (!fileBytes().slice(at, kEntrySize, &raw)) return entry;
        const uint8_t* p = raw.data();
        entry.offset = kept.offset;
        entry.attributes = p[kEntryOffAttributes];
        entry.uniqueId = (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | uint32_t(p[7]);
        entry.length = kept.length;
        entry.readable = kept.readable;
        return entry;
    }
    ByteView fileBytes() const { return ByteView(image.data(), image.size()); }
};

// Converts a header date to Unix time: a value with the top bit set counts
// from 1904, one without it from 1970.
uint32_t toUnixTime(uint32_t stored);

// Opens a database file in a mode of pdb_layout.h. On failure returns none
// and, when why is given, stores a one-line reason (without the path).
std::unique_ptr<PrcDatabase> prcopen(const char* path, int mode, std::string* why = nullptr);

// Closes a database. Saving is explicit (prcsave); closing never writes.
void prcclose(std::unique_ptr<PrcDatabase>& db);

// Whether path names the very file the database was opened from (under this
// name or another, a link included).
bool prcisfile(const PrcDatabase* db, const std::string& path);

inline uint32_t prcgetnrecords(const PrcDatabase* db) { return db ? db->liveCount() : 0; }

// The record at index, or none when the index names no record or the record
// cannot be read. The descriptor is valid until the next call for this db.
// Inline: every record of every export is fetched through it.
inline const RecordDescriptor* prcgetrecord(PrcDatabase* db, uint16_t index) {
    if (!db || index >= db->liveCount()) return nullptr;
    const RecordEntry entry = db->entryAt(index);
    if (!entry.readable) return nullptr;
    db->fetched.data = db->image.data() + entry.offset;
    db->fetched.length = entry.length;
    db->fetched.uniqueId = entry.uniqueId;
    db->fetched.attributes = entry.attributes;
    db->fetchedIndex = index;
    db->hasFetched = true;
    return &db->fetched;
}

// Takes the record just returned by prcgetrecord out of the database; the
// records behind it move up by one index. Returns the taken descriptor, or
// none when the descriptor is not the one just fetched.
std::unique_ptr<RecordDescriptor> prcremoverecord(PrcDatabase* db, const RecordDescriptor* record);

// Frees a descriptor taken out by prcremoverecord.
void prcdestroyrecord(std::unique_ptr<RecordDescriptor> record);

// ---- Writing ---------------------------------------------------------------

// The bytes of the database as it stands now: the original header (with the
// record count and the app info / sort info offsets set for the new layout),
// the record list, two pad bytes, the app info and sort info blocks, then the
// remaining records' bytes in index order. A record that cannot be fetched is
// written as an empty record that keeps its attributes and unique ID. False
// when the result would not fit the format's 32-bit offsets.
bool prcserialize(const PrcDatabase* db, std::vector<uint8_t>* out);

// Writes the database over the file it was opened from, safely: the bytes go
// to a new file in the same directory, which is flushed to disk, given the
// original's permissions and renamed over it; then the directory is flushed.
// Whatever fails, the file at db->path is either the old one or the complete
// new one. Always writes (callers check db->modified). On failure returns
// false and, when message is given, stores one line for the user naming the
// file, the reason and which version the file now holds, e.g.
// "Cannot save backup/X.pdb: No space left on device; the file is unchanged".
bool prcsave(PrcDatabase* db, std::string* message = nullptr);

// The same safe replacement for any bytes, used by prcsave.
bool prcreplacefile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* message);


}  // namespace palmdb
