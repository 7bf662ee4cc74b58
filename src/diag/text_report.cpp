/*
 * Builds a text report in a heap buffer that doubles as it fills. Each formatting method first
 * calls reserveLine, which makes sure a whole line buffer's worth of space is free, then formats
 * into lineBuffer and passes the snprintf result to appendLine, which copies the line behind the
 * text and moves used forward. That order matters because appendLine does no bounds check of its
 * own.
 */
#include "diag/text_report.h"

#include <cstdio>
#include <cstring>

TextReport::Bytes TextReport::allocate(size_t size) {
    return Bytes(static_cast<char*>(std::calloc(size, 1)));
}

TextReport::TextReport(const char* initial, uint32_t capacity)
    : bufferCapacity(capacity ? capacity : kDefaultCapacity) {
    size_t initialLength = initial ? std::strlen(initial) : 0;
    if (initial && initialLength >= bufferCapacity) {
        // Twice the length, kept within 32 bits; a text that long gets no room.
        bufferCapacity = initialLength <= UINT32_MAX / 2 ? uint32_t(initialLength * 2) : 0;
    }
    // clear allocates zeroed memory, so the copy below needs no terminator of its own: the byte
    // after it is already NUL.
    clear();
    if (buffer && initial && initialLength < bufferCapacity) {
        std::memcpy(buffer.get(), initial, initialLength);
        used = initialLength;
    }
    lineBuffer = allocate(kLineSize);
}

void TextReport::clear() {
    buffer.reset();
    used = 0;
    if (bufferCapacity > 0) buffer = allocate(bufferCapacity);
}

bool TextReport::grow() {
    // Doubling a larger value would wrap around in 32 bits.
    if (bufferCapacity > UINT32_MAX / 2) return false;
    uint32_t next = bufferCapacity == 0 ? kDefaultCapacity : bufferCapacity * 2u;
    Bytes bigger = allocate(next);
    if (!bigger) return false;
    if (buffer) std::memcpy(bigger.get(), buffer.get(), used);
    buffer = std::move(bigger);
    bufferCapacity = next;
    return true;
}

bool TextReport::reserveLine() {
    if (!buffer || !lineBuffer) return false;
    // With 800 bytes used of 1024, 1056 are needed, so the capacity becomes 2048. A small starting
    // capacity can take several rounds.
    while (bufferCapacity < used + kLineSize) {
        if (!grow()) return false;
    }
    return true;
}

bool TextReport::appendLine(int formatted) {
    // snprintf returns the length the whole line would have had, so 300 means a truncated line,
    // and a negative value means formatting failed.
    if (formatted < 0) return false;
    size_t length = size_t(formatted);
    if (length >= kLineSize) {
        // Cut to 255 characters, keeping the line feed so the line stays a line.
        length = kLineSize - 1;
        lineBuffer[length - 1] = '\n';
    }
    std::memcpy(buffer.get() + used, lineBuffer.get(), length);
    used += length;
    buffer[used] = '\0';
    return true;
}

bool TextReport::addSection(const char* title) {
    if (!reserveLine()) return false;
    return appendLine(std::snprintf(lineBuffer.get(), kLineSize, "\n%s:\n", title));
}

bool TextReport::addUnsigned(const char* label, uint32_t value) {
    if (!reserveLine()) return false;
    return appendLine(std::snprintf(lineBuffer.get(), kLineSize, "\t%s: %u\n", label, unsigned(value)));
}

bool TextReport::addSigned(const char* label, int32_t value) {
    if (!reserveLine()) return false;
    return appendLine(std::snprintf(lineBuffer.get(), kLineSize, "\t%s: %d\n", label, int(value)));
}

bool TextReport::addText(const char* label, const char* text) {
    if (!reserveLine()) return false;
    return appendLine(std::snprintf(lineBuffer.get(), kLineSize, "\t%s: %s\n", label, text ? text : ""));
}

bool TextReport::addBytes(const char* label, const uint8_t* bytes, size_t count) {
    char text[kLineSize];
    size_t length = 0;
    size_t limit = count < kLineSize - 1 ? count : kLineSize - 1;
    // The length is tested before the byte is read, so nothing at or beyond count is touched; null
    // bytes give an empty text.
    while (bytes && length < limit && bytes[length] != 0) {
        text[length] = char(bytes[length]);
        ++length;
    }
    text[length] = '\0';
    return addText(label, text);
}

bool TextReport::addBool(const char* label, bool value) { return addText(label, value ? "true" : "false"); }
