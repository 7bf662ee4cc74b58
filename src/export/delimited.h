// Writing record texts into delimited (CSV/TSV) files.
#pragma once

#include <string_view>

#include "export/out_file.h"

// True when text must be quoted in a file delimited by delimiter: it holds
// the delimiter, a double quote, CR or LF. With a double quote as the
// delimiter nothing is ever quoted.
bool needsQuoting(std::string_view text, char delimiter);

// Writes a text taken from a record. A text that needs quoting is written the
// RFC 4180 way: a double quote before and after, each inner one doubled.
// Every other text is written exactly as it is.
void writeDelimitedText(OutFile& out, std::string_view text, char delimiter);
