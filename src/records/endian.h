// Big-endian field readers shared by every record decoder.
//
// Each takes a pointer to the field's bytes as they lie in the record and
// returns the field's value. The bytes are assembled into unsigned temporaries
// before shifting, so no value is ever shifted into a sign bit. Callers check
// that the field lies inside the record before calling.
#pragma once

#include <cstdint>

namespace records {

inline uint8_t swap8(const uint8_t* field) { return field[0]; }

inline uint16_t swap16(const uint8_t* field) {
    return static_cast<uint16_t>((unsigned(field[0]) << 8) | unsigned(field[1]));
}

inline int16_t swapSigned16(const uint8_t* field) { return static_cast<int16_t>(swap16(field)); }

inline uint32_t swap32(const uint8_t* field) {
    return (uint32_t(field[0]) << 24) | (uint32_t(field[1]) << 16) | (uint32_t(field[2]) << 8) |
           uint32_t(field[3]);
}

inline int32_t swapSigned32(const uint8_t* field) { return static_cast<int32_t>(swap32(field)); }

}  // namespace records
