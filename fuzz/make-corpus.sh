#!/bin/sh
# Regenerates the seed corpus of the fuzz targets in fuzz/corpus/ with the
# fixture builder.
#
#   fuzz/make-corpus.sh [BUILDER]
#
# BUILDER is the tallyvale-build program; by default it is built into
# ${BUILD_DIR:-/tmp/tallyvale-corpus-build}. The output is the same on every run.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
builder=${1:-}
if [ -z "$builder" ]; then
    build_dir=${BUILD_DIR:-/tmp/tallyvale-corpus-build}
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build_dir" --target tallyvale-build -j4 >/dev/null
    builder=$build_dir/tools/tallyvale-build
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$here/corpus
rm -rf "$corpus"
mkdir -p "$corpus/pdb_open" "$corpus/decoders" "$corpus/whole_run"

# build NAME JSON: builds the description into $work/NAME/.
build() {
    mkdir -p "$work/$1"
    printf '%s\n' "$2" > "$work/$1.json"
    "$builder" "$work/$1.json" "$work/$1"
}

# record FILE: the bytes of the only record of a one-record database (after the
# 78-byte header, the 8-byte entry and the 2 pad bytes).
record() { tail -c +89 "$1"; }

# be16 N: N as two big-endian bytes.
be16() { printf "\\$(printf '%03o' $(($1 >> 8)))\\$(printf '%03o' $(($1 & 255)))"; }

# whole NAME OPTIONS DIR: the whole-run input of the three databases in DIR.
whole() {
    a=$3/TallyVale-Accounts.pdb s=$3/TallyVale-Splits.pdb t=$3/TallyVale-Transactions.pdb
    {
        printf "\\$(printf '%03o' "$2")"
        be16 "$(wc -c < "$a")"
        be16 "$(wc -c < "$s")"
        cat "$a" "$s" "$t"
    } > "$corpus/whole_run/$1"
}

# A small household: nested accounts, a credit account, splits with a missing
# transaction and a missing account, a scheduled transaction, a transaction
# without splits, and texts that need quoting or escaping.
build household '{
  "accounts": {"header": {"appInfo": "0102030405", "sortInfo": "0a0b"}, "records": [
    {"uid": 1, "name": "Current Account", "description": "Bank, \"main\"", "balance": 125000, "expectedBalance": 120000, "type": 0},
    {"uid": 2, "name": "Visa", "description": "Card & co <4417>", "balance": -9770, "creditLimit": 300000, "creditAccount": true, "type": 1},
    {"uid": 3, "name": "Food", "description": "Groceries\nand caf\u00e9s", "type": 3, "numChildren": 1},
    {"uid": 4, "name": "Lunch; out", "description": "", "parentId": 3, "depth": 1, "type": 3, "attributes": 64},
    {"uid": 5, "name": "Salary", "type": 2, "balance": -500000},
    {"uid": 6, "name": "Odd type", "type": 9}]},
  "splits": {"records": [
    {"uid": 10, "transaction": 100, "account": 1, "amount": -2550, "line": 1},
    {"uid": 11, "transaction": 100, "account": 4, "amount": 2550, "line": 2, "attributes": 1},
    {"uid": 12, "transaction": 101, "account": 2, "amount": -1000, "line": 1},
    {"uid": 13, "transaction": 999, "account": 1, "amount": 75, "line": 1},
    {"uid": 14, "transaction": 101, "account": 3, "amount": 1000, "line": 2},
    {"uid": 15, "transaction": 102, "account": 1, "amount": 500000, "line": 1},
    {"uid": 16, "transaction": 102, "account": 77, "amount": -500000, "line": 2},
    {"uid": 17, "transaction": 998, "account": 5, "amount": -5, "line": 1}]},
  "transactions": {"records": [
    {"uid": 100, "numSplits": 2, "date": "2005-03-07", "paymentMethod": 1, "payee": "Caf\u00e9 & Bar", "number": "12", "note": "Lunch, with \"Bob\""},
    {"uid": 101, "numSplits": 3, "date": "2005-03-09", "paymentMethod": 0, "payee": "Shop <Main>", "number": "", "note": "line one\nline two"},
    {"uid": 102, "numSplits": 2, "date": "2005-04-30", "paymentMethod": 5, "scheduled": true,
     "repeat": {"repeatOn": 30, "frequency": 1, "numRepeats": -1, "endDate": "2005-12-31", "endByDate": true, "interval": 2},
     "payee": "ACME Payroll", "number": "SO", "note": "", "attributes": 1},
    {"uid": 103, "numSplits": 0, "date": 0, "paymentMethod": 12, "payee": "", "number": "", "note": "no splits"}]}
}'

