// Fixture builder: JSON description -> Palm record database bytes.
// The format of the description is documented in pdb_builder.h.
#include "pdb_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>

namespace tvbuild {

using nlohmann::json;
using Bytes = std::vector<unsigned char>;

namespace {

// The header is a 32-byte name, two 16-bit fields, nine 32-bit fields and a 16-bit record count:
// 32 + 4 + 36 + 2 = 78. The writes in buildDatabaseOrThrow must add up to this, because every
// stored offset is computed from it.
constexpr std::size_t kHeaderSize = 78;
// An entry in the record list is a 32-bit file offset, one attribute byte and a 24-bit unique ID.
constexpr std::size_t kEntrySize = 8;
// The header stores the record count in 16 bits, so a larger count could not be written.
constexpr std::size_t kMaxRecords = 65535;
constexpr std::uint32_t kDefaultDate = 3187296000u;  // 2004-12-31 00:00, 1904 epoch

// Thrown inside this file only; every public entry point turns it into a
// false result with the message. It keeps the many field checks short.
struct BuildError {
    std::string message;
};

// Being noreturn lets callers use fail() as the last branch of an if chain that sets a variable.
// In intIn and hexBytes the value is assigned on each path that goes on.
[[noreturn]] void fail(const std::string& message) { throw BuildError{message}; }

// ---- byte output -----------------------------------------------------------

void put8(Bytes& b, std::uint32_t v) { b.push_back(static_cast<unsigned char>(v & 0xFF)); }
// Multi-byte values go out high byte first, so 0x1234 becomes 12 34. put8 masks its argument, so
// bits above the written width are dropped and callers need not mask.
void put16(Bytes& b, std::uint32_t v) {
    put8(b, v >> 8);
    put8(b, v);
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v);
}
// Overwrites four bytes that already exist and does not grow the buffer, so at + 3 must lie inside
// it. applyDamage therefore patches entries before it truncates.
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<unsigned char>(v >> 24);
    b[at + 1] = static_cast<unsigned char>(v >> 16);
    b[at + 2] = static_cast<unsigned char>(v >> 8);
    b[at + 3] = static_cast<unsigned char>(v);
}
void set16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

// ---- JSON field readers ----------------------------------------------------

// Rejects keys the format does not know; keys starting with '_' are comments.
void checkKeys(const json& obj, std::initializer_list<const char*> known, const std::string& where) {
    // The value under a key is not looked at here; each reader checks the type when it fetches the
    // field. Because unknown keys fail, a new field must be added both to the caller's list and to
    // the code that reads it.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const std::string& key = it.key();
        if (!key.empty() && key[0] == '_') continue;
        bool ok = false;
        for (const char* k : known) ok = ok || key == k;
        if (!ok) fail(where + ": unknown key \"" + key + "\"");
    }
}

// Returns a pointer into obj, valid only while obj lives unchanged, or nullptr when the key is
// absent. A key whose value is JSON null counts as present, so the readers reject it as a wrong
// type and do not apply their default.
const json* find(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Shared range check for the integer fields; both bounds are inclusive. Floating-point values such
// as 1.0 are refused, since only JSON integers pass the two type tests.
std::int64_t intIn(const json& v, std::int64_t lo, std::int64_t hi, const std::string& what) {
    std::int64_t n;
    if (v.is_number_unsigned()) {
        // An unsigned JSON number can exceed the signed 64-bit range. It is tested before the
        // cast, because 18446744073709551615 would otherwise turn into -1 and could pass a range
        // that allows negatives.
        std::uint64_t u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(what + ": number out of range");
        n = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else {
        fail(what + ": expected an integer");
    }
    if (n < lo || n > hi)
        fail(what + ": " + std::to_string(n) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return n;
}

// Reads an unsigned field of the given width, or returns dflt when the key is absent; the default
// itself is not range checked. For bits = 8 the upper limit is (1 << 8) - 1 = 255. The shift is
// done in 64 bits so that a width of 32 works too.
std::uint32_t getU(const json& obj, const char* key, int bits, std::uint32_t dflt, const std::string& where) {
    const json* v = find(obj, key);
    if (!v) return dflt;
    std::int64_t hi = (std::int64_t{1} << bits) - 1;
    return static_cast<std::uint32_t>(intIn(*v, 0, hi, where + "." + key));
}

// Returns the two's-complement bit pattern of a signed field.
std::uint32_t getS(const json& obj, const char* key, int bits, const std::string& where) {
    const json* v = find(obj, key);
    if (!v) return 0;
    // For 16 bits lim is 32768, which gives the accepted range -32768..32767.
    std::int64_t lim = std::int64_t{1} << (bits - 1);
    std::int64_t n = intIn(*v, -lim, lim - 1, where + "." + key);
    // Going through uint64_t makes the wrap of negative numbers well defined, and the mask keeps
    // just the field's own bits. An amount of -1250 in 32 bits becomes 0xFFFFFB1E, and -1 in 16
    // bits becomes 0xFFFF.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) & ((std::uint64_t{1} << bits) - 1));
}

// An absent key means false. Numbers are not taken as booleans, so 0 or 1 is an error.
bool getBool(const json& obj, const char* key, const std::string& where) {
    const json* v = find(obj, key);
    if (!v) return false;
    if (!v->is_boolean()) fail(where + "." + key + ": expected true or false");
    return v->get<bool>();
}

// Turns pairs of hex digits into bytes. Separators may stand between bytes but not inside one: "0A
// ff" gives two bytes, while "A B" fails. An empty string gives no bytes, which is a valid result.
Bytes hexBytes(const json& v, const std::string& what) {
    if (!v.is_string()) fail(what + ": expected a hex string");
    const std::string& s = v.get_ref<const std::string&>();
    Bytes out;
    // Holds the first digit of a pair until the second arrives; -1 means that no digit is pending.
    int high = -1;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == ':' || c == '-') {
            if (high >= 0) fail(what + ": odd hex digit before a separator");
            continue;
        }
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else fail(what + ": bad hex character '" + std::string(1, c) + "'");
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<unsigned char>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0) fail(what + ": odd number of hex digits");
    return out;
}

// The windows-1252 characters in 0x80..0x9F, indexed by byte - 0x80; 0 = unused.
constexpr std::uint32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// JSON strings hold UTF-8; the records hold single-byte Latin-1/cp1252 text.
Bytes encodeText(const std::string& utf8, const std::string& what) {
    // Decodes one UTF-8 sequence per turn and emits exactly one byte for it. For é the bytes C3 A9
    // give (0x03 << 6) | 0x29 = 0xE9, which is written as it is. For the euro sign E2 82 AC gives
    // 0x20AC, found at index 0 of the table and written as 0x80.
    Bytes out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        int extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else fail(what + ": invalid UTF-8");
        // The last continuation byte sits at i + extra, so this check must come before the loop
        // that reads those bytes. It rejects a string that ends in the middle of a character.
        if (i + extra >= utf8.size()) fail(what + ": invalid UTF-8");
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80) fail(what + ": invalid UTF-8");
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += extra + 1;
        // Text fields end at the first zero byte, so an embedded one would move the start of each
        // field after it.
        if (cp == 0) fail(what + ": text contains U+0000 (use \"raw\" for embedded NUL bytes)");
        if (cp <= 0xFF) {
            out.push_back(static_cast<unsigned char>(cp));
            continue;
        }
        // Only code points above 0xFF get here, so the zero entries for unused slots in the table
        // can't match by accident.
        int byte = -1;
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == cp) byte = 0x80 + k;
        if (byte < 0) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
            fail(what + ": character " + buf + " has no single-byte form");
        }
        out.push_back(static_cast<unsigned char>(byte));
    }
    return out;
}

