// A Palm record database (.pdb): opened from a file, its records handed out
// by index, records removed, and the result saved.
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
#include "palmdb/pdb_layout.h"
#include "platform/file_image.h"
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

// The file header as decoded at open from its big-endian fields, with the
// sizes of the two info blocks as measured then.
struct Header {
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
    uint16_t numRecords = 0;         // entries in the file's record list
};

// Converts a header date to Unix time: a value with the top bit set counts
// from 1904, one without it from 1970.
uint32_t toUnixTime(uint32_t stored);

// Why an open refused a file.
enum class OpenFailure {
    None,
    // The file could not be read, or is larger than kMaxFileSize.
    Unreadable,
    // Shorter than the header.
    HeaderCutShort,
    // The header counts more records than the file holds entries for: the
    // record list itself is cut short, so which records the database lists
    // is not known.
    RecordListCutShort,
};

enum class OpenMode {
    // A regular file is mapped and read in place.
    ReadOnly,
    // For removal and saving: the file is read into memory of the database's
    // own, so that what is saved is exactly what was read, whatever happens
    // to the file meanwhile.
    ReadWrite,
};

class Database {
    struct OpenKey {
        explicit OpenKey() = default;
    };

public:
    // Opens the database file at path. On failure returns none and, when why
    // is given, stores a one-line reason (without the path); failure, when
    // given, is set to what kind of refusal it was (None on success).
    static std::unique_ptr<Database> open(const char* path, OpenMode mode, std::string* why = nullptr,
                                          OpenFailure* failure = nullptr);

    // Only open() can make one (the key is private to the class).
    explicit Database(OpenKey) {}
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const Header& header() const { return fileHeader; }
    // The whole file as read.
    ByteView fileBytes() const { return ByteView(image.data(), image.size()); }
    // Which file it was opened from, beyond its name.
    const platform::FileIdentity& fileIdentity() const { return identity; }

