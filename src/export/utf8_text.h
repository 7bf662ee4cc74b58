// Palm texts in UTF-8: the handheld stores text in Windows-1252, and every
// byte of it has one Unicode character.
//
// The table is the Windows-1252 index of the WHATWG Encoding Standard, with
// its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) taken as the C1
// control characters of the same number, so that no byte is lost.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace exports {

namespace utf8_text {

// The Unicode code point of a Windows-1252 byte.
constexpr char32_t codePoint(unsigned char byte) {
    constexpr char32_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80-0x87
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88-0x8F
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90-0x97
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98-0x9F
    };
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char32_t(byte);
}

// The UTF-8 form of one byte: size bytes (1 to 3) of bytes.
struct Utf8Form {
    uint8_t size;
    char bytes[3];
};

constexpr Utf8Form utf8Form(unsigned char byte) {
    const char32_t c = codePoint(byte);
    if (c < 0x80) return {1, {char(c), 0, 0}};
    if (c < 0x800) return {2, {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0}};
    return {3, {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))}};
}

// The UTF-8 form of every byte, shared by every writer.
inline constexpr std::array<Utf8Form, 256> kForms = [] {
    std::array<Utf8Form, 256> forms{};
    for (unsigned byte = 0; byte < 256; ++byte) forms[byte] = utf8Form(static_cast<unsigned char>(byte));
    return forms;
}();

// A UTF-8 text is at most three times as long as its Palm bytes.
constexpr size_t kMaxGrowth = 3;

// Appends the UTF-8 form of the Palm bytes text to out.
inline void appendUtf8(std::string& out, std::string_view text) {
    for (const char c : text) {
        const Utf8Form& form = kForms[static_cast<unsigned char>(c)];
        out.append(form.bytes, form.size);
    }
}

inline std::string toUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendUtf8(out, text);
    return out;
}

// The length (2 to 4) of the well-formed UTF-8 sequence of a character
// beyond ASCII that starts text[at], or 0 when none does (an ASCII byte, or a
// byte that is not UTF-8 there: a stray continuation, a cut sequence, an
// overlong form, a surrogate or a code point past U+10FFFF). File paths of
// the command line are often UTF-8; the outputs that must be UTF-8 keep such
// sequences and take every other byte as Windows-1252.
inline size_t sequenceLength(std::string_view text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    }
    const unsigned char second = static_cast<unsigned char>(text[at + 1]);
    if (length == 3 && ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))) return 0;
    if (length == 4 && ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))) return 0;
    return length;
}

}  // namespace utf8_text

}  // namespace exports
