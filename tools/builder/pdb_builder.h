// Fixture builder: writes the three TallyVale Palm databases (accounts, splits,
// transactions) from a readable JSON description, optionally damaged on purpose.
// Tests, the shipped samples and the benchmarks are made with it.
//
// DESCRIPTION FORMAT
//
//   {
//     "accounts":     { "file": "TallyVale-Accounts.pdb", "header": {...}, "records": [...], "damage": {...} },
//     "splits":       { ... default file "TallyVale-Splits.pdb" ... },
//     "transactions": { ... default file "TallyVale-Transactions.pdb" ... }
//   }
//
// Any of the three databases may be left out; no file is written for it. Keys
// that begin with "_" are comments and are ignored everywhere; any other unknown
// key is an error, so that a misspelt field never goes unnoticed.
//
// "header" (every key optional):
//   name              text, at most 31 bytes; default "TallyVale-Accounts",
//                     "TallyVale-Splits" or "TallyVale-Transactions"
//   attributes        16-bit, default 8 (backup)
//   version           16-bit, default 0
//   creationDate, modificationDate, lastBackupDate
//                     32-bit raw values as stored, default 3187296000
//                     (2004-12-31 in seconds since 1904)
//   modificationNumber 32-bit, default 0
//   type, creator     4-byte text (or a 32-bit number), default "DATA" / "TVal"
//   uniqueIDSeed      32-bit, default the largest record unique ID + 1
//   nextRecordListID  32-bit, default 0
//   appInfo, sortInfo hex text of the block's bytes; when present the header's
//                     appInfoID / sortInfoID point at the block. Both lie after
//                     the two pad bytes and before the records, appInfo first.
//
// "records": an array; each record is an object with the common keys
//   uid         24-bit record unique ID, default index + 1
//   attributes  record attribute byte, default 0
//   raw         hex text: the record's bytes given directly; the kind's fields
//               are then not encoded (used for short or odd records)
// and the fields of its kind (all optional, default 0 / false / empty text):
//
//   accounts (37 fixed bytes, then two texts):
//     0 balance s32, 4 expectedBalance s32, 8 creditLimit s32, 12 parentId u32,
//     16 four zero bytes, 20 childrenTotal s32, 24 childrenExpectedTotal s32,
//     28 four zero bytes, 32 flags u16, 34 type u8, 35 depth u8,
//     36 numChildren u8, 37 description NUL-terminated, then name NUL-terminated.
//     "flags" gives the whole flag word; "collapsed" (0x8000) and
//     "creditAccount" (0x4000) set their bits on top of it.
//
//   splits (14 bytes):
//     0 transaction u32, 4 account u32, 8 amount s32, 12 line u8, 13 zero.
//
//   transactions:
//     0 numSplits u8, 1 zero, 2 date u16, 4 paymentMethod u8, 5 zero,
//     6 flags u16, 8..15 zero, [16..27 repeat block], then payee, number and
//     note, each NUL-terminated. "date" is "YYYY-MM-DD" (encoded as
//     ((year - 1904) << 9) | (month << 5) | day) or a raw 16-bit number.
//     "scheduled": true sets bit 15 of the flag word; whenever bit 15 is set
//     the 12-byte repeat block is written at offset 16 and the texts start at 28.
//     "repeat" (only on scheduled transactions), all keys optional:
//       0 repeatOn u16, 2 frequency u16, 4 numRepeats s16, 6 endDate u16 (text
//       or number like "date"), 8 flags u16 ("toBeCleared" sets 0x8000,
//       "endByDate" 0x4000, on top of "flags"), 10 interval u8, 11 zero.
//
//   Numbers are big-endian. Signed fields take -2^(n-1) .. 2^(n-1)-1, unsigned
//   ones 0 .. 2^n-1; anything outside is an error.
//   Texts are JSON strings: each code point up to U+00FF becomes that byte
//   (Latin-1), the windows-1252 characters (U+20AC euro -> 0x80, U+2019 -> 0x92,
//   ...) become their cp1252 byte; U+0000 and any other code point are errors.
//
// "damage" (every key optional), applied to the finished file in this order:
//   omitPad        true: no two pad bytes after the record list (the offsets
//                  follow the shorter layout)
//   numRecords     16-bit value written as the header's record count only
//   recordOffsets  {"3": 123456}: entry i's data offset replaced
//   truncate       N: the file cut to its first N bytes (N <= file size)
//   append         hex text: bytes added at the end (after any truncation)
//
// File layout: 78-byte header, 8 bytes per record entry (4 offset,
// 1 attributes, 3 unique ID), 2 pad bytes, appInfo, sortInfo, then the record
// data in entry order. At most 65535 records per database.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tvbuild {

// Builds the bytes of one PDB file from the JSON object of one database.
// kind is "accounts", "splits" or "transactions". Returns false and sets
// *error on a bad description.
bool buildDatabase(const nlohmann::json& db, const std::string& kind,
                   std::vector<unsigned char>* out, std::string* error);

// Writes every database present in the description into outDir (created when
// missing), under the database's "file" name or the default name. Nothing is
// written unless every database builds. Returns false and sets *error on
// failure.
bool buildAll(const nlohmann::json& description, const std::string& outDir,
              std::string* error);

// Convenience for tests: parses JSON text, then buildAll.
bool buildAllFromText(const std::string& jsonText, const std::string& outDir,
                      std::string* error);

// A large, deterministic, realistic description for benchmarks:
// `transactions` transactions, exactly as many splits, `accounts` accounts
// (1 .. 65535; transactions 0 .. 65535). Split-bearing transactions have 1 to 3
// splits each; since the split count equals the transaction count, the
// transactions left over once the splits are used up carry numSplits 0 and
// are spread through the file. With orphanHalf, half of the splits (every
// second record) name transaction unique IDs that exist nowhere. Returns a
// null json and sets *error on bad arguments.
nlohmann::json generateDescription(unsigned transactions, unsigned accounts,
                                   bool orphanHalf, std::string* error);

// Rearranges a generated description for benchmarks of access order and of
// damaged data, deterministically (a fixed seed of its own, so the generated
// data itself is the same with and without it).
//
// randomLinks: the split records in a random order, their unique IDs handed
// out again in the new record order (so they still ascend): consecutive
// splits name transactions anywhere in the file. Every split keeps its
// transaction, account, amount and line.
//
// shuffledUids: the transactions' unique IDs permuted among the transaction
// records, each split following its transaction: the IDs no longer ascend in
// record order.
void rearrangeDescription(nlohmann::json* description, bool randomLinks, bool shuffledUids);

}  // namespace tvbuild
