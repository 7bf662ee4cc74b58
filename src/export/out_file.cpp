#include "export/out_file.h"

#include <cerrno>
#include <charconv>

bool OutFile::open(const char* path) {
    close();
    writeFailed = false;
    failureErrno = 0;
    file = std::fopen(path, "wb");
    if (!file) return false;
    pending.reserve(kBufferSize);
    return true;
}

void OutFile::noteFailure() {
    if (!writeFailed) failureErrno = errno ? errno : EIO;
    writeFailed = true;
}

void OutFile::flush() {
    if (!file) {
        pending.clear();
        return;
    }
    if (!pending.empty() && std::fwrite(pending.data(), 1, pending.size(), file) != pending.size()) {
        noteFailure();
    }
    pending.clear();
}

bool OutFile::close() {
    if (!file) return !writeFailed;
    flush();
    if (std::fclose(file) != 0) noteFailure();
    file = nullptr;
    return !writeFailed;
}

void OutFile::write(std::string_view text) {
    if (pending.size() + text.size() > kBufferSize) flush();
    if (text.size() > kBufferSize) {
        if (file && std::fwrite(text.data(), 1, text.size(), file) != text.size()) noteFailure();
        return;
    }
    pending.insert(pending.end(), text.begin(), text.end());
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
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    int length = int(result.ptr - digits);
    for (int i = length; i < width; ++i) put('0');
    write(digits, size_t(length));
}

// Hundredths are whole numbers, so the two decimals of value / 100.0 are
// exactly the last two digits: no floating point is needed.
void OutFile::writeMoney(int64_t hundredths) {
    uint64_t value = uint64_t(hundredths);
    if (hundredths < 0) {
        put('-');
        value = 0 - value;
    }
    writeUnsigned(value / 100);
    put('.');
    put(char('0' + value % 100 / 10));
    put(char('0' + value % 10));
}

void OutFile::writeHexByte(uint8_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    put('0');
    put('x');
    put(kDigits[value >> 4]);
    put(kDigits[value & 0x0F]);
}
