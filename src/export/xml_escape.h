// Writing record texts into XML documents.
#pragma once

#include <string_view>

#include "export/out_file.h"

namespace exports {

// Writes a text taken from a record as the character data of an XML document
// declared as windows-1252. "&", "<" and ">" become "&amp;", "&lt;" and
// "&gt;"; a control byte that XML 1.0 forbids (0x01-0x08, 0x0B, 0x0C,
// 0x0E-0x1F) becomes "?"; the five bytes that windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the character references "&#x81;",
// "&#x8D;", "&#x8F;", "&#x90;" and "&#x9D;". Every other byte is written raw.
void writeXmlText(OutFile& out, std::string_view text);

}  // namespace exports