    // Records the database holds now.
    uint32_t recordCount() const { return liveCount; }
    // The record at index, or none when the index names no record or the
    // record cannot be read. The descriptor is valid until the next call.
    // Inline: every record of every export is fetched through it.
    const RecordDescriptor* record(uint16_t index) {
        if (index >= recordCount()) return nullptr;
        const uint32_t place = listPlace(index);
        const uint32_t start = starts[place];
        if (start & kUnreadable) return nullptr;
        ByteView raw;
        if (!fileBytes().slice(kHeaderSize + size_t(place) * kEntrySize, kEntrySize, &raw)) return nullptr;
        const uint32_t tail = entryTail(raw.data());
        fetched.data = image.data() + start;
        fetched.length = (starts[place + 1] & ~kUnreadable) - start;
        fetched.uniqueId = tail & 0x00FFFFFFu;
        fetched.attributes = uint8_t(tail >> 24);
        return &fetched;
    }
    // The bytes record(index) hands out, without the unique ID and the
    // attributes (read from the record list in the file): for a pass that
    // needs only a record's length or first bytes. False when record(index)
    // gives none.
    bool recordBytes(uint16_t index, ByteView* bytes) const {
        if (index >= recordCount()) return false;
        const uint32_t place = listPlace(index);
        const uint32_t start = starts[place];
        if (start & kUnreadable) return false;
        *bytes = ByteView(image.data() + start, (starts[place + 1] & ~kUnreadable) - start);
        return true;
    }
    // Calls visit(index, uniqueId) for every record record() hands out, in
    // index order, with the unique ID it hands out: one pass over the record
    // list for a table that indexes its IDs, without the rest of each entry.
    template <typename Visit>
    void forEachUniqueId(Visit visit) const {
        ByteView list;
        if (!fileBytes().slice(kHeaderSize, (starts.size() - 1) * kEntrySize, &list)) return;
        const uint8_t* const listed = list.data();
        for (uint32_t index = 0; index < liveCount; ++index) {
            const uint32_t place = listPlace(index);
            if (starts[place] & kUnreadable) continue;
            visit(index, entryTail(listed + size_t(place) * kEntrySize) & 0x00FFFFFFu);
        }
    }
    // How many records record() gives none for, or fits(descriptor) refuses
    // (the descriptor without the unique ID and attributes, which no length
    // rule needs): one pass over the kept offsets, the record list not read.
    template <typename Fits>
    uint32_t countRefused(Fits fits) const {
        uint32_t refused = 0;
        const uint8_t* const file = image.data();
        for (uint32_t index = 0; index < liveCount; ++index) {
            const uint32_t place = listPlace(index);
            const uint32_t start = starts[place];
            if (start & kUnreadable) {
                ++refused;
                continue;
            }
            RecordDescriptor record;
            record.data = file + start;
            record.length = (starts[place + 1] & ~kUnreadable) - start;
            refused += !fits(record);
        }
        return refused;
    }
    // Ask the processor to start loading what record(index) reads, in two
    // steps: prefetchEntry the entry kept for the record, then, once that
    // has had time to arrive, prefetchRecord the record list's entry and the
    // record's first bytes (it reads the kept entry). A caller that knows
    // which records it will fetch a few fetches ahead has them loaded while
    // it works, rather than waiting for each in turn: for records fetched in
    // an order unlike the file's, that wait is most of the fetch. Any index
    // may be given. Always inlined: as calls, the compiler finds them without
    // effect and drops them.
    [[gnu::always_inline]] void prefetchEntry(uint16_t index) const {
        if (index < recordCount()) __builtin_prefetch(&starts[listPlace(index)]);
    }
    [[gnu::always_inline]] void prefetchRecord(uint16_t index) const {
        if (index >= recordCount()) return;
        const uint32_t place = listPlace(index);
        const uint32_t start = starts[place];
        // Addresses as numbers: a prefetch never faults, and nothing here
        // points past the image.
        const uintptr_t file = reinterpret_cast<uintptr_t>(image.data());
        __builtin_prefetch(reinterpret_cast<const void*>(file + kHeaderSize + size_t(place) * kEntrySize));
        if (start & kUnreadable) return;
        // A record of a few dozen bytes may cross into the next cache line.
        const uintptr_t at = file + start;
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        __builtin_prefetch(reinterpret_cast<const void*>(at + 64));
    }
    // The record list's entry at index, readable or not; an entry that is
    // not readable when the index names no record.
    RecordEntry entry(uint16_t index) const { return index < recordCount() ? entryAt(index) : RecordEntry(); }

    // Takes the record at index out; the records behind it move up by one
    // index. False when the index names no record or one that cannot be read.
    bool removeRecord(uint16_t index);
    // Whether a record was removed since opening or saving.
    bool modified() const { return changed; }

    // The bytes of the database as it stands now: the original header (with
    // the record count and the app info / sort info offsets set for the new
    // layout), the record list, two pad bytes, the app info and sort info
    // blocks, then the remaining records' bytes in index order. A record that
    // cannot be fetched is written as an empty record that keeps its
    // attributes and unique ID. False when the result would not fit the
    // format's 32-bit offsets.
    bool serialize(std::vector<uint8_t>* out) const;

