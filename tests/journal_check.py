#!/usr/bin/python3
"""Runs hledger, ledger and beancount on journals and checks what they read.

    journal_check.py CASE.json [CASE.json ...]

Each CASE.json describes one journal:
    {"syntax": "ledger" or "beancount", "path": "money.journal",
     "balances": {"Assets:Cash": -1250, ...},
     "uids": {"Assets:Cash": 12, ...},
     "transactions": 3,
     "entries": [...]}

"balances" are the expected own balances in hundredths. When "uids" is given,
each read balance is first added up under the unique ID its account maps to
(an account missing from "uids" stays under its own name), and "balances" is
keyed by those IDs (as text) and names. An account whose expected balance is
absent must read as zero. "transactions" (optional) is the number of
transactions the journal holds. "entries" (optional) are the transactions in
journal order as the reader must give them back:
    ledger:    {"date": "2005-03-07", "code": "12", "payee": "Shop",
                "notes": ["line", ...], "tags": ["scheduled", ...],
                "postings": [["Assets:Cash", -1250, true], ...]}
    beancount: {"date": ..., "flag": "*", "payee": ..., "narration": ...,
                "number": "12" or null, "tags": [...], "postings": [...]}
Texts are compared with blanks at both ends removed.

ledger syntax: `hledger check accounts commodities ordereddates` and
`ledger --pedantic balance` must succeed with nothing on standard error; the
balances are read with `hledger bal` and `ledger bal`, the entries with
`hledger print -O json` and `ledger xml`. beancount syntax: `bean-check` must
succeed with no output; balances come from `bean-query`, entries from the
beancount loader. The cases run in parallel; every problem is printed, and
the exit status is 1 when there is any.
"""

import csv
import io
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from decimal import Decimal

import check_cases

TIME_LIMIT = 120
SPECIAL_TAGS = ("scheduled", "undated", "missing-transaction")
HLEDGER_ENV = dict(os.environ, LC_ALL="C.UTF-8")


def run(command, env=None):
    try:
        done = subprocess.run(command, capture_output=True, timeout=TIME_LIMIT, env=env)
    except subprocess.TimeoutExpired:
        return None, "", "timed out"
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def hundredths(text):
    text = text.strip()
    for suffix in (" PLZ",):
        if text.endswith(suffix):
            text = text[: -len(suffix)]
    value = Decimal(text.strip() or "0") * 100
    if value != value.to_integral_value():
        raise ValueError("not whole hundredths: %r" % text)
    return int(value)


def compare_balances(case, reader, read, problems):
    uids = case.get("uids")
    totals = {}
    for name, amount in read.items():
        key = str(uids[name]) if uids is not None and name in uids else name
        totals[key] = totals.get(key, 0) + amount
    expected = case["balances"]
    for key in sorted(set(totals) | set(expected)):
        if totals.get(key, 0) != expected.get(key, 0):
            problems.append("%s: balance of %r is %r, expected %r" % (reader, key, totals.get(key, 0),
                                                                      expected.get(key, 0)))


def compare_entries(reader, read, expected, problems):
    if len(read) != len(expected):
        problems.append("%s: %d transactions read, expected %d" % (reader, len(read), len(expected)))
    for number, (got, want) in enumerate(zip(read, expected)):
        for key in want:
            if got.get(key) != want[key]:
                problems.append("%s: transaction %d: %s is %r, expected %r" % (reader, number, key, got.get(key),
                                                                              want[key]))


def texts_of(comment, key):
    values = []
    for line in comment.splitlines():
        line = line.strip()
        if line.startswith(key + ":"):
            values.append(line[len(key) + 1:].strip())
    return values


