// Record texts on QIF lines, for the QIF files and the QIF book alike.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "export/byte_scan.h"
#include "export/journal_names.h"
#include "export/out_file.h"

namespace exports {

namespace qif_text {

// Writes text with every byte replaced(byte) picks as a space: a QIF field
// ends with its line, so a text holds no line break. Runs between them are
// copied at once.
template <typename Replaced>
void writeSpaced(OutFile& out, std::string_view text, Replaced replaced) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!replaced(static_cast<unsigned char>(text[i]))) continue;
        out.write(text.substr(run, i - run));
        out.put(' ');
        run = i + 1;
    }
    out.write(text.substr(run));
}

// A record text on one QIF line: every control byte (a line break too), DEL
// and the five bytes Windows-1252 leaves unassigned become spaces, which
// importers would otherwise show as control characters or refuse. Nearly no
// text has one, and finding that out sixteen bytes at a time is most of the
// cost of writing a text.
inline void writeText(OutFile& out, std::string_view text) {
    if (!byte_scan::containsControl(text)) {
        out.write(text);
        return;
    }
    writeSpaced(out, text, journal_names::isControl);
}

// True when bytes hold a byte writeText replaces other than the zero byte.
// A transaction record's texts lie one after another, each ended by a zero
// byte: one look at all of them, where the record was just decoded, tells
// the writing whether it can copy them as they are. Sixteen bytes at a time,
// the last block overlapping the one before it.
inline bool containsControlBesideZeros(std::string_view bytes) {
    const char* at = bytes.data();
    const size_t size = bytes.size();
#if defined(__SSE2__)
    if (size >= 16) {
        // A byte from 0x01 to 0x1F is at most 0x1E once one less; a zero
        // byte becomes 0xFF.
        const __m128i one = _mm_set1_epi8(1), lowEnd = _mm_set1_epi8(0x1E), del = _mm_set1_epi8(0x7F);
        const __m128i u81 = _mm_set1_epi8(char(0x81)), u8d = _mm_set1_epi8(char(0x8D));
        const __m128i u8f = _mm_set1_epi8(char(0x8F)), u90 = _mm_set1_epi8(char(0x90));
        const __m128i u9d = _mm_set1_epi8(char(0x9D));
        auto hit = [&](const char* p) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i any = _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(block, one), lowEnd), lowEnd);
            any = _mm_or_si128(any, _mm_cmpeq_epi8(block, del));
            any = _mm_or_si128(any, _mm_or_si128(_mm_cmpeq_epi8(block, u81), _mm_cmpeq_epi8(block, u8d)));
            any = _mm_or_si128(any, _mm_or_si128(_mm_cmpeq_epi8(block, u8f), _mm_cmpeq_epi8(block, u90)));
            any = _mm_or_si128(any, _mm_cmpeq_epi8(block, u9d));
            return _mm_movemask_epi8(any) != 0;
        };
        for (size_t i = 0; i + 16 < size; i += 16) {
            if (hit(at + i)) return true;
        }
        return hit(at + size - 16);
    }
#endif
    for (size_t i = 0; i < size; ++i) {
        const unsigned char byte = static_cast<unsigned char>(at[i]);
        if (byte != 0 && byte_scan::kControlBytes[byte]) return true;
    }
    return false;
}

inline void writeTextLine(OutFile& out, char code, std::string_view text) {
    out.put(code);
    writeText(out, text);
    out.put('\n');
}

}  // namespace qif_text

}  // namespace exports
