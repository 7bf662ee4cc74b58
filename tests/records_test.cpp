// The record decoders and their words: Palm dates, account types, payment
// methods, repeat intervals, signed fields, flag bits, copies and the
// placeholder transaction.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/account.h"
#include "records/endian.h"
#include "records/split.h"
#include "records/transaction.h"
#include "palmdb/database.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The descriptor borrows the vector's storage, so the vector must outlive it and must not be
// resized while it is in use.
palmdb::RecordDescriptor descriptor(const Bytes& bytes, uint32_t uid = 1, uint8_t attributes = 0) {
    palmdb::RecordDescriptor record;
    record.data = bytes.data();
    record.length = uint32_t(bytes.size());
    record.uniqueId = uid;
    record.attributes = attributes;
    return record;
}

// The + 1 copies the closing NUL too, which is what separates one text from the next in a record.
void append(Bytes* bytes, const char* text) {
    bytes->insert(bytes->end(), text, text + std::strlen(text) + 1);
}

// An account record: the 37 fixed bytes (with the given flag word and type)
// and its two texts.
Bytes accountRecord(uint16_t flags, uint8_t type, const char* description, const char* name) {
    Bytes bytes(37, 0);
    // The flag word is stored high byte first: 0xC000 becomes 0xC0 at offset 32 and 0x00 at 33.
    bytes[32] = uint8_t(flags >> 8);
    bytes[33] = uint8_t(flags);
    bytes[34] = type;
    append(&bytes, description);
    append(&bytes, name);
    return bytes;
}

// Packs seven bits of years since 1904, four of month and five of day. For 2005-03-07 that is 101
// << 9 | 3 << 5 | 7 = 0xCA67. Nothing is masked, so values beyond those widths spill into the
// neighbouring field.
uint16_t palmDate(unsigned year, unsigned month, unsigned day) {
    return uint16_t(((year - 1904) << 9) | (month << 5) | day);
}

