#include "export/journal_syntax.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "export/byte_scan.h"
#include "export/utf8_text.h"

namespace exports {

namespace journal_syntax {

using journal_names::isControl;

namespace {

// For each use, the bytes besides the control bytes and those above 0x7F
// (written in their UTF-8 form) that it cannot copy as they are: DEL and the
// use's own.
struct UseBytes {
    char a, b, c;
};
constexpr UseBytes kUseBytes[4] = {
    {0x7F, 0x7F, 0x7F},  // kPlain
    {0x7F, ';', ';'},    // kLedgerPayee
    {0x7F, ')', ')'},    // kLedgerCode
    {0x7F, '"', '\\'},  // kBeancountString
};

// The bits of a word's bytes equal to the byte that pattern repeats: the
// high bit of each such byte, exactly (no borrow runs from one byte into the
// next), so that a word may be looked at from any byte on.
inline uint64_t equalBytes(uint64_t word, uint64_t pattern) {
    constexpr uint64_t kLows = ~byte_scan::kHighs;
    const uint64_t x = word ^ pattern;
    return ~(((x & kLows) + kLows) | x) & byte_scan::kHighs;
}

// The high bit of each byte of word that ends a run: a C0 control, 0x80 or
// above, or one of the use's own.
inline uint64_t runEndBytes(uint64_t word, const UseBytes& own) {
    // With its high bit set first, a byte minus 0x20 keeps that bit exactly
    // when its low seven bits are 0x20 or more.
    const uint64_t low = ~((word | byte_scan::kHighs) - byte_scan::kOnes * 0x20) | word;
    return (low & byte_scan::kHighs) | equalBytes(word, byte_scan::kOnes * uint8_t(own.a)) |
           equalBytes(word, byte_scan::kOnes * uint8_t(own.b)) | equalBytes(word, byte_scan::kOnes * uint8_t(own.c));
}

inline uint32_t load4(const char* at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

// byte_scan::nextRunEnd for the use, with texts shorter than its sixteen-byte
// block (most payees, notes and numbers) looked at a word at a time, the last
// word overlapping the one before it, rather than a byte at a time: 1.7M
// instructions fewer, 1.2% of -L on the benchmark's 65,535 set (1.4M of -B),
// and four to seven bytes as one word another 0.9M (1.3M of -B). The use
// known when compiled makes its bytes constants: 3.7M of -L, 0.8M of -B.
// Inlined in copyText, where the compiler would call it for every run:
// 1.7M of -L, 2.9M of -B.
template <TextUse kUse>
[[gnu::always_inline]] inline size_t nextRunEnd(const char* data, size_t size, size_t from) {
    constexpr UseBytes own = kUseBytes[size_t(kUse)];
    if (size >= 16) return byte_scan::nextRunEnd(data, size, from, own.a, own.b, own.c);
    if constexpr (std::endian::native == std::endian::little) {
        if (size >= 8) {
            size_t at = from;
            if (size - at >= 8) {
                if (const uint64_t hits = runEndBytes(byte_scan::load8(data + at), own)) {
                    return at + size_t(std::countr_zero(hits)) / 8;
                }
                at += 8;
            }
            if (at == size) return size;
            // The bytes of the last word before at are behind us: shifted out.
            const size_t last = size - 8;
            const uint64_t hits = runEndBytes(byte_scan::load8(data + last), own) >> (8 * (at - last));
            return hits ? at + size_t(std::countr_zero(hits)) / 8 : size;
        }
        const size_t left = size - from;
        if (left >= 4) {
            // Four to seven bytes in one word from two that overlap; the
            // bytes past the text are zero, and masked out.
            const uint64_t word = uint64_t(load4(data + from)) | uint64_t(load4(data + size - 4)) << (8 * (left - 4));
            const uint64_t hits = runEndBytes(word, own) & (~uint64_t(0) >> (8 * (8 - left)));
            return hits ? from + size_t(std::countr_zero(hits)) / 8 : size;
        }
    }
    for (size_t at = from; at < size; ++at) {
        const char x = data[at];
        const unsigned char byte = static_cast<unsigned char>(x);
        if (byte < 0x20 || byte >= 0x80 || x == own.a || x == own.b || x == own.c) return at;
    }
    return size;
}

// Runs of bytes that need no change are copied at once, found sixteen bytes
// at a time (byte_scan::nextRunEnd): a byte at a time through a table it
// was 30M instructions of the journal on the benchmark's 65,535 set.
template <TextUse kUse>
void copyText(OutFile& out, std::string_view text) {
    const char* const data = text.data();
    const size_t size = text.size();
    size_t run = 0;
    for (size_t i = nextRunEnd<kUse>(data, size, 0); i < size; i = nextRunEnd<kUse>(data, size, i + 1)) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        out.write(text.substr(run, i - run));
        run = i + 1;
        if (isControl(byte)) {
            if (kUse == TextUse::kBeancountString && byte == '\r' && i + 1 < size && text[i + 1] == '\n') {
                ++i;
                run = i + 1;
            }
            out.put(' ');
        } else if (byte >= 0x80) {
            const utf8_text::Utf8Form& form = utf8_text::kForms[byte];
            out.write(form.bytes, form.size);
        } else if (kUse == TextUse::kLedgerPayee) {
            out.put(',');
        } else if (kUse == TextUse::kLedgerCode) {
            out.put(']');
        } else {
            out.put('\\');
            out.put(char(byte));
        }
    }
    out.write(text.substr(run));
}

}  // namespace

void writeText(OutFile& out, std::string_view text, TextUse use) {
    switch (use) {
        case TextUse::kPlain: return copyText<TextUse::kPlain>(out, text);
        case TextUse::kLedgerPayee: return copyText<TextUse::kLedgerPayee>(out, text);
        case TextUse::kLedgerCode: return copyText<TextUse::kLedgerCode>(out, text);
        case TextUse::kBeancountString: return copyText<TextUse::kBeancountString>(out, text);
    }
}

size_t firstRunEnd(std::string_view text, TextUse use) {
    const char* const data = text.data();
    const size_t size = text.size();
    switch (use) {
        case TextUse::kPlain: return nextRunEnd<TextUse::kPlain>(data, size, 0);
        case TextUse::kLedgerPayee: return nextRunEnd<TextUse::kLedgerPayee>(data, size, 0);
        case TextUse::kLedgerCode: return nextRunEnd<TextUse::kLedgerCode>(data, size, 0);
        case TextUse::kBeancountString: return nextRunEnd<TextUse::kBeancountString>(data, size, 0);
    }
    return size;
}

void writePath(OutFile& out, std::string_view path) {
    size_t i = 0;
    while (i < path.size()) {
        if (const size_t length = utf8_text::sequenceLength(path, i)) {
            out.write(path.substr(i, length));
            i += length;
        } else {
            writeText(out, path.substr(i, 1), TextUse::kPlain);
            ++i;
        }
    }
}

size_t columns(std::string_view text) {
    size_t count = 0;
    // UTF-8 continuation bytes look like 10xxxxxx and are not counted: the euro sign, E2 82 AC,
    // adds 1.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Written straight to the file rather than made as a string of its own
// first: 2.0M instructions fewer, 1.7% of -L on the benchmark's 65,535 set
// (-B alike).
void writeRepeatRule(OutFile& out, const records::TransactionFields& fields) {
    if (!fields.repeat) {
        out.write("no repeat block");
        return;
    }
    const records::RepeatInfo& repeat = *fields.repeat;
    const std::string_view word = records::RepeatInfo::intervalWord(repeat.interval);
    out.write(word);
    auto add = [&out](std::string_view label, long value) {
        out.write(label);
        out.writeSigned(value);
    };
    if (word == "Unknown") add(" ", long(repeat.interval));
    add(", frequency ", repeat.frequency);
    add(", repeat on ", repeat.repeatOn);
    add(", repeats ", repeat.numRepeats);
    if (repeat.endDate == 0) {
        out.write(", no end date");
    } else {
        out.write(", end date ");
        char date[records::kPalmDateTextMax];
        out.write(date, records::palmDateChars(repeat.endDate, date));
    }
    if (repeat.endByDate) out.write(", end by date");
    if (repeat.toBeCleared) out.write(", to be cleared");
}

}  // namespace journal_syntax

}  // namespace exports
