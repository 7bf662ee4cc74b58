// Writing Palm dates into output files.
#pragma once

#include "export/out_file.h"
#include "records/transaction.h"

namespace exports {

// Writes the YYYY-MM-DD (or "No Date Supplied") text of a Palm date.
inline void writePalmDate(OutFile& out, uint16_t date) {
    char text[records::kPalmDateTextMax];
    out.write(text, records::palmDateChars(date, text));
}

}  // namespace exports