// Only the value 0 means no date. Any other value is printed field by field without a calendar
// check, so 1 gives month 00 and 0xFFFF gives month 15.
TEST(PalmDate, Format) {
    struct Case {
        uint16_t date;
        const char* text;
    } cases[] = {
        {0, "No Date Supplied"},
        {uint16_t((101 << 9) | (11 << 5) | 29), "2005-11-29"},
        {uint16_t((101 << 9) | (1 << 5) | 5), "2005-01-05"},
        {1, "1904-00-01"},
        {0xFFFF, "2031-15-31"},
        {palmDate(2005, 3, 7), "2005-03-07"},
        {uint16_t(1 << 9), "1905-00-00"},
        {palmDate(1999, 12, 31), "1999-12-31"},
    };
    for (const Case& c : cases) {
        char buf[512];
        // The filler makes a missing terminator show up as trailing x characters in the
        // comparison.
        std::memset(buf, 'x', sizeof buf);
        records::formatPalmDate(c.date, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.date;
        // The leading "<" shows that the date is added after existing text instead of replacing
        // it.
        std::string appended = "<";
        records::appendPalmDate(c.date, &appended);
        EXPECT_EQ(appended, std::string("<") + c.text);
    }
    // A short buffer gets a cut, NUL-terminated text; none gets nothing.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    // Five bytes hold four characters and the NUL, so "2005-03-07" is cut to "2005".
    records::formatPalmDate(palmDate(2005, 3, 7), small, sizeof small);
    EXPECT_STREQ(small, "2005");
    // A null buffer with a nonzero size must return without writing; the check is that this call
    // does not crash.
    records::formatPalmDate(palmDate(2005, 3, 7), nullptr, 512);
    records::Transaction t;
    t.date = palmDate(2005, 11, 29);
    char buf[512];
    t.formatDate(buf, sizeof buf);
    EXPECT_STREQ(buf, "2005-11-29");
    // A freshly made RepeatInfo has to format as having no end date, without any field being set
    // first.
    records::RepeatInfo r;
    r.formatEndDate(buf, sizeof buf);
    EXPECT_STREQ(buf, "No Date Supplied");
}

// Both name functions return the code they were asked about and write its word to the buffer.
// Codes past the end of the table give "Unknown", yet the returned code stays as it was.
TEST(RecordWords, PaymentMethodsAndIntervals) {
    const char* const methods[] = {"Card",     "Cash",   "Cheque",         "Standing Order", "Direct Debit",
                                   "Transfer", "Online", "Direct Deposit", "ATM",            "Other",
                                   "Unknown",  "Unknown"};
    for (uint32_t method = 0; method < 12; ++method) {
        records::Transaction t;
        // The last pass jumps to 255, so both the first code past the table (10) and the largest
        // byte value are tried.
        t.paymentMethod = method == 11 ? 255 : method;
        char buf[512];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(t.paymentMethodName(buf, sizeof buf), t.paymentMethod);
        EXPECT_STREQ(buf, methods[method]);
        // The last byte of the buffer must be NUL however short the word is; the x filler would
        // otherwise still be there.
        EXPECT_EQ(buf[511], '\0');
        // Without a buffer the code is still returned.
        EXPECT_EQ(t.paymentMethodName(nullptr, 512), t.paymentMethod);
    }
    const char* const intervals[] = {"Daily", "Weekly", "Monthly", "Yearly", "Unknown", "Unknown"};
    for (uint32_t interval = 0; interval < 6; ++interval) {
        records::RepeatInfo r;
        // Here 4 is the first code without a name and 255 the far end.
        r.interval = interval == 5 ? 255 : interval;
        char buf[512];
        EXPECT_EQ(r.intervalName(buf, sizeof buf), r.interval);
        EXPECT_STREQ(buf, intervals[interval]);
        EXPECT_EQ(r.intervalName(nullptr, 512), r.interval);
    }
}

// Readers take the high byte first. The same bytes are read through signed and unsigned variants:
// FF FF FF 9C is 0xFFFFFF9C unsigned and -100 signed.
TEST(EndianReaders, SignedAndUnsignedFields) {
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0x9C, 0x12, 0x34};
    EXPECT_EQ(records::swap8(bytes + 3), 0x9C);
    EXPECT_EQ(records::swap16(bytes + 4), 0x1234);
    EXPECT_EQ(records::swapSigned16(bytes), -1);
    EXPECT_EQ(records::swap16(bytes), 0xFFFF);
    EXPECT_EQ(records::swap32(bytes), 0xFFFFFF9Cu);
    EXPECT_EQ(records::swapSigned32(bytes), -100);
    // Starting two bytes in shows that a field need not begin at a multiple of four.
    EXPECT_EQ(records::swap32(bytes + 2), 0xFF9C1234u);
}

