// The pieces of the GnuCash XML document (file format version 2) that the
// transactions export writes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "export/out_file.h"
#include "records/account.h"
#include "records/split.h"
#include "records/transaction.h"

// The XML declaration (windows-1252, or utf-8 when the file's texts are
// converted to UTF-8), the root start tag with its namespace declarations,
// the definition of the currency (an ISO 4217 code) and the account count
// line.
void writeGnucashHead(OutFile& out, uint32_t accountCount, bool utf8Texts, std::string_view currency);
// One account element in currency; act:parent only when withParent is set.
void writeGnucashAccount(OutFile& out, const records::Account& account, bool withParent, std::string_view currency);
void writeGnucashTransactionCount(OutFile& out, uint32_t transactionCount);
// One transaction element with its splits in the order given. The caller
// leaves out a transaction without splits, so that the book never holds one.
void writeGnucashTransaction(OutFile& out, const records::TransactionFields& transaction,
                             std::span<const records::Split> splits, std::string_view currency);
void writeGnucashTrailer(OutFile& out);
