// A growable text buffer that formats one labelled line at a time.
//
// Every line is formatted into a 256-byte line buffer first (a line holds at
// most 255 characters) and then appended; before a line is appended the text
// buffer is grown, doubling, until at least 256 bytes are free. An allocation
// that fails leaves the report as it was and the line is not appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class TextReport {
public:
    static constexpr size_t kLineSize = 256;
    static constexpr uint32_t kDefaultCapacity = 1024;

    // An empty report of capacity bytes (1024 when 0), holding initial when
    // given; a capacity too small for the initial text becomes twice its length.
    explicit TextReport(const char* initial = nullptr, uint32_t capacity = 0);

    // Empties the text; the capacity stays.
    void clear();
    // The NUL-terminated text, or none when no buffer could be allocated.
    const char* text() const { return buffer.get(); }
    uint32_t capacity() const { return bufferCapacity; }
    size_t length() const { return used; }

    // Each appends one line and returns true, or appends nothing and returns
    // false when there is no room.
    bool addSection(const char* title);                                 // "\n%s:\n"
    bool addUnsigned(const char* label, uint32_t value);                // "\t%s: %u\n"
    bool addSigned(const char* label, int32_t value);                   // "\t%s: %d\n"
    bool addText(const char* label, const char* text);                  // "\t%s: %s\n"
    // The first min(count, 255) bytes as text, ending early at a NUL byte.
    bool addBytes(const char* label, const uint8_t* bytes, size_t count);
    bool addBool(const char* label, bool value);                        // "true" / "false"

private:
    struct FreeBytes {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    using Bytes = std::unique_ptr<char[], FreeBytes>;

    static Bytes allocate(size_t size);
    bool reserveLine();
    bool grow();
    // Appends the formatted line of the given snprintf result length.
    bool appendLine(int formatted);

    Bytes buffer;
    uint32_t bufferCapacity = 0;
    Bytes lineBuffer;
    size_t used = 0;
};