// Each field gets a different value, so a decoder reading the wrong offset or byte order fails on
// a specific line. Parent 65538 is 0x00010002, with both halves in use, so reading just 16 bits
// would be noticed.
TEST(AccountRecord, FieldsFlagsAndTexts) {
    Bytes bytes = accountRecord(0xC000, 3, "Everyday spending", "Cash");
    const uint8_t money[] = {0xFF, 0xFF, 0xFF, 0x9C,   // balance -100
                             0x00, 0x00, 0x04, 0xE2,   // expected 1250
                             0x80, 0x00, 0x00, 0x00,   // credit limit INT32_MIN
                             0x00, 0x01, 0x00, 0x02,   // parent 65538
                             0xEE, 0xEE, 0xEE, 0xEE,   // not read
                             0x7F, 0xFF, 0xFF, 0xFF,   // children total INT32_MAX
                             0xFF, 0xFF, 0xFF, 0xFE};  // children expected -2
    // Covers offsets 0 to 27 and leaves the flag word and type set by accountRecord alone.
    std::memcpy(bytes.data(), money, sizeof money);
    bytes[35] = 2;   // depth
    bytes[36] = 7;   // children
    records::Account account;
    // The uid and attributes come from the descriptor, not the record's bytes; 0x41 must arrive in
    // recordFlags with all its bits.
    ASSERT_TRUE(account.decode(descriptor(bytes, 0xABCDEF, 0x41)));
    EXPECT_EQ(account.uniqueId, 0xABCDEFu);
    EXPECT_EQ(account.balance, -100);
    EXPECT_EQ(account.expectedBalance, 1250);
    EXPECT_EQ(account.creditLimit, INT32_MIN);
    EXPECT_EQ(account.parentId, 65538u);
    EXPECT_EQ(account.childrenTotal, INT32_MAX);
    EXPECT_EQ(account.childrenExpectedTotal, -2);
    EXPECT_EQ(account.type, 3u);
    EXPECT_EQ(account.depth, 2);
    EXPECT_EQ(account.numChildren, 7);
    EXPECT_TRUE(account.collapsed);
    EXPECT_TRUE(account.creditAccount);
    EXPECT_EQ(account.description, "Everyday spending");
    EXPECT_EQ(account.name, "Cash");
    EXPECT_EQ(account.recordFlags, 0x41);

    struct FlagCase {
        uint16_t flags;
        bool collapsed, credit;
    } flagCases[] = {{0x8000, true, false}, {0x4000, false, true}, {0x3FFF, false, false}, {0xFFFF, true, true}};
    // Bit 0x8000 means collapsed and 0x4000 means credit account. 0x3FFF sets all the other bits
    // to show they affect neither. The same account object is reused, so the empty texts also
    // prove that a decode replaces the earlier ones.
    for (const FlagCase& c : flagCases) {
        Bytes record = accountRecord(c.flags, 0, "", "");
        ASSERT_TRUE(account.decode(descriptor(record)));
        EXPECT_EQ(account.collapsed, c.collapsed) << c.flags;
        EXPECT_EQ(account.creditAccount, c.credit) << c.flags;
        EXPECT_EQ(account.description, "");
        EXPECT_EQ(account.name, "");
    }

    // Texts are taken byte for byte, Latin-1 and all.
    Bytes latin = accountRecord(0, 0, "Caf\xE9", "\x80uro");
    // The bytes E9 and 80 must come through without conversion to UTF-8.
    ASSERT_TRUE(account.decode(descriptor(latin)));
    EXPECT_EQ(account.description, "Caf\xE9");
    EXPECT_EQ(account.name, "\x80uro");
}

TEST(SplitRecord, Fields) {
    // Three four-byte fields (1001, 0x00FFFFFF, -100) are followed by the line number at offset
    // 12. The final 0x77 must not leak into it.
    const Bytes bytes = {0x00, 0x00, 0x03, 0xE9, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x9C, 0x05, 0x77};
    records::Split split;
    ASSERT_TRUE(split.decode(descriptor(bytes, 42, 0x01)));
    EXPECT_EQ(split.uniqueId, 42u);
    EXPECT_EQ(split.transactionUid, 1001u);
    EXPECT_EQ(split.accountUid, 0x00FFFFFFu);
    EXPECT_EQ(split.amount, -100);
    EXPECT_EQ(split.lineNumber, 5);
    EXPECT_EQ(split.recordFlags, 0x01);
    // A failed decode leaves the split as it was.
    const Bytes shortRecord(12, 0);
    // Twelve bytes end just before the line number, so the record is one byte too short to decode.
    EXPECT_FALSE(split.decode(descriptor(shortRecord)));
    EXPECT_EQ(split.amount, -100);
}

