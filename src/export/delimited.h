// Writing record texts into delimited (CSV/TSV) files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "export/out_file.h"

namespace delimited_detail {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Nonzero exactly when one of the eight bytes of word is zero.
inline uint64_t anyZeroByte(uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Nonzero exactly when one of the eight bytes of word is the delimiter (in
// all eight bytes of delimiters), a double quote, CR or LF.
inline uint64_t anySpecialByte(uint64_t word, uint64_t delimiters) {
    return anyZeroByte(word ^ delimiters) | anyZeroByte(word ^ (kOnes * '"')) |
           anyZeroByte(word ^ (kOnes * '\r')) | anyZeroByte(word ^ (kOnes * '\n'));
}

inline uint64_t load8(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

}  // namespace delimited_detail

// True when text must be quoted in a file delimited by delimiter: it holds
// the delimiter, a double quote, CR or LF. With a double quote as the
// delimiter nothing is ever quoted.
inline bool needsQuoting(std::string_view text, char delimiter) {
    using namespace delimited_detail;
    if (delimiter == '"') return false;
    const char* at = text.data();
    const size_t size = text.size();
    if (size >= 8) {
        // Eight bytes at a time; the last word may overlap the one before.
        const uint64_t delimiters = kOnes * uint8_t(delimiter);
        for (size_t i = 0; i + 8 < size; i += 8) {
            if (anySpecialByte(load8(at + i), delimiters)) return true;
        }
        return anySpecialByte(load8(at + size - 8), delimiters) != 0;
    }
    for (size_t i = 0; i < size; ++i) {
        const char c = at[i];
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

// Writes text between double quotes, each inner one doubled.
void writeQuotedText(OutFile& out, std::string_view text);

// Writes a text taken from a record. A text that needs quoting is written the
// RFC 4180 way: a double quote before and after, each inner one doubled.
// Every other text is written exactly as it is.
inline void writeDelimitedText(OutFile& out, std::string_view text, char delimiter) {
    if (needsQuoting(text, delimiter)) {
        writeQuotedText(out, text);
    } else {
        out.write(text);
    }
}
