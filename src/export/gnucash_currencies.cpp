/*
 * Answers two questions about a currency code from fixed tables: whether it is in the list of
 * known codes, and which mnemonic stands for it. The two functions are independent: the mnemonic
 * lookup does not check that the code is known, so a caller that cares has to ask
 * isGnucashCurrency as well.
 */
#include "export/gnucash_currencies.h"

#include <algorithm>
#include <iterator>

namespace exports {

namespace {

// Every code GnuCash 4.13 finds in its CURRENCY namespace, sorted.
constexpr std::string_view kCodes[] = {
    "ADF", "ADP", "AED", "AFA", "AFN", "ALL", "AMD", "ANG", "AOA", "AON", "AOR", "ARA", "ARS", "ATS", "AUD",
    "AWG", "AZM", "AZN", "BAD", "BAM", "BBD", "BDT", "BEF", "BGL", "BGN", "BHD", "BIF", "BMD", "BND", "BOB",
    "BOV", "BRE", "BRL", "BRR", "BSD", "BTN", "BWP", "BYB", "BYN", "BYR", "BZD", "CAD", "CDF", "CHE", "CHF",
    "CHW", "CLF", "CLP", "CNY", "COP", "COU", "CRC", "CUC", "CUP", "CVE", "CYP", "CZK", "DEM", "DJF", "DKK",
    "DOP", "DZD", "ECS", "EEK", "EGP", "ERN", "ESP", "ETB", "EUR", "FIM", "FJD", "FKP", "FRF", "GBP", "GEL",
    "GHC", "GHS", "GIP", "GMD", "GNF", "GRD", "GTQ", "GWP", "GYD", "HKD", "HNL", "HRK", "HTG", "HUF", "IDR",
    "IEP", "ILS", "INR", "IQD", "IRR", "ISK", "ITL", "JMD", "JOD", "JPY", "KES", "KGS", "KHR", "KMF", "KPW",
    "KRW", "KWD", "KYD", "KZT", "LAK", "LBP", "LKR", "LRD", "LSL", "LTL", "LUF", "LVL", "LYD", "MAD", "MDL",
    "MGA", "MGF", "MKD", "MLF", "MMK", "MNT", "MOP", "MRO", "MRU", "MTL", "MUR", "MVR", "MWK", "MXN", "MXP",
    "MXV", "MYR", "MZM", "MZN", "NAD", "NGN", "NIC", "NIO", "NIS", "NLG", "NOK", "NPR", "NZD", "OMR", "PAB",
    "PEN", "PGK", "PHP", "PKR", "PLN", "PLZ", "PTE", "PYG", "QAR", "ROL", "RON", "RSD", "RUB", "RUR", "RWF",
    "SAR", "SBD", "SCR", "SDD", "SDG", "SDP", "SEK", "SGD", "SHP", "SIT", "SKK", "SLL", "SOS", "SRD", "SRG",
    "STD", "SVC", "SYP", "SZL", "THB", "TJR", "TJS", "TMM", "TMT", "TND", "TOP", "TRL", "TRY", "TTD", "TWD",
    "TZS", "UAG", "UAH", "UGX", "USD", "USN", "USS", "UYI", "UYU", "UZS", "VEB", "VED", "VEF", "VES", "VND",
    "VUV", "WST", "XAF", "XAG", "XAU", "XCD", "XDR", "XFO", "XFU", "XOF", "XPD", "XPF", "XPT", "XSU", "XTS",
    "XXX", "YER", "YUM", "ZAR", "ZMK", "ZMW", "ZWD", "ZWL",
};
// The binary search below would miss codes in an unsorted list, so a code added out of order stops
// the build.
static_assert(std::is_sorted(std::begin(kCodes), std::end(kCodes)));

// The old aliases among them, and what GnuCash reads them as.
struct Alias {
    std::string_view code, mnemonic;
};
// No mnemonic here is itself an alias, so a single lookup is enough. Both sides of each pair also
// appear in kCodes.
constexpr Alias kAliases[] = {{"MXP", "MXN"}, {"NIS", "ILS"}, {"PLZ", "PLN"},
                              {"RUR", "RUB"}, {"TRL", "TRY"}, {"UAG", "UAH"}};

}  // namespace

// The match is exact and case-sensitive: "EUR" is found, "eur" is not.
bool isGnucashCurrency(std::string_view code) { return std::binary_search(std::begin(kCodes), std::end(kCodes), code); }

// "RUR" gives "RUB", while "EUR" comes back unchanged, as does an unknown code. An unchanged
// result views the caller's own characters, so it is valid only as long as they are.
std::string_view gnucashCurrencyMnemonic(std::string_view code) {
    for (const Alias& alias : kAliases) {
        if (alias.code == code) return alias.mnemonic;
    }
    return code;
}

}  // namespace exports