// The 16 fixed bytes of a transaction; a scheduled one gets the repeat block.
Bytes transactionRecord(uint16_t flags, const Bytes& repeatBlock, const char* payee, const char* number,
                        const char* note) {
    // Bytes of 0xEE and the 0x09 at offset 5 are filler that the decoder should ignore; nonzero
    // values make an accidental read visible. The flags do not add a repeat block by themselves: a
    // caller setting 0x8000 has to pass the block as well.
    Bytes bytes = {3, 0xEE, 0xCA, 0x67, 7, 0x09, uint8_t(flags >> 8), uint8_t(flags), 0xEE, 0xEE, 0xEE, 0xEE,
                   0xEE, 0xEE, 0xEE, 0xEE};
    // The block goes between the fixed bytes and the texts, so a scheduled transaction's payee
    // begins at 16 + 12 = 28.
    for (uint8_t byte : repeatBlock) bytes.push_back(byte);
    append(&bytes, payee);
    append(&bytes, number);
    append(&bytes, note);
    return bytes;
}

TEST(TransactionRecord, UnscheduledFields) {
    // 0x7FFF sets every flag except the scheduled one, 0x8000. If another bit counted as
    // scheduled, the texts would be taken for a repeat block.
    const Bytes bytes = transactionRecord(0x7FFF, {}, "Shop", "12", "Food");
    records::Transaction t;
    ASSERT_TRUE(t.decode(descriptor(bytes, 7, 0x01)));
    EXPECT_EQ(t.uniqueId, 7u);
    EXPECT_EQ(t.numSplits, 3);
    EXPECT_EQ(t.date, 0xCA67);
    EXPECT_EQ(t.paymentMethod, 7u);  // byte 5 is not part of it
    EXPECT_FALSE(t.isScheduled);
    EXPECT_FALSE(t.repeat.has_value());
    EXPECT_EQ(t.payee, "Shop");
    EXPECT_EQ(t.number, "12");
    EXPECT_EQ(t.note, "Food");
    EXPECT_EQ(t.recordFlags, 0x01);
    char buf[512];
    t.formatDate(buf, sizeof buf);
    EXPECT_STREQ(buf, "2005-03-07");

    const Bytes empty = transactionRecord(0, {}, "", "", "");
    // Three lone NULs are a valid set of texts, and they must clear the ones left by the previous
    // decode.
    ASSERT_TRUE(t.decode(descriptor(empty)));
    EXPECT_EQ(t.payee, "");
    EXPECT_EQ(t.number, "");
    EXPECT_EQ(t.note, "");
}

// The block's flag word works like the one in accounts: 0x8000 is toBeCleared, 0x4000 is
// endByDate, and 0x3FFF shows the remaining bits do not matter.
TEST(TransactionRecord, RepeatBlock) {
    struct Case {
        uint16_t blockFlags;
        bool toBeCleared, endByDate;
    } cases[] = {{0x8000, true, false}, {0x4000, false, true}, {0xC000, true, true}, {0x3FFF, false, false}};
    for (const Case& c : cases) {
        // In order: repeatOn 5, frequency 2, numRepeats 0xFFFF read as -1, end date 0xCB96, the
        // flag word, interval 3 and one filler byte. The end date splits into year 101, month 12
        // and day 22, which is 2005-12-22.
        const Bytes block = {0x00, 0x05, 0x00, 0x02, 0xFF, 0xFF, 0xCB, 0x96, uint8_t(c.blockFlags >> 8),
                             uint8_t(c.blockFlags), 0x03, 0xEE};
        const Bytes bytes = transactionRecord(0x8000, block, "Rent", "", "monthly");
        records::Transaction t;
        ASSERT_TRUE(t.decode(descriptor(bytes)));
        EXPECT_TRUE(t.isScheduled);
        ASSERT_TRUE(t.repeat.has_value());
        EXPECT_EQ(t.repeat->repeatOn, 5);
        EXPECT_EQ(t.repeat->frequency, 2);
        EXPECT_EQ(t.repeat->numRepeats, -1);
        EXPECT_EQ(t.repeat->endDate, 0xCB96);
        EXPECT_EQ(t.repeat->interval, 3u);
        EXPECT_EQ(t.repeat->toBeCleared, c.toBeCleared) << c.blockFlags;
        EXPECT_EQ(t.repeat->endByDate, c.endByDate) << c.blockFlags;
        // The texts start after the block.
        EXPECT_EQ(t.payee, "Rent");
        EXPECT_EQ(t.number, "");
        EXPECT_EQ(t.note, "monthly");
        char buf[512];
        t.repeat->formatEndDate(buf, sizeof buf);
        EXPECT_STREQ(buf, "2005-12-22");
    }
}

