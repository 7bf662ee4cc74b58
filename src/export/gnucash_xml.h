// The pieces of the GnuCash XML document (file format version 2) that the
// transactions export writes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "export/out_file.h"
#include "export/transaction_groups.h"
#include "records/account.h"
#include "records/split.h"
#include "records/transaction.h"

namespace exports {

// The XML declaration (windows-1252, or utf-8 when the file's texts are
// converted to UTF-8), the root start tag with its namespace declarations,
// the definition of the currency (an ISO 4217 code) and the account count
// line.
void writeGnucashHead(OutFile& out, uint32_t accountCount, bool utf8Texts, std::string_view currency);
// One account element in currency; act:parent only when withParent is set.
// An account without a name is named "Account UID".
void writeGnucashAccount(OutFile& out, const records::Account& account, bool withParent, std::string_view currency);
// The accounts of the book's own, at the top level and of type BANK, as
// GnuCash makes them itself: "Missing account UID" for the splits that name
// the unique ID UID of no account in the book, and "Imbalance-CODE" (CODE
// the currency as GnuCash names it, PLN for PLZ) for the splits that balance
// transactions.
void writeGnucashMissingAccount(OutFile& out, uint32_t uid, std::string_view currency);
void writeGnucashImbalanceAccount(OutFile& out, std::string_view currency);
void writeGnucashTransactionCount(OutFile& out, uint32_t transactionCount);

// The unique IDs of the accounts written from account records, asked once
// per split (a bit per unique ID: Palm unique IDs have 24 bits).
class GnucashAccountIds {
public:
    explicit GnucashAccountIds(std::span<const uint32_t> uids);
    bool contains(uint32_t uid) const { return uid < present.size() && present[uid]; }

private:
    std::vector<bool> present;
};

// One transaction element with the splits of group in their order; the
// splits of a missing transaction with an identifier of their own. A split
// whose account unique ID is not in accounts goes to the missing account of
// that ID. When the splits do not add up to zero, one more split on the
// imbalance account balances them; *balancingSplits counts these splits
// (each has its number in the book). The caller leaves out a group without
// splits, so that the book never holds an empty transaction.
void writeGnucashTransaction(OutFile& out, const TransactionGroup& group, const GnucashAccountIds& accounts,
                             uint32_t* balancingSplits, std::string_view currency);
void writeGnucashTrailer(OutFile& out);

}  // namespace exports
