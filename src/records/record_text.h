// Reading the NUL-terminated texts of a record without leaving the record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "palmdb/byte_view.h"

namespace records {

// Reads the text that starts at *offset inside record into *text and moves
// *offset past its NUL. A text without its NUL ends at the record's end; a
// text that starts at or past the end is empty. The text is assigned in place,
// so a record decoded again and again reuses the string's storage.
inline void takeRecordText(palmdb::ByteView record, size_t* offset, std::string* text);

// The same text, viewed in place in the record's bytes.
inline std::string_view viewRecordText(palmdb::ByteView record, size_t* offset) {
    palmdb::ByteView rest = record.from(*offset);
    const void* nul = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
    size_t length = nul ? size_t(static_cast<const uint8_t*>(nul) - rest.data()) : rest.size();
    *offset += length + 1;
    return std::string_view(reinterpret_cast<const char*>(rest.data()), length);
}

inline void takeRecordText(palmdb::ByteView record, size_t* offset, std::string* text) {
    text->assign(viewRecordText(record, offset));
}

}  // namespace records
