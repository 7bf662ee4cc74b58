// Writing Palm dates into output files.
#pragma once

#include "export/out_file.h"
#include "pdb/transaction.h"

// Writes the YYYY-MM-DD (or "No Date Supplied") text of a Palm date.
inline void writePalmDate(OutFile& out, uint16_t date) {
    char text[kPalmDateTextMax];
    out.write(text, palmDateChars(date, text));
}