# Account names that must not choose where a QIF file goes, duplicates, and
# a parent cycle.
build hostile '{
  "accounts": {"records": [
    {"uid": 1, "name": "../x", "type": 0, "parentId": 2},
    {"uid": 2, "name": "a/b", "type": 1, "parentId": 1},
    {"uid": 3, "name": "", "type": 2, "parentId": 3},
    {"uid": 4, "name": "Cash", "type": 0},
    {"uid": 5, "name": "cash", "type": 0, "parentId": 99},
    {"uid": 6, "name": "..", "type": 3}]},
  "splits": {"records": [
    {"uid": 1, "transaction": 1, "account": 1, "amount": 100},
    {"uid": 2, "transaction": 1, "account": 2, "amount": -100},
    {"uid": 3, "transaction": 2, "account": 4, "amount": 5},
    {"uid": 4, "transaction": 2, "account": 5, "amount": -5},
    {"uid": 5, "transaction": 2, "account": 6, "amount": 0}]},
  "transactions": {"records": [
    {"uid": 1, "numSplits": 1, "date": "2006-01-01", "payee": "A&B"},
    {"uid": 2, "numSplits": 3, "date": "2006-02-28", "payee": "x"}]}
}'

# Damage: a bad record offset, short and odd records, a duplicate unique ID,
# and a transactions file cut short.
build damaged '{
  "accounts": {"records": [
    {"uid": 1, "name": "Cash"},
    {"uid": 2, "raw": "00000001"},
    {"uid": 1, "name": "Cash again"}]},
  "splits": {"records": [
    {"uid": 1, "transaction": 1, "account": 1, "amount": 1},
    {"uid": 2, "transaction": 2, "account": 1, "amount": 2},
    {"uid": 3, "raw": "000000"},
    {"uid": 4, "transaction": 1, "account": 2, "amount": 3},
    {"uid": 5, "transaction": 3, "account": 1, "amount": 4}],
    "damage": {"recordOffsets": {"1": 99999}}},
  "transactions": {"records": [
    {"uid": 1, "numSplits": 2, "date": "2005-01-01", "payee": "first"},
    {"uid": 2, "raw": "0100d200000080000000000000000000"},
    {"uid": 3, "numSplits": 1, "date": "2005-01-03", "payee": "third", "note": "cut here"}],
    "damage": {"truncate": 170}}
}'

# Everything orphaned: the repair empties the splits database.
build orphans '{
  "accounts": {"records": [{"uid": 1, "name": "Only"}]},
  "splits": {"records": [
    {"uid": 1, "transaction": 7, "account": 1, "amount": 1},
    {"uid": 2, "transaction": 8, "account": 1, "amount": 2},
    {"uid": 3, "transaction": 9, "account": 1, "amount": 3}]},
  "transactions": {"records": []}
}'

# One record of each kind, for the decoders.
build one-account '{"accounts": {"records": [{"uid": 1, "name": "Visa", "description": "Card, \"gold\"\r\n", "balance": -5, "creditLimit": 100000, "creditAccount": true, "collapsed": true, "type": 1, "depth": 2, "numChildren": 3}]}}'
build one-split '{"splits": {"records": [{"uid": 1, "transaction": 16777215, "account": 65537, "amount": -2147483648, "line": 255}]}}'
build one-transaction '{"transactions": {"records": [{"uid": 1, "numSplits": 2, "date": "2005-03-07", "paymentMethod": 3, "payee": "Shop", "number": "12", "note": "Food, \"fresh\""}]}}'
build one-scheduled '{"transactions": {"records": [{"uid": 1, "numSplits": 1, "date": "2031-12-31", "paymentMethod": 9, "scheduled": true, "repeat": {"repeatOn": 1, "frequency": 2, "numRepeats": 5, "endDate": "2006-06-30", "toBeCleared": true, "endByDate": true, "interval": 3}, "payee": "Rent", "number": "", "note": "monthly"}]}}'

for name in household hostile damaged orphans; do
    for kind in Accounts Splits Transactions; do
        cp "$work/$name/TallyVale-$kind.pdb" "$corpus/pdb_open/$name-$(echo $kind | tr A-Z a-z).pdb"
    done
done
cp "$work/one-account/TallyVale-Accounts.pdb" "$corpus/pdb_open/one-account.pdb"
cp "$work/one-scheduled/TallyVale-Transactions.pdb" "$corpus/pdb_open/one-scheduled.pdb"

record "$work/one-account/TallyVale-Accounts.pdb" > "$corpus/decoders/account"
record "$work/one-split/TallyVale-Splits.pdb" > "$corpus/decoders/split"
record "$work/one-transaction/TallyVale-Transactions.pdb" > "$corpus/decoders/transaction"
record "$work/one-scheduled/TallyVale-Transactions.pdb" > "$corpus/decoders/scheduled"
# Cut records: fixed fields alone, and texts without their NULs.
head -c 37 "$corpus/decoders/account" > "$corpus/decoders/account-fixed-only"
head -c 20 "$corpus/decoders/transaction" > "$corpus/decoders/transaction-unterminated"
head -c 27 "$corpus/decoders/scheduled" > "$corpus/decoders/scheduled-short"

whole household-tab 0 "$work/household"
whole household-comma-expected 5 "$work/household"
whole household-quote 2 "$work/household"
whole hostile-nul 3 "$work/hostile"
whole damaged-tab 0 "$work/damaged"
whole orphans-comma 1 "$work/orphans"
