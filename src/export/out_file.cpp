#include "export/out_file.h"

#include <cerrno>
#include <charconv>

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

void OutFile::writeUnsigned(uint64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    write(digits, size_t(result.ptr - digits));
}

void OutFile::writeSigned(int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    write(digits, size_t(result.ptr - digits));
}

void OutFile::writeZeroPadded(uint64_t value, int width) {
    // The zeros and the digits are made in one piece and written at once.
    char text[64];
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    const size_t length = size_t(result.ptr - digits);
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
    at = std::to_chars(at, text + sizeof text, value / 100).ptr;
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