def check_ledger(case, problems):
    path = case["path"]
    status, out, err = run(["hledger", "-f", path, "check", "accounts", "commodities", "ordereddates"], HLEDGER_ENV)
    if status != 0 or err:
        problems.append("hledger check: status %s: %s%s" % (status, out, err))
    status, out, err = run(["ledger", "-f", path, "--pedantic", "balance"])
    if status != 0 or err:
        problems.append("ledger --pedantic balance: status %s: %s" % (status, err))

    status, out, err = run(["hledger", "-f", path, "balance", "--flat", "-O", "csv"], HLEDGER_ENV)
    if status != 0:
        problems.append("hledger bal: status %s: %s" % (status, err))
    else:
        read = {}
        for row in list(csv.reader(io.StringIO(out)))[1:]:
            if row and row[0] != "total":
                read[row[0]] = hundredths(row[1]) if row[1] != "0" else 0
        compare_balances(case, "hledger bal", read, problems)
    status, out, err = run(["ledger", "-f", path, "balance", "--flat", "--no-total", "--empty",
                            "--format", "%(account)\t%(scrub(amount))\n"])
    if status != 0:
        problems.append("ledger bal: status %s: %s" % (status, err))
    else:
        read = {}
        for line in out.splitlines():
            name, _, amount = line.rpartition("\t")
            read[name] = hundredths(amount)
        compare_balances(case, "ledger bal", read, problems)

    if "transactions" not in case and "entries" not in case:
        return
    status, out, err = run(["hledger", "-f", path, "print", "-O", "json"], HLEDGER_ENV)
    if status != 0:
        problems.append("hledger print: status %s: %s" % (status, err))
        return
    entries = []
    for transaction in json.loads(out):
        entries.append({
            "date": transaction["tdate"],
            "code": transaction["tcode"].strip(),
            "payee": transaction["tdescription"].strip(),
            "notes": texts_of(transaction["tcomment"], "note"),
            "tags": [name for name in SPECIAL_TAGS if name in (tag[0] for tag in transaction["ttags"])],
            "postings": [[p["paccount"],
                          sum(a["aquantity"]["decimalMantissa"] * 10 ** (2 - a["aquantity"]["decimalPlaces"])
                              for a in p["pamount"]),
                          p["pstatus"] == "Cleared"] for p in transaction["tpostings"]],
        })
    if "transactions" in case and len(entries) != case["transactions"]:
        problems.append("hledger print: %d transactions, expected %d" % (len(entries), case["transactions"]))
    if "entries" in case:
        compare_entries("hledger print", entries, case["entries"], problems)
        status, out, err = run(["ledger", "-f", path, "xml"])
        if status != 0:
            problems.append("ledger xml: status %s: %s" % (status, err))
            return
        entries = []
        for transaction in ElementTree.fromstring(out).iter("transaction"):
            note = transaction.findtext("note") or ""
            entries.append({
                "date": transaction.findtext("date").replace("/", "-"),
                "code": (transaction.findtext("code") or "").strip(),
                # ledger's word for an empty payee
                "payee": (transaction.findtext("payee") or "").strip().replace("<Unspecified payee>", ""),
                "notes": texts_of(note, "note"),
                "tags": [name for name in SPECIAL_TAGS if texts_of(note, name)],
                "postings": [[p.find("account").findtext("name"),
                              hundredths(p.find("post-amount").find("amount").findtext("quantity")),
                              p.get("state") == "cleared"] for p in transaction.iter("posting")],
            })
        # ledger leaves out the transactions without postings.
        compare_entries("ledger xml", entries, [e for e in case["entries"] if e["postings"]], problems)


def check_beancount(case, problems):
    path = case["path"]
    status, out, err = run(["bean-check", path])
    if status != 0 or out or err:
        problems.append("bean-check: status %s: %s%s" % (status, out, err))
    status, out, err = run(["bean-query", "-f", "csv", "-m", path,
                            "SELECT account, sum(number) AS total GROUP BY account"])
    if status != 0:
        problems.append("bean-query: status %s: %s" % (status, err))
    else:
        read = {}
        for row in list(csv.reader(io.StringIO(out)))[1:]:
            if row:
                read[row[0].strip()] = hundredths(row[1])
        compare_balances(case, "bean-query", read, problems)

    if "transactions" not in case and "entries" not in case:
        return
    from beancount import loader
    from beancount.core import data
    loaded, errors, _ = loader.load_file(path)
    if errors:
        problems.append("beancount loader: %s" % errors)
    entries = []
    for entry in loaded:
        if not isinstance(entry, data.Transaction):
            continue
        entries.append({
            "date": entry.date.isoformat(),
            "flag": entry.flag,
            "payee": (entry.payee or "").strip(),
            "narration": (entry.narration or "").strip(),
            "number": entry.meta.get("number"),
            "tags": [name for name in SPECIAL_TAGS if name in entry.tags],
            "postings": [[p.account, hundredths(str(p.units.number)), p.flag == "*"] for p in entry.postings],
        })
    if "transactions" in case and len(entries) != case["transactions"]:
        problems.append("beancount: %d transactions, expected %d" % (len(entries), case["transactions"]))
    if "entries" in case:
        compare_entries("beancount", entries, case["entries"], problems)


def check(case_path):
    with open(case_path, encoding="utf-8") as handle:
        case = json.load(handle)
    problems = []
    try:
        if case["syntax"] == "beancount":
            check_beancount(case, problems)
        else:
            check_ledger(case, problems)
    except Exception as error:  # a reader's output that does not parse
        problems.append("%s: %r" % (type(error).__name__, error))
    return ["%s: %s" % (case["path"], problem) for problem in problems]


if __name__ == "__main__":
    sys.exit(check_cases.run(check, "usage: journal_check.py CASE.json..."))
