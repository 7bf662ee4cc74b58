#include "export/out_file.h"

#include <cerrno>

bool OutFile::open(const char* path) {
    close();
    writeFailed = false;
    failureErrno = 0;
    file = std::fopen(path, "wb");
    if (!file) return false;
    used = 0;
    return true;
}

void OutFile::noteFailure() {
    if (!writeFailed) failureErrno = errno ? errno : EIO;
    writeFailed = true;
}

void OutFile::flush() {
    if (file && used > 0 && std::fwrite(block.get(), 1, used, file) != used) noteFailure();
    used = 0;
}

bool OutFile::close() {
    if (!file) return !writeFailed;
    flush();
    if (std::fclose(file) != 0) noteFailure();
    file = nullptr;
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
    if (file && std::fwrite(text.data(), 1, text.size(), file) != text.size()) noteFailure();
}

// Two digits at a time from a table of the hundred pairs: numbers are most of
// what the verbose listing writes.
char* OutFile::decimalDigits(uint64_t value, char* out) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    size_t length = 1;
    for (uint64_t rest = value; rest >= 10; rest /= 10) ++length;
    char* const end = out + length;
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
    char text[32];
    char* at = text;
    uint64_t value = uint64_t(hundredths);
    if (hundredths < 0) {
        *at++ = '-';
        value = 0 - value;
    }
    at = decimalDigits(value / 100, at);
    *at++ = '.';
    *at++ = char('0' + value % 100 / 10);
    *at++ = char('0' + value % 10);
    write(text, size_t(at - text));
}

void OutFile::writeHexByte(uint8_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    const char text[4] = {'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
    write(text, sizeof text);
}
