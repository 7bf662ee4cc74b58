// Record texts on QIF lines, for the QIF files and the QIF book alike.
#pragma once

#include <string_view>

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

}  // namespace qif_text

}  // namespace exports
