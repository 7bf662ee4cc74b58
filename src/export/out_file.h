// Buffered output file shared by every writer.
//
// Texts are copied as bytes, never used as a format; numbers are formatted
// with std::to_chars. The file is written in large blocks, never per line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

class OutFile {
public:
    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() { close(); }

    // Creates or replaces the file at path (binary mode). False when it
    // cannot be created.
    bool open(const char* path);
    // Flushes and closes; false when any write or the close failed.
    bool close();
    bool isOpen() const { return file != nullptr; }
    bool failed() const { return writeFailed; }
    // The system's reason for the first failed write or close (an errno).
    int failure() const { return failureErrno; }

    void put(char c) {
        if (pending.size() >= kBufferSize) flush();
        pending.push_back(c);
    }
    void write(std::string_view text);
    void write(const char* data, size_t size) { write(std::string_view(data, size)); }

    // "%u", "%d"
    void writeUnsigned(uint64_t value);
    void writeSigned(int64_t value);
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
    static constexpr size_t kBufferSize = 1 << 16;
    FILE* file = nullptr;
    std::vector<char> pending;
    bool writeFailed = false;
    int failureErrno = 0;

    void noteFailure();
};
