// Writing record texts into delimited (CSV/TSV) files.
#pragma once

#include <string_view>

#include "export/byte_scan.h"
#include "export/out_file.h"

namespace exports {

// True when text must be quoted in a file delimited by delimiter: it holds
// the delimiter, a double quote, CR or LF. With a double quote as the
// delimiter nothing is ever quoted.
inline bool needsQuoting(std::string_view text, char delimiter) {
    return delimiter != '"' && byte_scan::containsAnyOf(text, delimiter, '"', '\r', '\n');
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

// The quoting decision for one text at a time, kept for the text asked
// about last: the splits of one transaction follow one another in the
// listings and show the same texts. A text viewed in the file image at the
// same place with the same size is the same bytes, so the decision holds.
// One memo serves one delimiter.
class QuotingMemo {
public:
    bool needsQuoting(std::string_view text, char delimiter) {
        if (text.data() != last.data() || text.size() != last.size()) {
            last = text;
            quoted = exports::needsQuoting(text, delimiter);
        }
        return quoted;
    }

private:
    std::string_view last;
    bool quoted = false;
};

// Writes text as writeDelimitedText does, quoted when quoted.
inline void writeDelimitedText(OutFile& out, std::string_view text, bool quoted) {
    if (quoted) {
        writeQuotedText(out, text);
    } else {
        out.write(text);
    }
}

}  // namespace exports
