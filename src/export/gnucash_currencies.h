// The currencies GnuCash knows: the codes it finds in its currency
// namespace. A book in any other currency loads empty.
#pragma once

#include <string_view>

namespace exports {

// Whether GnuCash 4.13 knows code (upper case) as a currency: the ISO 4217
// codes it carries, old ones included, and the old aliases it reads as their
// successors (PLZ as PLN).
bool isGnucashCurrency(std::string_view code);

// The code GnuCash gives a currency it knows by code: the successor of an
// old alias (PLN for PLZ), the code itself otherwise. GnuCash names the
// accounts of its own after it (Imbalance-PLN).
std::string_view gnucashCurrencyMnemonic(std::string_view code);

}  // namespace exports
