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

#include "prc/byte_view.h"
#include "prc/pdb_layout.h"

namespace prc {

// What a fetch hands out for one record.
struct RecordDescriptor {
    const uint8_t* data = nullptr;  // the record's bytes, inside the file image
    uint32_t length = 0;            // number of bytes at data
    uint32_t uniqueId = 0;          // 24-bit unique ID from the record entry
    uint8_t attributes = 0;         // attribute byte: flags and category

    ByteView bytes() const { return ByteView(data, length); }
};

// One entry of the record list as read from the file.
struct RecordEntry {
    uint32_t offset = 0;      // data offset as stored
    uint32_t length = 0;      // bytes up to the next readable record or the end
    uint32_t uniqueId = 0;
    uint8_t attributes = 0;
    bool readable = false;    // false: the offset cannot be trusted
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
    std::vector<uint8_t> image;      // the whole file as read

    // Record entries in index order. Removals are kept cheap with a gap: the
    // live entries are entries[0, gapBegin) followed by entries[gapEnd, end).
    std::vector<RecordEntry> entries;
    size_t gapBegin = 0;
    size_t gapEnd = 0;
    bool modified = false;           // a record was removed since opening

    // The descriptor handed out by the last prcgetrecord, and its index.
    RecordDescriptor fetched;
    uint32_t fetchedIndex = 0;
    bool hasFetched = false;

    uint32_t liveCount() const { return uint32_t(entries.size() - (gapEnd - gapBegin)); }
    // The live entry with this index (index must be below liveCount()).
    const RecordEntry& entryAt(uint32_t index) const {
        return index < gapBegin ? entries[index] : entries[index + (gapEnd - gapBegin)];
    }
    ByteView fileBytes() const { return ByteView(image.data(), image.size()); }
};

// Converts a header date to Unix time: a value with the top bit set counts
// from 1904, one without it from 1970.
uint32_t toUnixTime(uint32_t stored);

// Opens a database file. On failure returns none and, when why is given,
// stores a one-line reason (without the path).
std::unique_ptr<PrcDatabase> prcopen(const char* path, int mode, std::string* why = nullptr);

// Closes a database. Saving is explicit (prcsave); closing never writes.
void prcclose(std::unique_ptr<PrcDatabase>& db);

uint32_t prcgetnrecords(const PrcDatabase* db);

// The record at index, or none when the index names no record or the record
// cannot be read. The descriptor is valid until the next call for this db.
const RecordDescriptor* prcgetrecord(PrcDatabase* db, uint16_t index);

// Takes the record just returned by prcgetrecord out of the database; the
// records behind it move up by one index. Returns the taken descriptor, or
// none when the descriptor is not the one just fetched.
std::unique_ptr<RecordDescriptor> prcremoverecord(PrcDatabase* db, const RecordDescriptor* record);

// Frees a descriptor taken out by prcremoverecord.
void prcdestroyrecord(std::unique_ptr<RecordDescriptor> record);

}  // namespace prc
