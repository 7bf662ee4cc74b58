// Buffered output file shared by every writer.
//
// Texts are copied as bytes, never used as a format; numbers are formatted
// as decimal digits made here. The file is written in large blocks, never per line.
// Every writer goes through put and write for every byte it makes, so both
// are inline: one bounds check and a store or a memcpy into the block.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

class OutFile {
public:
    OutFile() : block(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() { close(); }

    // Creates or replaces the file at path (binary mode). False when it
    // cannot be created.
    bool open(const char* path);
    // Flushes and closes; false when any write or the close failed.
    bool close();
    bool isOpen() const { return fd >= 0; }
    bool failed() const { return writeFailed; }
    // The system's reason for the first failed write or close (an errno).
    int failure() const { return failureErrno; }

    void put(char c) {
        if (used == kBufferSize) flush();
        block[used++] = c;
    }
    void write(std::string_view text) {
        if (text.size() <= kBufferSize - used) {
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
        if (kBufferSize - used < kMaxDigits) flush();
        used += size_t(decimalDigits(value, block.get() + used) - (block.get() + used));
    }
    void writeSigned(int64_t value) {
        if (kBufferSize - used < kMaxDigits + 1) flush();
        char* at = block.get() + used;
        uint64_t magnitude = uint64_t(value);
        if (value < 0) {
            *at++ = '-';
            magnitude = 0 - magnitude;
        }
        used = size_t(decimalDigits(magnitude, at) - block.get());
    }
    // "%0<width>u"
    void writeZeroPadded(uint64_t value, int width);
    // "%.2f" of hundredths / 100.0 (64 bits, so that sums of 32-bit amounts
    // print exactly)
    void writeMoney(int64_t hundredths);
    // "0x%2.2X"
    void writeHexByte(uint8_t value);

    // Hands the buffered bytes to the file.
    void flush();

private:
    static constexpr size_t kBufferSize = size_t(1) << 16;
    // The file, written with write(2) directly: the block already does the
    // buffering, and a stdio stream would add a copy and, per file, a stat.
    int fd = -1;
    // The block being filled: used bytes of kBufferSize. Its bytes are never
    // read before they are written, so it is not cleared.
    std::unique_ptr<char[]> block;
    size_t used = 0;
    bool writeFailed = false;
    int failureErrno = 0;

    static constexpr size_t kMaxDigits = 20;

    // Writes the decimal digits of value at out; returns the end.
    static char* decimalDigits(uint64_t value, char* out);
    void writeLong(std::string_view text);
    // Hands size bytes at data to the file, however many calls it takes.
    void writeOut(const char* data, size_t size);
    void noteFailure();
};