// An absent key gives empty text, which putText then writes as a lone terminator.
Bytes getText(const json& obj, const char* key, const std::string& where) {
    const json* v = find(obj, key);
    if (!v) return {};
    if (!v->is_string()) fail(where + "." + key + ": expected a string");
    return encodeText(v->get_ref<const std::string&>(), where + "." + key);
}

// Appends the text and its zero terminator. The fields carry no length, so the terminator is what
// separates one from the next and must be written for empty text as well.
void putText(Bytes& b, const Bytes& text) {
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A Palm date: "YYYY-MM-DD" (a real calendar day, 1904..2031) or a raw 16-bit number.
std::uint32_t getDate(const json& obj, const char* key, const std::string& where) {
    // An absent date is stored as 0. The numeric form is checked only against 16 bits, not against
    // the calendar, so a fixture can hold a date that the text form refuses.
    const json* v = find(obj, key);
    if (!v) return 0;
    std::string what = where + "." + key;
    if (!v->is_string()) return static_cast<std::uint32_t>(intIn(*v, 0, 0xFFFF, what));
    const std::string& s = v->get_ref<const std::string&>();
    int y = 0, m = 0, d = 0;
    // The length is tested first, which keeps the indexing of s[4] and s[7] in range. Once all
    // eight other characters are known to be digits, the std::stoi calls below cannot fail.
    bool shape = s.size() == 10 && s[4] == '-' && s[7] == '-';
    for (std::size_t k = 0; shape && k < 10; ++k)
        if (k != 4 && k != 7 && (s[k] < '0' || s[k] > '9')) shape = false;
    if (!shape) fail(what + ": expected YYYY-MM-DD, got \"" + s + "\"");
    y = std::stoi(s.substr(0, 4));
    m = std::stoi(s.substr(5, 2));
    d = std::stoi(s.substr(8, 2));
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before the day, because the || chain stops early and so kDays[m - 1] is
    // read only for months 1 to 12.
    if (y < 1904 || y > 2031 || m < 1 || m > 12 || d < 1 ||
        d > kDays[m - 1] + (m == 2 && isLeap(y) ? 1 : 0))
        fail(what + ": \"" + s + "\" is not a date between 1904-01-01 and 2031-12-31");
    // Seven bits of year since 1904, four of month and five of day; 2031 is the last year because
    // 2031 - 1904 = 127 fills the year bits. 2005-03-07 becomes (101 << 9) | (3 << 5) | 7 =
    // 0xCA67.
    return (static_cast<std::uint32_t>(y - 1904) << 9) | (static_cast<std::uint32_t>(m) << 5) |
           static_cast<std::uint32_t>(d);
}

// A four-character code as text, or a raw 32-bit number.
std::uint32_t getCode(const json& obj, const char* key, const char* dflt, const std::string& where) {
    const json* v = find(obj, key);
    std::string what = where + "." + key;
    Bytes code;
    if (!v) {
        // The default must have at least four characters, since exactly four are copied from it
        // with no length check.
        code.assign(dflt, dflt + 4);
    } else if (v->is_string()) {
        code = encodeText(v->get_ref<const std::string&>(), what);
        // The length is counted after conversion to single bytes, so an accented letter counts as
        // one character although it takes two bytes in the JSON text.
        if (code.size() != 4) fail(what + ": expected exactly 4 characters");
    } else {
        return static_cast<std::uint32_t>(intIn(*v, 0, 0xFFFFFFFFll, what));
    }
    // The first character lands in the top byte, so put32 writes the code in reading order: "DATA"
    // becomes 0x44415441 and goes out as D, A, T, A.
    return (std::uint32_t{code[0]} << 24) | (std::uint32_t{code[1]} << 16) | (std::uint32_t{code[2]} << 8) |
           code[3];
}

// ---- record encoders -------------------------------------------------------

Bytes encodeAccount(const json& r, const std::string& w) {
    // This list is what makes a misspelt field an error. It also holds uid, attributes and raw,
    // which buildDatabaseOrThrow reads from the same object and which do not go into the record
    // body here.
    checkKeys(r, {"uid", "attributes", "raw", "balance", "expectedBalance", "creditLimit", "parentId",
                  "childrenTotal", "childrenExpectedTotal", "collapsed", "creditAccount", "flags", "type",
                  "depth", "numChildren", "description", "name"},
              w);
    Bytes b;
    // Fields are written strictly in record order, with no padding beyond the explicit zeros. The
    // fixed part is 8 * 4 + 2 + 3 = 37 bytes, followed by two terminated strings with the
    // description before the name. An account that has just the name "Cash" takes 37 + 1 + 5 = 43
    // bytes.
    put32(b, getS(r, "balance", 32, w));
    put32(b, getS(r, "expectedBalance", 32, w));
    put32(b, getS(r, "creditLimit", 32, w));
    put32(b, getU(r, "parentId", 32, 0, w));
    put32(b, 0);
    put32(b, getS(r, "childrenTotal", 32, w));
    put32(b, getS(r, "childrenExpectedTotal", 32, w));
    put32(b, 0);
    std::uint32_t flags = getU(r, "flags", 16, 0, w);
    // The booleans can only add bits. If "flags" already contains 0x8000, then "collapsed": false
    // does not clear it.
    if (getBool(r, "collapsed", w)) flags |= 0x8000;
    if (getBool(r, "creditAccount", w)) flags |= 0x4000;
    put16(b, flags);
    put8(b, getU(r, "type", 8, 0, w));
    put8(b, getU(r, "depth", 8, 0, w));
    put8(b, getU(r, "numChildren", 8, 0, w));
    putText(b, getText(r, "description", w));
    putText(b, getText(r, "name", w));
    return b;
}

// Encodes a split as a fixed 14 bytes: transaction ID, account ID, signed amount, line number and
// a zero byte. The two IDs are not checked against the other databases, so a fixture may point at
// records that do not exist.
Bytes encodeSplit(const json& r, const std::string& w) {
    checkKeys(r, {"uid", "attributes", "raw", "transaction", "account", "amount", "line"}, w);
    Bytes b;
    put32(b, getU(r, "transaction", 32, 0, w));
    put32(b, getU(r, "account", 32, 0, w));
    put32(b, getS(r, "amount", 32, w));
    put8(b, getU(r, "line", 8, 0, w));
    put8(b, 0);
    return b;
}

// Encodes a transaction as a 16-byte fixed part, a 12-byte repeat block that is present only when
// flag 0x8000 is set, and then payee, number and note as terminated strings. The strings therefore
// start at byte 16 or at byte 28.
Bytes encodeTransaction(const json& r, const std::string& w) {
    checkKeys(r, {"uid", "attributes", "raw", "numSplits", "date", "paymentMethod", "flags", "scheduled",
                  "repeat", "payee", "number", "note"},
              w);
    Bytes b;
    put8(b, getU(r, "numSplits", 8, 0, w));
    put8(b, 0);
    put16(b, getDate(r, "date", w));
    put8(b, getU(r, "paymentMethod", 8, 0, w));
    put8(b, 0);
    std::uint32_t flags = getU(r, "flags", 16, 0, w);
    // The flag can come from "scheduled" or from the numeric "flags". Everything below tests the
    // combined value, so both spellings produce a repeat block.
    if (getBool(r, "scheduled", w)) flags |= 0x8000;
    put16(b, flags);
    // Eight bytes have been written so far; this fills the rest of the fixed part with zeros.
    b.resize(16, 0);
    const json* rep = find(r, "repeat");
    // Without the flag the repeat block would be left out, so accepting these fields would
    // silently lose them.
    if (rep && !(flags & 0x8000)) fail(w + ".repeat: given on a transaction that is not scheduled");
    if (flags & 0x8000) {
        // A scheduled transaction without "repeat" still needs its block, or the strings would
        // start 12 bytes too early. Reading from an empty object makes each field take its zero
        // default.
        json empty = json::object();
        const json& rp = rep ? *rep : empty;
        std::string rw = w + ".repeat";
        if (!rp.is_object()) fail(rw + ": expected an object");
        checkKeys(rp, {"repeatOn", "frequency", "numRepeats", "endDate", "flags", "toBeCleared", "endByDate",
                       "interval"},
                  rw);
        put16(b, getU(rp, "repeatOn", 16, 0, rw));
        put16(b, getU(rp, "frequency", 16, 0, rw));
        // Signed, unlike its neighbours, because -1 is a legal value; it is stored as 0xFFFF.
        put16(b, getS(rp, "numRepeats", 16, rw));
        put16(b, getDate(rp, "endDate", rw));
        std::uint32_t rflags = getU(rp, "flags", 16, 0, rw);
        if (getBool(rp, "toBeCleared", rw)) rflags |= 0x8000;
        if (getBool(rp, "endByDate", rw)) rflags |= 0x4000;
        put16(b, rflags);
        put8(b, getU(rp, "interval", 8, 0, rw));
        put8(b, 0);
    }
    putText(b, getText(r, "payee", w));
    putText(b, getText(r, "number", w));
    putText(b, getText(r, "note", w));
    return b;
}

// Any kind other than the first two falls through to the transactions name. buildDatabaseOrThrow
// rejects unknown kinds before it gets here.
const char* defaultName(const std::string& kind) {
    if (kind == "accounts") return "TallyVale-Accounts";
    if (kind == "splits") return "TallyVale-Splits";
    return "TallyVale-Transactions";
}

// ---- damage ------------------------------------------------------------------

void applyDamage(const json& dmg, std::size_t numEntries, Bytes& file, const std::string& w) {
    // Patches the finished bytes in place: 76 is the position of the record count, the last two
    // bytes of the header. Only the stored number changes; the entries and the records stay as
    // they are.
    if (const json* n = find(dmg, "numRecords")) set16(file, 76, static_cast<std::uint32_t>(intIn(*n, 0, 0xFFFF, w + ".numRecords")));
    if (const json* offs = find(dmg, "recordOffsets")) {
        std::string ow = w + ".recordOffsets";
        if (!offs->is_object()) fail(ow + ": expected an object of index -> offset");
        for (auto it = offs->begin(); it != offs->end(); ++it) {
            const std::string& key = it.key();
            if (key.empty() || key.size() > 5 || key.find_first_not_of("0123456789") != std::string::npos)
                fail(ow + ": key \"" + key + "\" is not a record index");
            // The key has been checked to be one to five digits, so the conversion can't throw or
            // overflow.
            std::size_t idx = std::stoul(key);
            if (idx >= numEntries)
                fail(ow + ": record " + key + " does not exist (" + std::to_string(numEntries) + " records)");
            // Changes only the stored offset and leaves the record's bytes where they are. For
            // record 2 the patched position is 78 + 2 * 8 = 94.
            set32(file, kHeaderSize + idx * kEntrySize,
                  static_cast<std::uint32_t>(intIn(it.value(), 0, 0xFFFFFFFFll, ow + "." + key)));
        }
    }
    // Truncation comes after the patches, which need the full header and list to exist, and before
    // the append, so that both together can replace the tail of a file. The upper bound is the
    // current size, so this step can only shorten the file.
    if (const json* t = find(dmg, "truncate")) {
        std::int64_t n = intIn(*t, 0, static_cast<std::int64_t>(file.size()), w + ".truncate");
        file.resize(static_cast<std::size_t>(n));
    }
    if (const json* a = find(dmg, "append")) {
        Bytes extra = hexBytes(*a, w + ".append");
        file.insert(file.end(), extra.begin(), extra.end());
    }
}

// Builds one complete database in file, or throws. It validates the header, damage and records
// first, then lays out the sections in the order header, record list, pad, app info, sort info,
// records, and applies the damage last. Since offsets are computed before the bytes are written,
// the order and size of the writes must match the layout arithmetic exactly.
void buildDatabaseOrThrow(const json& db, const std::string& kind, Bytes& file) {
    const std::string w = kind;
    if (kind != "accounts" && kind != "splits" && kind != "transactions")
        fail("unknown database kind \"" + kind + "\" (accounts, splits or transactions)");
    if (!db.is_object()) fail(w + ": expected an object");
    checkKeys(db, {"file", "header", "records", "damage"}, w);

    // Stands in for an absent header or damage object, so the code below can read fields without
    // testing for null. It must live as long as the references h and dmg that may be bound to it.
    json emptyObj = json::object();
    const json* hp = find(db, "header");
    if (hp && !hp->is_object()) fail(w + ".header: expected an object");
    const json& h = hp ? *hp : emptyObj;
    const std::string hw = w + ".header";
    checkKeys(h, {"name", "attributes", "version", "creationDate", "modificationDate", "lastBackupDate",
                  "modificationNumber", "type", "creator", "uniqueIDSeed", "nextRecordListID", "appInfo",
                  "sortInfo"},
              hw);

    const json* dp = find(db, "damage");
    if (dp && !dp->is_object()) fail(w + ".damage: expected an object");
    const json& dmg = dp ? *dp : emptyObj;
    const std::string dw = w + ".damage";
    checkKeys(dmg, {"omitPad", "numRecords", "recordOffsets", "truncate", "append"}, dw);
    // Read up front, unlike the other kinds of damage, because leaving out the pad moves the
    // offset of everything after the record list. The file then stays consistent with its own
    // offsets.
    const bool omitPad = getBool(dmg, "omitPad", dw);

    // Records first: the header needs their count and largest unique ID.
    json emptyArr = json::array();
    const json* rp = find(db, "records");
    if (rp && !rp->is_array()) fail(w + ".records: expected an array");
    const json& recs = rp ? *rp : emptyArr;
    if (recs.size() > kMaxRecords)
        fail(w + ".records: " + std::to_string(recs.size()) + " records, a database holds at most 65535");

    // These three vectors run in parallel: index i in each describes the same record, in the order
    // of the description.
    std::vector<Bytes> data;
    std::vector<std::uint32_t> uids;
    std::vector<std::uint32_t> attrs;
    data.reserve(recs.size());
    std::uint32_t maxUid = 0;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const json& r = recs[i];
        const std::string rw = w + ".records[" + std::to_string(i) + "]";
        if (!r.is_object()) fail(rw + ": expected an object");
        // Without a uid, records are numbered 1, 2, 3 and so on by position. Duplicates are not
        // rejected, whether they come from explicit uids or from a mix of explicit and default
        // ones.
        std::uint32_t uid = getU(r, "uid", 24, static_cast<std::uint32_t>(i + 1), rw);
        attrs.push_back(getU(r, "attributes", 8, 0, rw));
        if (const json* raw = find(r, "raw")) {
            // The fields are still checked, so a typo next to "raw" is caught.
            Bytes bytes = hexBytes(*raw, rw + ".raw");
            json fields = r;
            fields.erase("raw");
            if (kind == "accounts") encodeAccount(fields, rw);
            else if (kind == "splits") encodeSplit(fields, rw);
            else encodeTransaction(fields, rw);
            // The encoded fields are thrown away; only the raw bytes become the record, and they
            // may have any length, including zero.
            data.push_back(std::move(bytes));
        } else if (kind == "accounts") {
            data.push_back(encodeAccount(r, rw));
        } else if (kind == "splits") {
            data.push_back(encodeSplit(r, rw));
        } else {
            data.push_back(encodeTransaction(r, rw));
        }
        uids.push_back(uid);
        maxUid = std::max(maxUid, uid);
    }

    Bytes appInfo, sortInfo;
    const json* ai = find(h, "appInfo");
    const json* si = find(h, "sortInfo");
    if (ai) appInfo = hexBytes(*ai, hw + ".appInfo");
    if (si) sortInfo = hexBytes(*si, hw + ".sortInfo");

    Bytes name = getText(h, "name", hw);
    // The default applies only when the key is absent. An explicit empty name is kept, which is
    // why the key is looked up again here and the text is not simply tested for being empty.
    if (!find(h, "name")) {
        const std::string dflt = defaultName(kind);
        name.assign(dflt.begin(), dflt.end());
    }
    // The field is 32 bytes wide and the resize below fills it with zeros, so the limit of 31
    // guarantees a terminator.
    if (name.size() > 31) fail(hw + ".name: longer than 31 bytes");

    const std::size_t n = data.size();
    // For the two accounts in a small fixture this is 78 + 2 * 8 + 2 = 96, or 94 with omitPad.
    // With no app info or sort info the first record starts right there.
    const std::size_t listEnd = kHeaderSize + n * kEntrySize + (omitPad ? 0 : 2);
    const std::size_t appInfoAt = listEnd;
    const std::size_t sortInfoAt = appInfoAt + appInfo.size();
    std::size_t offset = sortInfoAt + sortInfo.size();

    file.clear();
    name.resize(32, 0);
    file.insert(file.end(), name.begin(), name.end());
    put16(file, getU(h, "attributes", 16, 8, hw));
    put16(file, getU(h, "version", 16, 0, hw));
    put32(file, getU(h, "creationDate", 32, kDefaultDate, hw));
    put32(file, getU(h, "modificationDate", 32, kDefaultDate, hw));
    put32(file, getU(h, "lastBackupDate", 32, kDefaultDate, hw));
    put32(file, getU(h, "modificationNumber", 32, 0, hw));
    // The offset is written whenever the key is present, even if it holds no bytes; 0 is written
    // only for an absent key.
    put32(file, ai ? static_cast<std::uint32_t>(appInfoAt) : 0);
    put32(file, si ? static_cast<std::uint32_t>(sortInfoAt) : 0);
    put32(file, getCode(h, "type", "DATA", hw));
    put32(file, getCode(h, "creator", "TVal", hw));
    // The default seed lies one above the largest uid in use, which gives 1 for a database without
    // records.
    put32(file, getU(h, "uniqueIDSeed", 32, maxUid + 1, hw));
    put32(file, getU(h, "nextRecordListID", 32, 0, hw));
    put16(file, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        // Tests where a record starts, before the value is narrowed to 32 bits for the entry.
        if (offset > 0xFFFFFFFFu) fail(w + ": file larger than 4 GiB");
        put32(file, static_cast<std::uint32_t>(offset));
        put8(file, attrs[i]);
        // The 24-bit ID is written as its top byte followed by its low 16 bits: 0x010002 becomes
        // 01 00 02.
        put8(file, uids[i] >> 16);
        put16(file, uids[i]);
        // Moves to the start of the next record. If the first account begins at 96 and is 43 bytes
        // long, the second entry stores 139.
        offset += data[i].size();
    }
    if (!omitPad) put16(file, 0);
    file.insert(file.end(), appInfo.begin(), appInfo.end());
    file.insert(file.end(), sortInfo.begin(), sortInfo.end());
    // The records must follow in the same order as the entries, because the offsets were
    // accumulated in that order.
    for (const Bytes& d : data) file.insert(file.end(), d.begin(), d.end());

    applyDamage(dmg, n, file, dw);
}

