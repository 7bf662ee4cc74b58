// Buffered output file shared by every writer.
//
// Texts are copied as bytes, never used as a format; numbers are formatted
// as decimal digits made here. The file is written in large blocks, never per line.
// Every writer goes through put and write for every byte it makes, so both
// are inline: one bounds check and a store or a memcpy into the block.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/large_block.h"
#include "platform/platform.h"

namespace exports {

// A block of size bytes left uninitialised: the buffers are filled before
// they are read, and zeroing them would cost a page fault per 4 KiB up front.
// Standard libraries without std::make_unique_for_overwrite (emscripten's
// libc++) get the same allocation written out.
inline std::unique_ptr<char[]> uninitialisedBlock(size_t size) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<char[]>(size);
#else
    return std::unique_ptr<char[]>(new char[size]);
#endif
}

// A block of fresh memory through platform::takeLargeBlock (huge pages on
// Linux from 512 KiB), released with it; the program ends when the system
// has no memory to give, as it does for the heap's blocks. Its bytes are
// never read before they are written, so it is not cleared. OutFile's block
// in a huge page: the split listing's page faults on the 65,535 set 694 to
// 439, and its time 0.92 of a block from the heap (41 paired runs on one
// processor), -A 0.93, -L 0.955; the 1,000 set alike (0.98, 0.99). The
// UTF-8 block too: -U cost the split listing 7.0% more than without it,
// where it cost 12.6% with the UTF-8 block on the heap (41 pairs each).
class LargeBlock {
public:
    explicit LargeBlock(size_t size) : bytes(static_cast<char*>(platform::takeLargeBlock(size))), size(size) {
        if (!bytes) std::abort();
    }
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;
    ~LargeBlock() { platform::releaseLargeBlock(bytes, size); }
    char* get() const { return bytes; }
    char& operator[](size_t at) const { return bytes[at]; }

private:
    char* bytes;
    size_t size;
};

class OutFile {
public:
    OutFile() : block(kLargestBlock) {}
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    // A file never closed is abandoned: the file at its path stays as it was.
    ~OutFile() { discard(); }

    // Begins the file at path (binary mode): the bytes go to a temporary file
    // beside it that close() puts in its place only when every byte was
    // written (platform::beginOutput; a device or FIFO is written directly).
    // False when it cannot be begun; failure() then gives the system's
    // reason, and nothing was touched. A file still open is abandoned first.
    bool open(const char* path);
    // The same for the file utf8Name (UTF-8) in directory (the system's
    // narrow encoding, as the command line gives it, ending in a separator
    // or empty). POSIX takes the bytes of both as they are; Windows converts
    // each to UTF-16 from its own encoding (the ANSI code page, UTF-8).
    bool openUtf8Name(const std::string& directory, const std::string& utf8Name);
    // Flushes and closes, then puts the new file in place of the old one;
    // false when any write, the close or the rename failed, and the file at
    // the path is then as it was (a direct output has taken what was
    // written before the failure).
    bool close();
    // Closes without putting anything in place: the temporary file is
    // removed and the file at the path stays as it was.
    void discard();
    bool isOpen() const { return fd >= 0; }
    // Whether the output last opened is written straight to its path (a
    // device, a FIFO) rather than through a temporary file; kept after close.
    bool writesDirectly() const { return direct; }
    bool failed() const { return writeFailed; }

    // With texts in UTF-8, every byte of 0x80 or above is handed to the file
    // as the UTF-8 form of its Windows-1252 character (the Palm character
    // set); every other byte goes through as it is. Only record texts hold
    // such bytes, so quoting, escaping and every other decision of a writer
    // stays on the Palm bytes, and the file is exactly the plain one with
    // those bytes converted. Set after open; kept until changed, across opens.
    void setUtf8Texts(bool on);
    // The system's reason for the first failed write or close, or for an
    // open that failed (an errno).
    int failure() const { return failureErrno; }

    void put(char c) {
        if (used == capacity) spill();
        block[used++] = c;
    }
    void write(std::string_view text) {
        if (text.size() <= capacity - used) {
            // memcpy with a null source is undefined even for no bytes.
            if (!text.empty()) std::memcpy(block.get() + used, text.data(), text.size());
            used += text.size();
        } else {
            writeLong(text);
        }
    }
    void write(const char* data, size_t size) { write(std::string_view(data, size)); }

