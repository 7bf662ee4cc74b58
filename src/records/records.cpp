/*
 * Turns the raw bytes of a transaction record into fields and words for display. Transaction::view
 * does the parsing, using RepeatInfo::fromBlock for the repeat part of a scheduled record, and
 * decode copies its result into a lasting object. The remaining functions turn stored method and
 * interval codes into words, and packed 16-bit dates into text; the two public date writers both
 * go through palmDateChars.
 */
#include <cstring>

#include "records/endian.h"
#include "records/record_text.h"
#include "records/split.h"
#include "records/transaction.h"

namespace records {

// Reads bytes 0 to 10 of block without a length check, so the caller must know that all eleven are
// there. The top two bits of the flag word are independent: 0xC000 sets both toBeCleared and
// endByDate.
RepeatInfo RepeatInfo::fromBlock(const uint8_t* block) {
    RepeatInfo info;
    info.repeatOn = swap16(block + 0);
    info.frequency = swap16(block + 2);
    info.numRepeats = swapSigned16(block + 4);
    info.endDate = swap16(block + 6);
    uint16_t flags = swap16(block + 8);
    info.toBeCleared = (flags & 0x8000) != 0;
    info.endByDate = (flags & 0x4000) != 0;
    info.interval = swap8(block + 10);
    return info;
}

// Copies no text: payee, number and note are views into the record's bytes and hold only as long
// as those do. A record that does not fit leaves fields untouched.
bool Transaction::view(const palmdb::RecordDescriptor& record, TransactionFields* fields) {
    if (!fits(record)) return false;
    palmdb::ByteView bytes = record.bytes();
    const uint8_t* p = bytes.data();
    bool scheduled = (swap16(p + 6) & 0x8000) != 0;
    fields->uniqueId = record.uniqueId;
    fields->date = swap16(p + 2);
    fields->paymentMethod = p[4];
    fields->numSplits = swap8(p + 0);
    fields->isScheduled = scheduled;
    // Drops a repeat left from an earlier record when the caller reuses the same fields.
    fields->repeat.reset();
    if (scheduled) fields->repeat = RepeatInfo::fromBlock(p + kMinRecordSize);
    fields->recordFlags = record.attributes;
    // A repeat block pushes the texts back. Each read moves offset past its NUL, so the three must
    // be taken in stored order.
    size_t offset = scheduled ? kMinScheduledSize : kMinRecordSize;
    fields->payee = viewRecordText(bytes, &offset);
    fields->number = viewRecordText(bytes, &offset);
    fields->note = viewRecordText(bytes, &offset);
    return true;
}

// Parses into a local first, so a refused record leaves this transaction as it was.
bool Transaction::decode(const palmdb::RecordDescriptor& record) {
    TransactionFields fields;
    if (!view(record, &fields)) return false;
    uniqueId = fields.uniqueId;
    recordFlags = fields.recordFlags;
    date = fields.date;
    paymentMethod = fields.paymentMethod;
    numSplits = fields.numSplits;
    isScheduled = fields.isScheduled;
    repeat = fields.repeat;
    payee.assign(fields.payee);
    number.assign(fields.number);
    note.assign(fields.note);
    return true;
}

void Transaction::setUnknownPayee() {
    clear();
    payee = "**Unknown Payee**";
}

// A null buf or zero len skips the copy, and the code is still returned.
static uint32_t copyWord(const char* word, uint32_t value, char* buf, size_t len) {
    if (buf && len > 0) std::strncpy(buf, word, len);
    return value;
}

const char* Transaction::paymentMethodWord(uint32_t method) {
    static const char* const kWords[] = {"Card",   "Cash",     "Cheque", "Standing Order", "Direct Debit",
                                         "Transfer", "Online", "Direct Deposit", "ATM", "Other"};
    // Codes past the table are caught here: 9 gives "Other", 10 gives "Unknown".
    return method < sizeof kWords / sizeof kWords[0] ? kWords[method] : "Unknown";
}

uint32_t Transaction::paymentMethodName(char* buf, size_t len) const {
    return copyWord(paymentMethodWord(paymentMethod), paymentMethod, buf, len);
}

const char* RepeatInfo::intervalWord(uint32_t interval) {
    static const char* const kWords[] = {"Daily", "Weekly", "Monthly", "Yearly"};
    return interval < sizeof kWords / sizeof kWords[0] ? kWords[interval] : "Unknown";
}

uint32_t RepeatInfo::intervalName(char* buf, size_t len) const {
    return copyWord(intervalWord(interval), interval, buf, len);
}

// Writes no NUL and returns the length; text needs room for kPalmDateTextMax characters.
size_t palmDateChars(uint16_t date, char* text) {
    if (date == 0) {
        static const char kNoDate[] = "No Date Supplied";
        static_assert(sizeof kNoDate - 1 == kPalmDateTextMax);
        std::memcpy(text, kNoDate, kPalmDateTextMax);
        return kPalmDateTextMax;
    }
    // Seven bits of year since 1904, four of month, five of day: 0xF06F gives 120, 3 and 15,
    // written as 2024-03-15.
    const unsigned year = (unsigned(date) >> 9) + 1904;
    const unsigned month = (unsigned(date) >> 5) & 0x0F;
    const unsigned day = unsigned(date) & 0x1F;
    // Two digits at a time from a table: a listing writes a date on every
    // line, and the divisions of one digit at a time were 5% of its
    // instructions.
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Years end at 2031, months at 15 and days at 31, so each lookup stays inside the hundred
    // pairs.
    std::memcpy(text, kPairs + 2 * (year / 100), 2);
    std::memcpy(text + 2, kPairs + 2 * (year % 100), 2);
    text[4] = '-';
    std::memcpy(text + 5, kPairs + 2 * month, 2);
    text[7] = '-';
    std::memcpy(text + 8, kPairs + 2 * day, 2);
    return 10;
}

void appendPalmDate(uint16_t date, std::string* out) {
    char text[kPalmDateTextMax];
    out->append(text, palmDateChars(date, text));
}

void formatPalmDate(uint16_t date, char* buf, size_t len) {
    if (!buf || len == 0) return;
    char text[kPalmDateTextMax];
    size_t length = palmDateChars(date, text);
    // Keeps one byte for the NUL: with len 5, 2024-03-15 is cut to "2024".
    size_t n = length < len - 1 ? length : len - 1;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
}

}  // namespace records