// The order in which buildAll builds and writes the databases, and so also which error is reported
// first when several are faulty.
const char* const kKinds[3] = {"accounts", "splits", "transactions"};

std::string defaultFile(const std::string& kind) { return std::string(defaultName(kind)) + ".pdb"; }

}  // namespace

// Turns exceptions into a false result with a message. The bytes are built in a local buffer and
// moved out at the end, so *out is left untouched on failure. Both out and error may be null; with
// a null out the call only validates.
bool buildDatabase(const json& db, const std::string& kind, std::vector<unsigned char>* out, std::string* error) {
    try {
        Bytes file;
        buildDatabaseOrThrow(db, kind, file);
        if (out) *out = std::move(file);
        return true;
    } catch (const BuildError& e) {
        if (error) *error = e.message;
    } catch (const std::exception& e) {  // nlohmann type errors and the like
        if (error) *error = kind + ": " + e.what();
    }
    return false;
}

// Works in two phases: each database is built in memory first, and only then are the directory and
// files created. A mistake in the description therefore leaves the disk unchanged, while a write
// that fails later can leave earlier files behind. Kinds missing from the description are skipped,
// so an empty object just creates the directory.
bool buildAll(const json& description, const std::string& outDir, std::string* error) {
    std::string err;
    std::vector<std::pair<std::filesystem::path, Bytes>> files;
    try {
        if (!description.is_object()) fail("description: expected a JSON object");
        checkKeys(description, {"accounts", "splits", "transactions"}, "description");
        for (const char* kind : kKinds) {
            const json* db = find(description, kind);
            if (!db) continue;
            Bytes bytes;
            // buildDatabase reports failure by its return value, so its message is thrown again
            // here to leave through the same handler as the other errors.
            if (!buildDatabase(*db, kind, &bytes, &err)) fail(err);
            std::string name = defaultFile(kind);
            // Looked up after a successful build, which has already established that *db is an
            // object.
            if (const json* f = find(*db, "file")) {
                if (!f->is_string() || f->get_ref<const std::string&>().empty())
                    fail(std::string(kind) + ".file: expected a file name");
                name = f->get<std::string>();
            }
            files.emplace_back(std::filesystem::path(outDir) / name, std::move(bytes));
        }
        std::error_code ec;
        std::filesystem::create_directories(outDir, ec);
        if (ec) fail("cannot create directory " + outDir + ": " + ec.message());
        for (const auto& [path, bytes] : files) {
            std::ofstream os(path, std::ios::binary | std::ios::trunc);
            if (os) os.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // The close comes before the test because it flushes buffered data; a full disk may
            // show up only at this point. If the open failed, the write is skipped and the stream
            // is still in its failed state here.
            os.close();
            if (!os) fail("cannot write " + path.string());
        }
        return true;
    } catch (const BuildError& e) {
        if (error) *error = e.message;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    }
    return false;
}

