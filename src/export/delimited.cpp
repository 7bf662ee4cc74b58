#include "export/delimited.h"

bool needsQuoting(std::string_view text, char delimiter) {
    if (delimiter == '"') return false;
    for (char c : text) {
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

void writeDelimitedText(OutFile& out, std::string_view text, char delimiter) {
    if (!needsQuoting(text, delimiter)) {
        out.write(text);
        return;
    }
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