    // "%u", "%d"
    void writeUnsigned(uint64_t value) {
        if (capacity - used < kMaxDigits) spill();
        used += size_t(decimalDigits(value, block.get() + used) - (block.get() + used));
    }
    void writeSigned(int64_t value) {
        if (capacity - used < kMaxSigned) spill();
        used = size_t(signedChars(value, block.get() + used) - block.get());
    }
    // "%0<width>u"
    void writeZeroPadded(uint64_t value, int width);
    // "%.2f" of hundredths / 100.0 (64 bits, so that sums of 32-bit amounts
    // print exactly)
    void writeMoney(int64_t hundredths) {
        if (capacity - used < kMaxMoney) spill();
        used = size_t(moneyChars(hundredths, block.get() + used) - block.get());
    }

    // A writer that makes a line of known greatest size makes it in place:
    // reserve(size) gives where its bytes go, with room for size bytes (at
    // most kMostReserved), and commit(end) takes them up to end. One check
    // of the room a line rather than one a field: with the chars functions
    // below, about 4.6M instructions fewer in the account report (68M) on
    // the 65,535 set.
    static constexpr size_t kMostReserved = size_t(1) << 16;
    char* reserve(size_t size) {
        // A spill leaves an empty block of at least the smallest size.
        static_assert(kMostReserved <= kSmallestBlock);
        if (capacity - used < size) spill();
        return block.get() + used;
    }
    void commit(char* end) { used = size_t(end - block.get()); }
    // What writeNumber, writeSigned and writeMoney write, made at at (with
    // room for 20, kMaxSigned or kMaxMoney bytes); they return the end.
    static char* decimalDigits(uint64_t value, char* out);
    static constexpr size_t kMaxSigned = 21;
    static constexpr size_t kMaxMoney = 24;
    static char* signedChars(int64_t value, char* at) {
        uint64_t magnitude = uint64_t(value);
        if (value < 0) {
            *at++ = '-';
            magnitude = 0 - magnitude;
        }
        return decimalDigits(magnitude, at);
    }
    static char* moneyChars(int64_t hundredths, char* at);
    // "0x%2.2X"
    void writeHexByte(uint8_t value);

    // Hands the buffered bytes to the file.
    void flush();

private:
    // The block is filled up to capacity bytes, which starts at the smallest
    // block and doubles each time a full block is handed on, up to the
    // largest. A write(2) costs about 10 us on this machine's ext4 whatever
    // its size: 64 KiB blocks were 6 ms of the journal's 12 MB. The largest
    // block is allocated at once but its pages are touched only as the
    // capacity grows, so where blocks come from the heap a small output pays
    // for 64 KiB of fresh pages, not for 1 MiB.
    static constexpr size_t kSmallestBlock = size_t(1) << 16;
    static constexpr size_t kLargestBlock = size_t(1) << 20;
    // What is converted to UTF-8 at a time: a whole block, so that texts in
    // UTF-8 are written in blocks as large as the others (in 64 KiB pieces
    // -U cost the GnuCash book 42% where it was 5%). Its pages too are
    // touched only as far as the converted bytes reach.
    static constexpr size_t kConvertPiece = kLargestBlock;
    // The file, written through palmdb::platform directly (write(2) on POSIX):
    // the block already does the buffering, and a stdio stream would add a
    // copy and, per file, a stat.
    int fd = -1;
    // The temporary file and its target, or the direct output.
    platform::PendingOutput pending;
    bool direct = false;
    // The block being filled: used bytes of capacity.
    LargeBlock block;
    size_t used = 0;
    size_t capacity = kSmallestBlock;
    bool writeFailed = false;
    int failureErrno = 0;
    bool utf8Texts = false;
    // The UTF-8 form of one block (at most three bytes per byte), made only
    // while texts are converted.
    std::unique_ptr<LargeBlock> converted;

    static constexpr size_t kMaxDigits = 20;

    // moneyChars of the magnitude value from a million units up (or on a
    // big-endian processor), the sign already written before at.
    static char* wideMoneyChars(uint64_t value, char* at);
    // Hands the block on because it is full, and lets it grow.
    void spill();
    void writeLong(std::string_view text);
    // Hands size bytes at data to the file: as they are, or converted while
    // texts are written in UTF-8.
    void handOut(const char* data, size_t size);
    // Hands size bytes at data to the file, however many calls it takes.
    void writeOut(const char* data, size_t size);
    void noteFailure();
};

// Closes a file a writer wrote; when a write, the close or the rename failed,
// says "Cannot write PATH: REASON; the file is unchanged" on errors, naming
// the file, and returns false: a file that did not take every byte is no
// success. For an output written directly (a device, a FIFO), which has
// taken the bytes before the failure, the line is "Cannot write PATH:
// REASON".
bool finishOutput(OutFile& out, const std::string& path, FILE* errors);