TEST(TransactionRecord, CopiesOwnTheirTextsAndRepeatBlock) {
    const Bytes block = {0, 1, 0, 1, 0, 9, 0, 0, 0x40, 0, 2, 0};
    const Bytes scheduled = transactionRecord(0x8000, block, "Rent", "7", "monthly");
    const Bytes plain = transactionRecord(0, {}, "Shop", "12", "Food");
    records::Transaction current;
    ASSERT_TRUE(current.decode(descriptor(scheduled, 5, 1)));
    records::Transaction copy = current;
    // Decoding over the original would change the copy if the two shared text or repeat storage.
    ASSERT_TRUE(current.decode(descriptor(plain, 6)));
    EXPECT_EQ(copy.uniqueId, 5u);
    EXPECT_EQ(copy.recordFlags, 1);
    EXPECT_TRUE(copy.isScheduled);
    ASSERT_TRUE(copy.repeat.has_value());
    EXPECT_EQ(copy.repeat->numRepeats, 9);
    EXPECT_TRUE(copy.repeat->endByDate);
    EXPECT_EQ(copy.payee, "Rent");
    EXPECT_EQ(copy.number, "7");
    EXPECT_EQ(copy.note, "monthly");
    // An unscheduled decode has to drop the repeat block left from the scheduled one.
    EXPECT_FALSE(current.repeat.has_value());
    EXPECT_EQ(current.payee, "Shop");

    records::Split split;
    const Bytes splitBytes = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4};
    ASSERT_TRUE(split.decode(descriptor(splitBytes, 9, 1)));
    // The 13 bytes used here are the shortest split this file decodes successfully, ending with
    // the line number.
    const records::Split splitCopy = split;
    EXPECT_EQ(splitCopy.uniqueId, 9u);
    EXPECT_EQ(splitCopy.transactionUid, 1u);
    EXPECT_EQ(splitCopy.accountUid, 2u);
    EXPECT_EQ(splitCopy.amount, 3);
    EXPECT_EQ(splitCopy.lineNumber, 4);
    EXPECT_EQ(splitCopy.recordFlags, 1);
}

TEST(TransactionRecord, UnknownPayeePlaceholder) {
    const Bytes block = {0, 1, 0, 1, 0, 9, 0, 0, 0x40, 0, 2, 0};
    const Bytes scheduled = transactionRecord(0x8000, block, "Rent", "7", "monthly");
    records::Transaction t;
    // Starting from a scheduled record with nonzero uid, flags, date and texts means each reset
    // below is a real change, not a default that was already there.
    ASSERT_TRUE(t.decode(descriptor(scheduled, 5, 1)));
    t.setUnknownPayee();
    EXPECT_EQ(t.payee, "**Unknown Payee**");
    EXPECT_EQ(t.number, "");
    EXPECT_EQ(t.note, "");
    EXPECT_EQ(t.date, 0);
    EXPECT_EQ(t.uniqueId, 0u);
    EXPECT_EQ(t.recordFlags, 0);
    EXPECT_FALSE(t.isScheduled);
    EXPECT_FALSE(t.repeat.has_value());
    char buf[512];
    // The cleared date is the 0 that formats as no date, so the placeholder prints without special
    // handling.
    t.formatDate(buf, sizeof buf);
    EXPECT_STREQ(buf, "No Date Supplied");
}

}  // namespace
