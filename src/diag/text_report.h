// A growable text buffer that formats one labelled line at a time.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

class TextReport {
public:
    static constexpr size_t kLineSize = 256;
    static constexpr uint32_t kDefaultCapacity = 1024;

    // An empty report of capacity bytes (1024 when 0), holding initial when
    // given; a capacity too small for the initial text becomes twice its length.
    explicit TextReport(const char* initial = nullptr, uint32_t capacity = 0);

    void clear();
    const char* text() const { return buffer.empty() ? nullptr : buffer.data(); }
    uint32_t capacity() const { return bufferCapacity; }
    size_t length() const { return used; }

    bool addSection(const char* title);
    bool addUnsigned(const char* label, uint32_t value);
    bool addSigned(const char* label, int32_t value);
    bool addText(const char* label, const char* text);
    bool addBytes(const char* label, const uint8_t* bytes, size_t count);
    bool addBool(const char* label, bool value);
    bool addReal(const char* label, double value);
    bool addReal(const char* label, float value) { return addReal(label, double(value)); }

private:
    bool reserveLine();
    bool grow();
    bool appendLine(const char* line, size_t length);

    std::vector<char> buffer;
    uint32_t bufferCapacity = 0;
    std::vector<char> lineBuffer;
    size_t used = 0;
};
