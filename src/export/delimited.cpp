/*
 * Writes a text between double quotes in runs: each run ends with an inner quote, which is then
 * written a second time.
 */
#include "export/delimited.h"

namespace exports {

void writeQuotedText(OutFile& out, std::string_view text) {
    out.put('"');
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            out.write(text.substr(start, i + 1 - start));
            out.put('"');
            start = i + 1;
        }
    }
    out.write(text.substr(start));
    out.put('"');
}

}  // namespace exports
