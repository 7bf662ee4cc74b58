// A small book for the tests of the OFX statements and the postings CSV: a
// bank account with every kind of entry (a check number, a number that is
// not one, markup and line breaks in the texts, Windows-1252 characters of
// two and three UTF-8 bytes and one it leaves undefined, an undated and a
// missing transaction, two postings of one transaction on it), a card with a
// payee longer than OFX allows, an expense account whose name needs quoting
// in CSV, names that clash (ignoring case), an empty name, an account that
// shares its unique ID with another, one that cannot be read, one without
// splits; a split on a missing account and one that cannot be read.
#pragma once

inline constexpr char kStatementBook[] = R"({
  "accounts": {"records": [
    {"uid": 1, "type": 0, "name": "Current Account"},
    {"uid": 2, "type": 1, "name": "Visa", "creditAccount": true},
    {"uid": 3, "type": 3, "name": "Food, \"fresh\""},
    {"uid": 4, "type": 0, "name": "current account"},
    {"uid": 5, "type": 0, "name": ""},
    {"uid": 2, "type": 1, "name": "Visa: Gold"},
    {"uid": 7, "raw": "00"},
    {"uid": 8, "type": 0, "name": "Empty"}]},
  "transactions": {"records": [
    {"uid": 100, "date": "2005-03-07", "payee": " Smith & Sons <Ltd> \"Q\" ", "number": "12",
     "note": "line one\r\nline two\ttab, comma"},
    {"uid": 101, "date": 0, "payee": "A very long payee name that OFX cuts after 32", "number": "A-7"},
    {"uid": 102, "date": "2004-02-29", "payee": "Caf\u00e9 \u20ac\u20ac \u201aq\u2019 \u0081x",
     "number": "0001234567890123",
     "note": "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac"},
    {"uid": 103, "date": "2005-04-01", "payee": "Transfer"}]},
  "splits": {"records": [
    {"uid": 10, "transaction": 100, "account": 1, "amount": -1250, "line": 0},
    {"uid": 11, "transaction": 100, "account": 3, "amount": 1250, "line": 1},
    {"uid": 12, "transaction": 100, "account": 77, "amount": 5, "line": 2},
    {"uid": 13, "transaction": 101, "account": 2, "amount": -999, "line": 0},
    {"uid": 14, "transaction": 101, "account": 3, "amount": 900, "line": 1},
    {"uid": 15, "transaction": 102, "account": 1, "amount": 10000, "line": 0, "attributes": 1},
    {"uid": 16, "transaction": 102, "account": 3, "amount": -10000, "line": 1, "attributes": 1},
    {"uid": 17, "raw": "00"},
    {"uid": 18, "transaction": 103, "account": 1, "amount": 500, "line": 0},
    {"uid": 19, "transaction": 103, "account": 1, "amount": -200, "line": 1},
    {"uid": 20, "transaction": 103, "account": 3, "amount": -300, "line": 2},
    {"uid": 21, "transaction": 999, "account": 1, "amount": 42, "line": 0}]}
})";

// What a run on the book says about its record that cannot be read in each
// of two databases, after the outputs.
inline constexpr char kDamagedLines[] =
    "tallyvale2csv: ./TallyVale-Accounts.pdb: 1 of 8 records cannot be read; the outputs mark or skip them\n"
    "tallyvale2csv: ./TallyVale-Splits.pdb: 1 of 12 records cannot be read; the outputs mark or skip them\n";
