#include "export/out_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>

bool OutFile::open(const char* path) {
    close();
    writeFailed = false;
    failureErrno = 0;
    // As fopen(path, "wb") would: created with 0666 less the umask, or emptied.
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    used = 0;
    return true;
}

void OutFile::noteFailure() {
    if (!writeFailed) failureErrno = errno ? errno : EIO;
    writeFailed = true;
}

void OutFile::writeOut(const char* data, size_t size) {
    // After a failure nothing more is written: the file is incomplete anyway.
    while (size > 0 && !writeFailed) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            noteFailure();
            return;
        }
        data += n;
        size -= size_t(n);
    }
}

void OutFile::flush() {
    if (fd >= 0 && used > 0) writeOut(block.get(), used);
    used = 0;
}

bool OutFile::close() {
    if (fd < 0) return !writeFailed;
    flush();
    if (::close(fd) != 0) noteFailure();
    fd = -1;
    return !writeFailed;
}

// A text that does not fit behind the buffered bytes: the block is handed on
// first, then a text longer than a whole block goes straight to the file.
void OutFile::writeLong(std::string_view text) {
    flush();
    if (text.size() <= kBufferSize) {
        std::memcpy(block.get(), text.data(), text.size());
        used = text.size();
        return;
    }
    if (fd >= 0) writeOut(text.data(), text.size());
}

namespace {

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr uint64_t kPowersOfTen[20] = {1ull,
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

}  // namespace

// Two digits at a time from a table of the hundred pairs, in 32-bit
// arithmetic when the value fits: numbers are most of what the verbose
// listing and the transactions file write.
char* OutFile::decimalDigits(uint64_t value, char* out) {
    char* const end = out + digitCount(value);
    if (value <= UINT32_MAX) {
        writeDigitsBackwards(uint32_t(value), end);
    } else {
        writeDigitsBackwards(value, end);
    }
    return end;
}

void OutFile::writeZeroPadded(uint64_t value, int width) {
    // The zeros and the digits are made in one piece and written at once.
    char text[64];
    char digits[kMaxDigits];
    const size_t length = size_t(decimalDigits(value, digits) - digits);
    size_t zeros = width > 0 && size_t(width) > length ? size_t(width) - length : 0;
    // Zeros beyond what fits beside the digits go first, a piece at a time.
    const size_t room = sizeof text - length;
    std::memset(text, '0', sizeof text);
    while (zeros > room) {
        const size_t piece = zeros - room < sizeof text ? zeros - room : sizeof text;
        write(text, piece);
        zeros -= piece;
    }
    std::memcpy(text + zeros, digits, length);
    write(text, zeros + length);
}

// Hundredths are whole numbers, so the two decimals of value / 100.0 are
// exactly the last two digits: no floating point is needed.
void OutFile::writeMoney(int64_t hundredths) {
    // At most a sign, 18 digits, the point and two decimals.
    if (kBufferSize - used < kMaxDigits + 4) flush();
    char* at = block.get() + used;
    uint64_t value = uint64_t(hundredths);
    if (hundredths < 0) {
        *at++ = '-';
        value = 0 - value;
    }
    at = decimalDigits(value / 100, at);
    const unsigned cents = unsigned(value % 100) * 2;
    at[0] = '.';
    at[1] = kPairs[cents];
    at[2] = kPairs[cents + 1];
    used = size_t(at + 3 - block.get());
}

void OutFile::writeHexByte(uint8_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    const char text[4] = {'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
    write(text, sizeof text);
}
