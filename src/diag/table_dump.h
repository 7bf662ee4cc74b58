// Text dumps of the tables into a report: the Palm database header, then one
// block of labelled lines per record. Each returns the report's text, or none
// when the report has no buffer. The dumps fetch every record, so each table's
// current record changes.
#pragma once

#include "diag/text_report.h"
#include "pdb/tables.h"

// The header block alone ("Error: No database is open" for a closed table).
const char* dumpHeader(const PdbTable& table, TextReport& report);
const char* dumpTable(AccountsDB& table, TextReport& report);
const char* dumpTable(SplitsDB& table, TextReport& report);
const char* dumpTable(TransactionsDB& table, TextReport& report);
