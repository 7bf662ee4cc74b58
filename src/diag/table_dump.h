// Text dumps of the tables into a report: the Palm database header, then one
// block of labelled lines per record. Each returns the report's text, or none
// when the report has no buffer. The dumps fetch every record, so each table's
// current record changes.
#pragma once

#include "diag/text_report.h"
#include "records/tables.h"

namespace diag {

// The header block alone ("Error: No database is open" for a closed table).
const char* dumpHeader(const records::PdbTable& table, TextReport& report);
const char* dumpTable(records::AccountsDB& table, TextReport& report);
const char* dumpTable(records::SplitsDB& table, TextReport& report);
const char* dumpTable(records::TransactionsDB& table, TextReport& report);

}  // namespace diag
