#include "export/xml_escape.h"

#include <array>
#include <cstdint>

namespace exports {

// What replaces a byte, or none when the byte is written as it is.
static constexpr const char* replacementFor(uint8_t byte) {
    switch (byte) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case 0x81: return "&#x81;";
    case 0x8D: return "&#x8D;";
    case 0x8F: return "&#x8F;";
    case 0x90: return "&#x90;";
    case 0x9D: return "&#x9D;";
    default: break;
    }
    // TAB, LF and CR are the only control bytes XML allows.
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return "?";
    return nullptr;
}

// Whether a byte has a replacement: one load per byte of a text, where the
// tests of replacementFor took a fifth of a GnuCash book's instructions.
static constexpr std::array<bool, 256> kReplaced = [] {
    std::array<bool, 256> replaced{};
    for (int byte = 0; byte < 256; ++byte) replaced[size_t(byte)] = replacementFor(uint8_t(byte)) != nullptr;
    return replaced;
}();

void writeXmlText(OutFile& out, std::string_view text) {
    // Runs of plain bytes go out in one piece.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!kReplaced[static_cast<uint8_t>(text[i])]) continue;
        const char* replacement = replacementFor(static_cast<uint8_t>(text[i]));
        out.write(text.substr(start, i - start));
        out.write(replacement);
        start = i + 1;
    }
    out.write(text.substr(start));
}

}  // namespace exports
