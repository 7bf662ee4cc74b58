// Bounds-checked read-only view over a run of bytes.
//
// Every offset and length taken from a file goes through slice(): it refuses
// any range that overflows or runs past the end, so nothing built on a view can
// read outside the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdb {

class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t* data, size_t size) : bytes(data), length(size) {}

    const uint8_t* data() const { return bytes; }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }

    // The sub-range [offset, offset + count), or false when it does not fit.
    bool slice(size_t offset, size_t count, ByteView* out) const {
        if (offset > length || count > length - offset) return false;
        *out = ByteView(bytes + offset, count);
        return true;
    }

    // The bytes from offset to the end (empty when offset is past the end).
    ByteView from(size_t offset) const {
        if (offset >= length) return ByteView(bytes + length, 0);
        return ByteView(bytes + offset, length - offset);
    }

    // Big-endian readers; each returns false (leaving *out alone) when the
    // field does not lie wholly inside the view.
    bool u8(size_t offset, uint8_t* out) const {
        ByteView field;
        if (!slice(offset, 1, &field)) return false;
        *out = field.bytes[0];
        return true;
    }
    bool be16(size_t offset, uint16_t* out) const {
        ByteView field;
        if (!slice(offset, 2, &field)) return false;
        *out = static_cast<uint16_t>((unsigned(field.bytes[0]) << 8) | unsigned(field.bytes[1]));
        return true;
    }
    bool be32(size_t offset, uint32_t* out) const {
        ByteView field;
        if (!slice(offset, 4, &field)) return false;
        *out = (uint32_t(field.bytes[0]) << 24) | (uint32_t(field.bytes[1]) << 16) |
               (uint32_t(field.bytes[2]) << 8) | uint32_t(field.bytes[3]);
        return true;
    }

private:
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

}  // namespace palmdb