    // Writes the database over the file it was opened from, safely (see
    // platform::replaceFile): whatever fails, the file is either the old one
    // or the complete new one. Always writes (callers check modified()). On
    // failure returns false and, when message is given, stores one line for
    // the user naming the file, the reason and which version the file now
    // holds, e.g.
    // "Cannot save backup/X.pdb: No space left on device; the file is unchanged".
    bool save(std::string* message = nullptr);

private:
    // What the database keeps of each entry: its record's offset as read
    // once when opening (the bytes of a mapped file may change under the
    // tool), 4 bytes a record, by place in the file's record list. The top
    // bit marks an entry whose offset cannot be trusted; such an entry holds
    // the offset of the next readable record instead (or the file's size),
    // so that every record runs to the next entry's offset, and one more
    // entry at the end holds the file's size. The unique ID and attributes
    // are read again from the record list in the file image when asked for.
    // The 12-byte entry kept before (offset, length, list place, readable)
    // was 384 of a journal's 1,475 page faults on the 65,535 set (about
    // 3 us each); this one is 128.
    static constexpr uint32_t kUnreadable = 0x80000000u;
    static_assert(kMaxFileSize < kUnreadable);
    // On the heap. In a huge page of its own (2 MiB resident for the 256 KiB
    // of 65,535 records) the two large databases faulted 128 pages fewer,
    // and the split listing took 0.98 of the time, -A 0.95 (paired
    // whole-process runs on one processor, medians of 31), but the largest
    // runs came within 1 MiB of their memory limit.
    std::vector<uint32_t> starts;

    OpenFailure load(const char* path, OpenMode mode, std::string* why);
    void layOutRecords(size_t listEnd);
    void measureInfoBlocks();
    void moveGapTo(size_t index);

    // The attributes (top byte) and the unique ID (low 24 bits) of the record
    // list's entry at entry, read as one big-endian word: one load where
    // three byte loads and their shifts were a fifth of a fetch's
    // instructions.
    static uint32_t entryTail(const uint8_t* entry) {
        static_assert(kEntryOffUniqueId == kEntryOffAttributes + 1);
        const uint8_t* p = entry + kEntryOffAttributes;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    // The place in the file's record list of the live record at index
    // (index must be below recordCount()).
    uint32_t listPlace(uint32_t index) const {
        if (!removedAny) return index;
        return index < gapBegin ? listPlaces[index] : listPlaces[index + (gapEnd - gapBegin)];
    }
    RecordEntry entryAt(uint32_t index) const {
        const uint32_t place = listPlace(index);
        RecordEntry entry;
        ByteView raw;
        const size_t at = kHeaderSize + size_t(place) * kEntrySize;
        if (!fileBytes().slice(at, kEntrySize, &raw)) return entry;
        const uint8_t* p = raw.data();
        const uint32_t start = starts[place];
        entry.readable = !(start & kUnreadable);
        // An entry that cannot be read: its offset as the list stores it.
        entry.offset = entry.readable ? start
                                      : (uint32_t(p[kEntryOffData]) << 24) | (uint32_t(p[kEntryOffData + 1]) << 16) |
                                            (uint32_t(p[kEntryOffData + 2]) << 8) | uint32_t(p[kEntryOffData + 3]);
        entry.attributes = p[kEntryOffAttributes];
        entry.uniqueId = (uint32_t(p[kEntryOffUniqueId]) << 16) | (uint32_t(p[kEntryOffUniqueId + 1]) << 8) |
                         uint32_t(p[kEntryOffUniqueId + 2]);
        entry.length = entry.readable ? (starts[place + 1] & ~kUnreadable) - start : 0;
        return entry;
    }

    Header fileHeader;
    std::string path;                  // where it was opened from
    platform::FileImage image;         // the whole file as read
    platform::FileIdentity identity;   // which file it is, beyond its name

    // After the first removal, the list place of each live record in index
    // order, with a gap that keeps removals cheap: the live records are
    // listPlaces[0, gapBegin) followed by listPlaces[gapEnd, end). Until
    // then a record's index is its list place, and nothing is kept.
    bool removedAny = false;
    std::vector<uint16_t> listPlaces;
    size_t gapBegin = 0;
    size_t gapEnd = 0;
    // The live records, kept so that the bounds check of every fetch is one
    // load.
    uint32_t liveCount = 0;
    // Offset of the first readable record of the file as opened, or its size
    // when there is none.
    uint32_t firstRecordOffset = 0;
    bool changed = false;              // a record was removed since opening or saving

    // The descriptor handed out by the last record().
    RecordDescriptor fetched;
};

}  // namespace palmdb