bool buildAllFromText(const std::string& jsonText, const std::string& outDir, std::string* error) {
    json description;
    try {
        // Only syntax errors are handled here. A document that parses but has the wrong shape is
        // reported by buildAll.
        description = json::parse(jsonText);
    } catch (const json::parse_error& e) {
        if (error) *error = std::string("description is not valid JSON: ") + e.what();
        return false;
    }
    return buildAll(description, outDir, error);
}

// ---- synthetic data set ----------------------------------------------------

namespace {

// splitmix64: small, fast and the same on every platform, so generated data
// sets are byte-identical everywhere.
struct Rng {
    // The whole generator state: two instances with the same seed give the same sequence for the
    // same calls.
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Returns a number from 0 to n - 1. For n == 0 it returns 0 and draws nothing, which avoids a
    // division by zero.
    unsigned below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(next() % n); }
    // True in about percent cases out of 100. It uses up one draw whatever the outcome.
    bool chance(unsigned percent) { return below(100) < percent; }
};

// The array length is deduced from the argument, so adding an entry to a list needs no other edit.
// It does change what later picks return, and with that the generated data.
template <std::size_t N>
const char* pick(Rng& rng, const char* const (&list)[N]) {
    return list[rng.below(N)];
}

// Clamps a 64-bit sum to the 32-bit range, since getS refuses anything outside it and the build
// would fail.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Calendar arithmetic handles month lengths and leap years: 0 gives 2000-01-01 and 3287 gives
// 2008-12-31. The result has the YYYY-MM-DD form that getDate expects.
std::string isoDate(int daysSince2000) {
    using namespace std::chrono;
    year_month_day ymd{sys_days{year{2000} / January / 1} + days{daysSince2000}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

struct TopAccount {
    const char* name;
    unsigned type;
    const char* description;
};

// The account at index i takes entry i, so with fewer than twelve accounts only the first entries
// appear. The types matter further down: 2 and 3 put an account in the category list, and 1 gives
// it a credit limit.
constexpr TopAccount kTopAccounts[] = {
    {"Checking", 0, "Current account, high street bank"},
    {"Visa", 1, "Credit card"},
    {"Salary", 2, "Monthly pay"},
    {"Groceries", 3, "Food and household"},
    {"Wallet", 4, "Cash in hand"},
    {"Savings", 0, "Instant access savings"},
    {"Utilities", 3, "Gas, electricity, water"},
    {"Interest", 2, ""},
    {"Car", 3, "Running costs of the car"},
    {"Mortgage", 1, "Home loan"},
    {"Dining Out", 3, "Restaurants and caf\u00e9s"},
    {"Opening Balances", 4, "Balances carried over"},
};

constexpr const char* kSubNames[] = {"Fuel", "Repairs", "Insurance", "Electricity", "Water", "Phone",
                                     "Books", "Travel", "Gifts", "Caf\u00e9s", "Bonus", "Rent",
                                     "Pharmacy", "Clothing", "Garden", "Holidays"};

// The accented letters and the dash all have a single-byte form, which encodeText requires; a
// character without one would make the whole build fail.
constexpr const char* kPayees[] = {
    "Tesco", "Shell", "Amazon", "Bob's Garage", "Caf\u00e9 de Flore", "Smith, Jones & Co",
    "Electricity Board", "ACME Payroll", "Dr. M\u00fcller", "Cr\u00e8me Br\u00fbl\u00e9e Bistro",
    "Soci\u00e9t\u00e9 G\u00e9n\u00e9rale Assurances \u2014 Contrat habitation n\u00b0 4471-22",
    "Post Office", "Water", "The Really Quite Extraordinarily Long Named Hardware and Garden Centre Ltd",
    "Interest", "Landlord", "Gym", "Pharmacie Centrale", "Bookshop", "Train"};

// The empty string stands in the list four times out of twelve, so about a third of the
// transactions get no note.
constexpr const char* kNotes[] = {
    "", "", "", "", "monthly", "birthday present for Anna", "paid by card at the till",
    "refund expected \u2013 see receipt", "split with flatmate",
    ("Annual renewal; the price went up again this year, compare quotes before next renewal and "
     "remember to cancel the automatic payment if switching providers."),
    "\u20ac 45 abroad", "reimbursed"};

}  // namespace

// Builds a full description in memory, in the format buildAll takes. Accounts come first, because
// splits refer to them and add to their balances, then transactions with their splits, then orphan
// splits and totals. The numbers of transactions and splits both equal numTransactions. Returns a
// null value and sets *error when a count is out of range.
json generateDescription(unsigned numTransactions, unsigned numAccounts, bool orphanHalf, std::string* error) {
    if (numTransactions > kMaxRecords || numAccounts < 1 || numAccounts > kMaxRecords) {
        if (error) *error = "generate: transactions must be 0..65535 and accounts 1..65535";
        return json();
    }
    // All randomness comes from this one sequence, so adding, removing or reordering a draw
    // anywhere changes everything generated after it.
    Rng rng{0x54616C6C7956616Cull};  // fixed seed: same data every run
    const unsigned N = numTransactions;

    // Accounts: the well-known top-level ones first, then nested ones under
    // earlier accounts (same type as the parent, at most 255 children each).
    struct Acct {
        std::uint32_t uid;
        std::string name, description;
        unsigned type, depth = 0, numChildren = 0;
        // An index into accts, not a uid; -1 marks an account without a parent.
        int parent = -1;
        // Kept in 64 bits because many splits can hit one account: 65535 splits of up to 5,099.99
        // each exceed the 32-bit range. The values are clamped only when the record is written.
        std::int64_t balance = 0, childrenTotal = 0;
        std::int32_t creditLimit = 0;
        bool collapsed = false;
    };
    // Sized once and never resized, so the references to an account and its parent held in the
    // loop below stay valid.
    std::vector<Acct> accts(numAccounts);
    constexpr unsigned kTop = sizeof kTopAccounts / sizeof kTopAccounts[0];
    for (unsigned i = 0; i < numAccounts; ++i) {
        Acct& a = accts[i];
        // Accounts, transactions and splits take uids from separate ranges starting at 0x010001,
        // 0x100001 and 0x200001. With at most 65535 of each, the ranges do not meet and all fit in
        // 24 bits.
        a.uid = 0x010000 + i + 1;
        if (i < kTop) {
            a.name = kTopAccounts[i].name;
            a.description = kTopAccounts[i].description;
            a.type = kTopAccounts[i].type;
        } else {
            int parent = -1;
            if (rng.chance(60)) {
                for (int tries = 0; tries < 4 && parent < 0; ++tries) {
                    // Only earlier accounts are candidates, so a parent always has a smaller index
                    // than its child; the backward pass over the totals relies on this. After four
                    // unsuitable picks the account stays at the top level. The limits keep the
                    // depth at 3 or less and numChildren within its 8-bit field.
                    unsigned p = rng.below(i);
                    if (accts[p].depth < 3 && accts[p].numChildren < 255) parent = static_cast<int>(p);
                }
            }
            if (parent >= 0) {
                Acct& p = accts[static_cast<std::size_t>(parent)];
                a.parent = parent;
                a.type = p.type;
                a.depth = p.depth + 1;
                ++p.numChildren;
                // Drawn again for each child, so the draw made for the last child decides.
                p.collapsed = rng.chance(30);
                a.name = std::string(pick(rng, kSubNames)) + " " + std::to_string(i);
                a.description = rng.chance(50) ? "Part of " + p.name : "";
            } else {
                a.type = rng.below(5);
                a.name = "Account " + std::to_string(i);
                a.description = rng.chance(30) ? "Opened in branch " + std::to_string(rng.below(90) + 10) : "";
            }
        }
        if (a.type == 1) a.creditLimit = static_cast<std::int32_t>((rng.below(90) + 10) * 10000);
    }
    // Money moves between "holding" accounts (asset, liability, cash) and
    // "category" accounts (income, expense); fall back to any account.
    std::vector<unsigned> holding, category;
    for (unsigned i = 0; i < numAccounts; ++i)
        (accts[i].type == 2 || accts[i].type == 3 ? category : holding).push_back(i);
    // With a single account one list would be empty, and taking an index from it would read out of
    // bounds. There is at least one account, so after these two lines neither list is empty.
    if (holding.empty()) holding = category;
    if (category.empty()) category = holding;

    auto amount = [&rng]() -> std::int64_t {
        unsigned r = rng.below(100);
        if (r < 60) return rng.below(5000) + 50;       // up to 50.00
        if (r < 90) return rng.below(50000) + 1000;    // up to 510.00
        return rng.below(500000) + 10000;              // up to 5100.00
    };

    // Group sizes of the splits that belong to existing transactions.
    const unsigned numOrphans = orphanHalf ? N / 2 : 0;
    // The orphans take the odd positions in the final list, which are N / 2 in number. For N = 5
    // that is 2 orphans at positions 1 and 3, with 3 real splits at 0, 2 and 4.
    const unsigned numReal = N - numOrphans;
    std::vector<unsigned> groups;
    for (unsigned left = numReal; left > 0;) {
        unsigned r = rng.below(100);
        unsigned k = r < 30 ? 1 : r < 85 ? 2 : 3;
        // Cuts the last group down to what is left, so the group sizes add up to exactly numReal.
        k = std::min(k, left);
        groups.push_back(k);
        left -= k;
    }

    json txRecords = json::array();
    json realSplits = json::array();
    unsigned chequeNo = 100100;
    std::size_t g = 0;
    for (unsigned t = 0; t < N; ++t) {
        const std::uint32_t tuid = 0x100000 + t + 1;
        // Spread the split-bearing transactions evenly through the file.
        unsigned k = 0;
        // Group g goes to transaction g * N / groups.size(). With N = 10 and 4 groups those are
        // transactions 0, 2, 5 and 7. There are never more groups than transactions, so the
        // targets are distinct and each group is placed; the remaining transactions get k = 0.
        if (g < groups.size() && static_cast<std::uint64_t>(g) * N / groups.size() == t) k = groups[g++];

        json tx = json::object();
        tx["uid"] = tuid;
        if (rng.chance(10)) tx["attributes"] = 1;
        tx["numSplits"] = k;
        // Dates rise through the file from 2000 to the end of 2008, with up to two days of jitter,
        // so neighbours can be slightly out of order. The factor is applied in 64 bits before the
        // division to keep the precision.
        int day = static_cast<int>(static_cast<std::uint64_t>(t) * 3287 / std::max(N, 1u)) +
                  static_cast<int>(rng.below(3));
        tx["date"] = isoDate(day);
        unsigned method = rng.below(10);
        tx["paymentMethod"] = method;
        if (rng.chance(3)) {
            // Must be set together with "repeat", since encodeTransaction rejects a repeat object
            // on a transaction that is not scheduled.
            tx["scheduled"] = true;
            json rep = json::object();
            rep["interval"] = rng.below(4);
            rep["frequency"] = rng.below(3) + 1;
            rep["repeatOn"] = rng.below(128);
            rep["toBeCleared"] = rng.chance(50);
            if (rng.chance(50)) {
                rep["endByDate"] = true;
                rep["endDate"] = isoDate(day + 365 + static_cast<int>(rng.below(700)));
                rep["numRepeats"] = 0;
            } else {
                rep["numRepeats"] = rng.chance(50) ? -1 : static_cast<int>(rng.below(24) + 1);
            }
            tx["repeat"] = rep;
        }
        std::string payee = pick(rng, kPayees);
        if (rng.chance(15)) payee += " #" + std::to_string(rng.below(1000));
        tx["payee"] = payee;
        if (method == 2) tx["number"] = std::to_string(chequeNo++);
        else if (rng.chance(10)) tx["number"] = "REF" + std::to_string(rng.below(100000));
        tx["note"] = pick(rng, kNotes);
        txRecords.push_back(std::move(tx));

        // Transactions without splits are still in the file, with numSplits 0.
        if (k == 0) continue;
        // The splits of one transaction balance to zero, except lone splits.
        std::int64_t a = amount();
        std::vector<std::pair<unsigned, std::int64_t>> parts;
        if (k == 1) {
            parts.emplace_back(holding[rng.below(static_cast<unsigned>(holding.size()))], rng.chance(50) ? a : -a);
        } else {
            parts.emplace_back(holding[rng.below(static_cast<unsigned>(holding.size()))], -a);
            // With k == 3 the amount is divided into two positive parts: for a = 1000 these are
            // 334 and 666, which together cancel the -1000 of the first split.
            std::int64_t first = k == 2 ? a : a / 3 + 1;
            parts.emplace_back(category[rng.below(static_cast<unsigned>(category.size()))], first);
            if (k == 3) parts.emplace_back(category[rng.below(static_cast<unsigned>(category.size()))], a - first);
        }
        for (unsigned line = 0; line < parts.size(); ++line) {
            // Each split is added to its account's balance, so a balance is the sum of the splits
            // that refer to the account.
            accts[parts[line].first].balance += parts[line].second;
            json sp = json::object();
            sp["transaction"] = tuid;
            sp["account"] = accts[parts[line].first].uid;
            sp["amount"] = saturate(parts[line].second);
            sp["line"] = line;
            if (rng.chance(50)) sp["attributes"] = 1;  // reconciled
            realSplits.push_back(std::move(sp));
        }
    }
    // Edited data is not perfectly in transaction order: move a few splits.
    for (std::size_t i = 0; i + 1 < realSplits.size(); ++i)
        if (rng.chance(5)) std::swap(realSplits[i], realSplits[std::min(realSplits.size() - 1, i + 1 + rng.below(40))]);

    json splitRecords = json::array();
    std::size_t nextReal = 0;
    unsigned orphan = 0;
    for (unsigned idx = 0; idx < N; ++idx) {
        json sp;
        if (orphanHalf && idx % 2 == 1) {
            // Splits left behind by deleted transactions, two per transaction.
            std::int64_t a = amount();
            unsigned acc = rng.below(numAccounts);
            // Orphans count towards the balance too, so it still matches the splits in the file.
            accts[acc].balance += a;
            sp = json::object();
            // Two orphans in a row share an ID: orphans 0 and 1 get 0x800001, orphans 2 and 3 get
            // 0x800002. This range lies above the transaction uids, so no generated transaction
            // matches.
            sp["transaction"] = 0x800000 + orphan / 2 + 1;
            sp["account"] = accts[acc].uid;
            sp["amount"] = saturate(a);
            sp["line"] = orphan % 2;
            ++orphan;
        } else {
            // The numbers of even and odd positions match numReal and numOrphans, so nextReal ends
            // exactly at the end of realSplits.
            sp = std::move(realSplits[nextReal++]);
        }
        // Uids are given out only here, after the swaps and the interleaving, so they rise with
        // the position in the file.
        sp["uid"] = 0x200000 + idx + 1;
        splitRecords.push_back(std::move(sp));
    }

    // Children totals: children always come after their parent, so one
    // backward pass sums whole subtrees.
    for (std::size_t i = accts.size(); i-- > 0;)
        if (accts[i].parent >= 0)
            accts[static_cast<std::size_t>(accts[i].parent)].childrenTotal += accts[i].balance + accts[i].childrenTotal;
    json accRecords = json::array();
    for (const Acct& a : accts) {
        json r = json::object();
        r["uid"] = a.uid;
        // The exact 64-bit sums are clamped at this point, after the totals have been formed, so
        // clamping one account does not distort its parent's total.
        r["balance"] = saturate(a.balance);
        r["expectedBalance"] = saturate(a.balance);
        if (a.creditLimit) {
            r["creditLimit"] = a.creditLimit;
            r["creditAccount"] = true;
        }
        if (a.parent >= 0) r["parentId"] = accts[static_cast<std::size_t>(a.parent)].uid;
        r["childrenTotal"] = saturate(a.childrenTotal);
        r["childrenExpectedTotal"] = saturate(a.childrenTotal);
        if (a.collapsed) r["collapsed"] = true;
        r["type"] = a.type;
        r["depth"] = a.depth;
        r["numChildren"] = a.numChildren;
        r["description"] = a.description;
        r["name"] = a.name;
        accRecords.push_back(std::move(r));
    }

    json d = json::object();
    // The nested braces make nlohmann build an object with the single key "records", because the
    // inner list is a pair that starts with a string.
    d["accounts"] = {{"records", std::move(accRecords)}};
    d["splits"] = {{"records", std::move(splitRecords)}};
    d["transactions"] = {{"records", std::move(txRecords)}};
    return d;
}

// Reorders a generated description in place; with both options false it changes nothing. It
// expects the shape that generateDescription returns, with records under both "splits" and
// "transactions". The uids are shuffled first and the links second, from one sequence, so using
// both options gives different link positions than randomLinks alone.
void rearrangeDescription(json* description, bool randomLinks, bool shuffledUids) {
    Rng rng{0x52616E646F6D4C6Bull};
    json& splits = (*description)["splits"]["records"];
    json& transactions = (*description)["transactions"]["records"];
    // Fisher-Yates, the same on every platform (unlike std::shuffle).
    auto shuffle = [&rng](auto& items) {
        for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[rng.below(static_cast<unsigned>(i))]);
    };
    if (shuffledUids) {
        std::vector<std::uint32_t> uids;
        for (const json& t : transactions) uids.push_back(t["uid"].get<std::uint32_t>());
        // A permutation of the existing uids, so they stay unique and in the same range.
        std::vector<std::uint32_t> moved = uids;
        shuffle(moved);
        // Maps each old uid to its new one. Every split is looked up once by its old value, so a
        // rename can't be applied twice: if 1 becomes 3 and 3 becomes 2, a split that pointed to 1
        // ends at 3, still the same transaction.
        std::map<std::uint32_t, std::uint32_t> renamed;
        for (std::size_t i = 0; i < uids.size(); ++i) {
            renamed[uids[i]] = moved[i];
            transactions[i]["uid"] = moved[i];
        }
        for (json& s : splits) {
            auto to = renamed.find(s["transaction"].get<std::uint32_t>());
            // Orphan splits have no entry in the map and keep their ID. The new uids come from the
            // old set, so they do not become linked by the renaming.
            if (to != renamed.end()) s["transaction"] = to->second;
        }
    }
    if (randomLinks) {
        // The uids are saved by position before the shuffle and put back afterwards. The records
        // change places, but the sequence of uids in the file stays the same; only the order in
        // which the splits refer to transactions and accounts becomes random.
        std::vector<std::uint32_t> uids;
        for (const json& s : splits) uids.push_back(s["uid"].get<std::uint32_t>());
        std::vector<json> records(splits.begin(), splits.end());
        shuffle(records);
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i]["uid"] = uids[i];
            splits[i] = std::move(records[i]);
        }
    }
}

}  // namespace tvbuild