// Says "Cannot create PATH: REASON" on errors for an output file that could
// not be created, REASON the system's text for error (an errno).
void reportNotCreated(int error, const std::string& path, FILE* errors);

namespace out_file_detail {

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr uint64_t kPowersOfTen[20] = {1ull,
                                              10ull,
                                              100ull,
                                              1000ull,
                                              10000ull,
                                              100000ull,
                                              1000000ull,
                                              10000000ull,
                                              100000000ull,
                                              1000000000ull,
                                              10000000000ull,
                                              100000000000ull,
                                              1000000000000ull,
                                              10000000000000ull,
                                              100000000000000ull,
                                              1000000000000000ull,
                                              10000000000000000ull,
                                              100000000000000000ull,
                                              1000000000000000000ull,
                                              10000000000000000000ull};

// The number of decimal digits of value (1 for 0): log10 estimated from the
// bit width (1233 / 4096 is just above log10(2)), then corrected by one
// comparison.
inline size_t digitCount(uint64_t value) {
    const uint64_t v = value | 1;
    const unsigned estimate = unsigned(std::bit_width(v) * 1233) >> 12;
    return estimate + 1 - (v < kPowersOfTen[estimate]);
}

// Writes the digits of value, two at a time from the end back to at.
template <typename Unsigned>
inline void writeDigitsBackwards(Unsigned value, char* end) {
    char* at = end;
    while (value >= 100) {
        const unsigned pair = unsigned(value % 100) * 2;
        value /= 100;
        *--at = kPairs[pair + 1];
        *--at = kPairs[pair];
    }
    if (value >= 10) {
        const unsigned pair = unsigned(value) * 2;
        *--at = kPairs[pair + 1];
        *--at = kPairs[pair];
    } else {
        *--at = char('0' + value);
    }
}

// The eight decimal digits of value (below 10^8) as byte values 0 to 9, the
// most significant at the lowest address of the word stored little-endian:
// the four-digit halves, then their two-digit halves, then the digits, each
// level split in all its lanes by one multiply. About a third of the
// instructions of two digits at a time from the table for the amounts and
// totals of the listings.
inline uint64_t eightDigitValues(uint32_t value) {
    const uint64_t merged = uint64_t(value / 10000) | (uint64_t(value % 10000) << 32);
    // x * 10486 >> 20 is x / 100 for every x below 10^4, and x * 103 >> 10 is
    // x / 10 for every x below 100; no lane carries into the next.
    const uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007F0000007Full;
    const uint64_t pairs = ((merged - 100 * hundreds) << 16) + hundreds;
    const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
    return tens + ((pairs - 10 * tens) << 8);
}

}  // namespace out_file_detail

// Two digits at a time from a table of the hundred pairs, in 32-bit
// arithmetic when the value fits: numbers are most of what the verbose
// listing and the transactions file write.
inline char* OutFile::decimalDigits(uint64_t value, char* out) {
    using namespace out_file_detail;
    char* const end = out + digitCount(value);
    if (value <= UINT32_MAX) {
        writeDigitsBackwards(uint32_t(value), end);
    } else {
        writeDigitsBackwards(value, end);
    }
    return end;
}

// Below a million units, all digits at once (see eightDigitValues): the
// units are the digits from the first nonzero one (at least one digit), the
// cents the last two bytes. Inline, as the listings write two amounts a
// line: 12.0M instructions of the account report's 72M on the 65,535 set
// became 7.7M.
inline char* OutFile::moneyChars(int64_t hundredths, char* at) {
    // At most a sign, 18 digits, the point and two decimals; the eight digits
    // are stored as one word.
    static_assert(kMaxMoney >= 1 + 8 && kMaxMoney >= 1 + 18 + 3);
    uint64_t value = uint64_t(hundredths);
    if (hundredths < 0) {
        *at++ = '-';
        value = 0 - value;
    }
    if (std::endian::native != std::endian::little || value >= 100000000) return wideMoneyChars(value, at);
    const uint64_t digits = out_file_detail::eightDigitValues(uint32_t(value));
    // Leading zero digits are the low zero bytes; at most five of them are
    // dropped, keeping a unit digit: a bit set in the sixth byte stops the
    // count there (and for 0, whose eight digits are zero).
    const unsigned zeros = unsigned(std::countr_zero(digits | (uint64_t(1) << 40))) / 8;
    const uint64_t text = (digits + 0x3030303030303030ull) >> (8 * zeros);
    std::memcpy(at, &text, 8);
    at += 6 - zeros;
    const uint16_t cents = uint16_t(text >> (8 * (6 - zeros)));
    at[0] = '.';
    std::memcpy(at + 1, &cents, 2);
    return at + 3;
}

}  // namespace exports
