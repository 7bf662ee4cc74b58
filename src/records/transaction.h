// A transaction record, its repeat block, and the Palm date text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "palmdb/database.h"
#include "records/endian.h"

namespace records {

// Writes the text of a Palm date (year since 1904 in bits 15-9, month in bits
// 8-5, day in bits 4-0) as YYYY-MM-DD, or "No Date Supplied" for 0, into buf
// (at most len bytes, always NUL-terminated when len > 0).
void formatPalmDate(uint16_t date, char* buf, size_t len);

// The same text appended to a string.
void appendPalmDate(uint16_t date, std::string* out);

// The longest date text: "No Date Supplied".
constexpr size_t kPalmDateTextMax = 16;

// Puts the same text (without a NUL) at text, which has room for
// kPalmDateTextMax bytes, and returns its length.
size_t palmDateChars(uint16_t date, char* text);

struct RepeatInfo {
    static constexpr uint32_t kBlockSize = 12;

    uint32_t interval = 0;
    uint16_t repeatOn = 0;
    uint16_t frequency = 0;
    int16_t numRepeats = 0;
    uint16_t endDate = 0;
    bool endByDate = false;
    bool toBeCleared = false;

    // Decodes the 12-byte block at block (the caller checks its size).
    static RepeatInfo fromBlock(const uint8_t* block);

    void formatEndDate(char* buf, size_t len) const { formatPalmDate(endDate, buf, len); }
    uint32_t intervalName(char* buf, size_t len) const;
    static const char* intervalWord(uint32_t interval);
};

// The fields of a transaction record, its texts held as Text.
template <class Text>
struct TransactionRecordFields {
    uint32_t uniqueId = 0;
    uint16_t date = 0;
    uint32_t paymentMethod = 0;
    bool isScheduled = false;
    uint8_t numSplits = 0;
    std::optional<RepeatInfo> repeat;
    Text payee;
    Text number;
    Text note;
    uint8_t recordFlags = 0;
};

// The fields with the texts viewed in place in the record's bytes (valid
// while the database is open): what the writers read, without the copies a
// Transaction owns.
struct TransactionFields : TransactionRecordFields<std::string_view> {};

// The fields with texts of its own.
struct Transaction : TransactionRecordFields<std::string> {
    static constexpr uint32_t kMinRecordSize = 16;
    static constexpr uint32_t kMinScheduledSize = 28;

    // False (leaving this transaction unchanged) when the record is too short
    // for its fixed fields (16 bytes, 28 for a scheduled one).
    bool decode(const palmdb::RecordDescriptor& record);
    // The same reading without copying the texts: false exactly when decode
    // would fail.
    static bool view(const palmdb::RecordDescriptor& record, TransactionFields* fields);
    // Whether decode and view would take the record, without reading it
    // (long enough for a scheduled one, a record fits without a look at its
    // bytes). Inline: the repair and the unreadable count ask it of every
    // transaction.
    static bool fits(const palmdb::RecordDescriptor& record) {
        if (record.length >= kMinScheduledSize) return true;
        if (record.length < kMinRecordSize) return false;
        return (swap16(record.data + 6) & 0x8000) == 0;
    }
    // The record's date, false exactly when decode would fail: a pass that
    // needs only the date reads two bytes, not the texts.
    // Inline, like fits: the book's build asks it of every record.
    static bool dateOf(const palmdb::RecordDescriptor& record, uint16_t* date) {
        if (!fits(record)) return false;
        *date = swap16(record.data + 2);
        return true;
    }
    void clear() { *this = Transaction(); }

    // Makes this the stand-in for a transaction that cannot be found.
    void setUnknownPayee();

    void formatDate(char* buf, size_t len) const { formatPalmDate(date, buf, len); }
    uint32_t paymentMethodName(char* buf, size_t len) const;
    static const char* paymentMethodWord(uint32_t method);
};

}  // namespace records
