#!/usr/bin/python3
"""Reads OFX statements with libofx's ofxdump and checks what it gives back.

    ofx_check.py CASE.json [CASE.json ...]

Each CASE.json describes one statement file:
    {"path": "Visa.ofx", "utf8": false, "balance": -9770,
     "fitids": {"T1003-A3": -32050, ...},
     "entries": [{"date": "2005-01-01", "amount": -32050, "fitid": "T1003-A3",
                  "name": "Opening balance", "memo": "...", "checknum": "12",
                  "refnum": "A-1"}, ...],
     "zones": ["Pacific/Auckland", ...]}

ofxdump must finish with no error or warning line on standard error; a file
in UTF-8 ("utf8") may have the one warning libofx gives every UTF-8 file
("OpenSP cannot process an UTF-8 XML file"), no other. The statement's ledger
balance and the sum of its transactions' amounts must be "balance" (in
hundredths), and the FITIDs unique. "fitids" (optional) are every
transaction's FITID with its amount. "entries" (optional) are the
transactions in file order; a key left out of an entry must be absent from
ofxdump's; "memo" is compared on the bytes libofx keeps (its first 391).
Dates are read in UTC, and again in each of "zones" (optional), where they
must be the same days. With "skrooge" (the name Skrooge gives the account)
the file is also imported with Skrooge (skrooge_open.py), and its balance
there must be "balance".

The cases run in parallel; every problem is printed, and the exit status is
1 when there is any.
"""

import json
import os
import subprocess
import sys
import tempfile
from decimal import Decimal

import check_cases

TIME_LIMIT = 120
UTF8_WARNING = "LibOFX WARNING: ofx_proc_file(): OpenSP cannot process an UTF-8 XML file"
MEMO_BYTES = 391
MONTHS = {name: number for number, name in enumerate(
    ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"], 1)}
KEYS = {
    "Date posted": "date",
    "Total money amount": "amount",
    "Financial institution's ID for this transaction": "fitid",
    "Name of payee or transaction description": "name",
    "Extra transaction information (memo)": "memo",
    "Check number": "checknum",
    "Reference number": "refnum",
}


def hundredths(text):
    value = Decimal(text.strip()) * 100
    if value != value.to_integral_value():
        raise ValueError("not whole hundredths: %r" % text)
    return int(value)


def day(text):
    # "Mon Mar  7 10:30:00 2005 UTC"
    words = text.split()
    return "%04d-%02d-%02d" % (int(words[4]), MONTHS[words[1]], int(words[2]))


def ofxdump(path, zone):
    """The transactions ofxdump gives back (byte values), the ledger balance
    and the lines of standard error."""
    try:
        done = subprocess.run(["ofxdump", path], capture_output=True, timeout=TIME_LIMIT,
                              env=dict(os.environ, TZ=zone))
    except subprocess.TimeoutExpired:
        return None, None, ["ofxdump timed out"], None
    transactions, balance, current = [], None, None
    for raw in done.stdout.split(b"\n"):
        line = raw.decode("utf-8", "surrogateescape")
        if line == "ofx_proc_transaction():":
            current = {}
            transactions.append(current)
            continue
        if not line.startswith("    "):
            current = None
            continue
        key, _, value = line.strip().partition(": ")
        if key == "Ledger balance":
            balance = hundredths(value)
        elif current is not None and key.rstrip() in KEYS:
            current[KEYS[key.rstrip()]] = value
    errors = done.stderr.decode("utf-8", "replace").splitlines()
    return transactions, balance, errors, done.returncode


def check(case_path):
    with open(case_path, encoding="utf-8") as handle:
        case = json.load(handle)
    path = case["path"]
    problems = []
    transactions, balance, errors, status = ofxdump(path, "UTC")
    if transactions is None:
        return ["%s: %s" % (path, errors[0])]
    if status != 0:
        problems.append("ofxdump: status %s" % status)
    bad = [line for line in errors if line.startswith(("LibOFX ERROR", "LibOFX WARNING"))]
    if case.get("utf8") and bad and bad[0].startswith(UTF8_WARNING):
        bad = bad[1:]
    problems += ["ofxdump: %s" % line for line in bad]
    if balance != case["balance"]:
        problems.append("ledger balance %r, expected %r" % (balance, case["balance"]))
    amounts = [hundredths(t.get("amount", "0")) for t in transactions]
    if sum(amounts) != case["balance"]:
        problems.append("the transactions add up to %d, expected %d" % (sum(amounts), case["balance"]))
    fitids = [t.get("fitid") for t in transactions]
    if len(set(fitids)) != len(fitids):
        problems.append("FITIDs not unique: %s" % fitids)
    if "fitids" in case and dict(zip(fitids, amounts)) != case["fitids"]:
        problems.append("FITIDs and amounts %s, expected %s" % (dict(zip(fitids, amounts)), case["fitids"]))
    if "entries" in case:
        if len(transactions) != len(case["entries"]):
            problems.append("%d transactions, expected %d" % (len(transactions), len(case["entries"])))
        for number, (got, want) in enumerate(zip(transactions, case["entries"])):
            read = dict(got)
            read["date"] = day(read["date"])
            read["amount"] = hundredths(read["amount"])
            if "memo" in read:
                read["memo"] = read["memo"].encode("utf-8", "surrogateescape")
            want = dict(want)
            if "memo" in want:
                want["memo"] = want["memo"].encode("utf-8")[:MEMO_BYTES]
            for key in set(read) | set(want):
                if read.get(key) != want.get(key):
                    problems.append("transaction %d: %s is %r, expected %r" % (number, key, read.get(key),
                                                                              want.get(key)))
    for zone in case.get("zones", []):
        there, _, _, _ = ofxdump(path, zone)
        dates = [day(t["date"]) for t in transactions]
        if there is None or [day(t["date"]) for t in there] != dates:
            problems.append("dates in %s differ from UTC" % zone)
    if "skrooge" in case:
        with tempfile.NamedTemporaryFile("w", suffix=".json", encoding="utf-8") as expected:
            json.dump({"balances": {case["skrooge"]: case["balance"]}}, expected)
            expected.flush()
            done = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "skrooge_open.py"), path,
                                   expected.name], capture_output=True, text=True, errors="replace")
        if done.returncode != 0:
            problems.append("Skrooge: %s%s" % (done.stdout, done.stderr))
    return ["%s: %s" % (path, problem) for problem in problems]


if __name__ == "__main__":
    sys.exit(check_cases.run(check, "usage: ofx_check.py CASE.json..."))
