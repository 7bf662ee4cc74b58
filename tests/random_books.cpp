/*
 * Builds the JSON description of a small, deliberately awkward account book from one random
 * engine. randomBook fills the accounts, transactions and splits arrays with records from the
 * helpers above it, then passes each database to damage, which may spoil records or ask for
 * truncation. All choices draw from the caller's engine, so adding, removing or reordering a draw
 * changes everything generated after it for a given seed.
 */
#include "random_books.h"

#include <cstdint>
#include <cstdio>
#include <string>

using nlohmann::json;

namespace random_books {

namespace {

// The result lies in 0 to bound - 1, so bound must not be zero.
unsigned below(std::mt19937& rng, unsigned bound) { return unsigned(rng() % bound); }

// longOnes: now and then longer than an OFX name or a libofx memo (account
// names never are: they make the file names).
std::string text(std::mt19937& rng, bool longOnes = true) {
    // Whole pieces are joined, so no multi-byte character is cut, while neighbours can still form
    // new sequences such as "\r" followed by "\n".
    static const char* const kPieces[] = {
        "Shop", "x", "9", " ", "  ", "&", "&amp;", "<", ">", "<NAME>", "\"", ",", ";", ":", "\t", "\n", "\r", "\r\n",
        "\x01", "\x7f", "\u0081", "\u008d", "\u009d", "\u00a0", "\u00e9", "\u00ff", "\u20ac", "\u201a", "\u2019",
        "\u0153", "\u0160", "=1+1"};
    std::string result;
    // The piece count, 0 to 5, is drawn once; a fresh index is drawn on each pass.
    for (unsigned i = below(rng, 6); i > 0; --i) result += kPieces[below(rng, sizeof kPieces / sizeof kPieces[0])];
    if (!longOnes) return result;
    if (below(rng, 12) == 0) result += std::string(20 + below(rng, 40), 'p');
    if (below(rng, 25) == 0) {
        // 300 euro signs take 900 bytes in UTF-8 but 300 in Windows-1252.
        for (unsigned i = 0; i < 300; ++i) result += "\u20ac";
    }
    return result;
}

std::string number(std::mt19937& rng) {
    switch (below(rng, 5)) {
        case 0: return std::to_string(below(rng, 100000));
        // Reading this as an integer would lose the leading zeros.
        case 1: return "0001234567890123";
        case 2: return std::string();
        default: return text(rng);
    }
}

json date(std::mt19937& rng) {
    switch (below(rng, 6)) {
        case 0: return 0;
        // Covers every 16-bit value, including impossible months such as 0 or 15.
        case 1: return int(below(rng, 65536));
        case 2: return "1904-01-01";
        case 3: return "2004-02-29";
        default: {
            char day[16];
            // Years run from 1990 to 2031, the last that seven bits counted from 1904 can hold.
            // Days stop at 28 so that every month has them.
            std::snprintf(day, sizeof day, "%04u-%02u-%02u", 1990 + below(rng, 42), 1 + below(rng, 12),
                          1 + below(rng, 28));
            return day;
        }
    }
}

int64_t amount(std::mt19937& rng) {
    switch (below(rng, 7)) {
        case 0: return INT32_MAX;
        case 1: return INT32_MIN;
        case 2: return 0;
        // The cast comes before the subtraction, so a draw of 0 gives -200000 instead of wrapping
        // as unsigned.
        default: return int64_t(below(rng, 400001)) - 200000;
    }
}

// Now and then a record that cannot be read, or a database cut short.
void damage(std::mt19937& rng, json* database, const char* shortRecord) {
    for (json& record : (*database)["records"]) {
        // The right side is built first, so the old uid is read before the record is replaced; the
        // other fields are dropped.
        if (below(rng, 12) == 0) record = {{"uid", record["uid"]}, {"raw", shortRecord}};
    }
    if (below(rng, 30) == 0) (*database)["damage"] = {{"truncate", 40}};
}

}  // namespace

json randomBook(std::mt19937& rng) {
    json accounts = {{"records", json::array()}};
    for (unsigned i = below(rng, 7); i > 0; --i) {
        // Two draws in three pick type 0 or 1, the rest pick from 0 to 7, so those two types make
        // up three quarters of accounts.
        const unsigned type = below(rng, 3) ? below(rng, 2) : below(rng, 8);
        accounts["records"].push_back({{"uid", 1 + below(rng, 6)}, {"type", type}, {"parentId", below(rng, 7)},
                                       {"name", text(rng, false)}, {"creditAccount", type == 1}});
    }
    json transactions = {{"records", json::array()}};
    for (unsigned i = below(rng, 8); i > 0; --i) {
        transactions["records"].push_back({{"uid", 1 + below(rng, 8)}, {"date", date(rng)},
                                           {"payee", text(rng)}, {"number", number(rng)}, {"note", text(rng)}});
    }
    json splits = {{"records", json::array()}};
    for (unsigned i = below(rng, 14); i > 0; --i) {
        // Transaction 9 and accounts 0 and 7 lie outside the uid ranges used above, so those links
        // dangle even when nothing is damaged.
        splits["records"].push_back({{"uid", 1 + below(rng, 30)}, {"transaction", 1 + below(rng, 9)},
                                     {"account", below(rng, 8)}, {"amount", amount(rng)}, {"line", below(rng, 4)},
                                     {"attributes", below(rng, 2)}});
    }
    damage(rng, &accounts, "00");
    damage(rng, &transactions, "000000");
    damage(rng, &splits, "00");
    return {{"accounts", accounts}, {"transactions", transactions}, {"splits", splits}};
}

}  // namespace random_books
