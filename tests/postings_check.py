#!/usr/bin/python3
"""Reads postings CSVs with Python's csv module and hledger, and checks them
against the -L journal of the same databases.

    postings_check.py CASE.json [CASE.json ...]

Each CASE.json describes one postings CSV:
    {"path": "postings.csv", "journal": "money.journal", "splits": 20}

The file must start with a byte-order mark; read as "utf-8-sig", its header
must be the twelve column names and every row must have twelve fields, an
amount with two decimals, a cleared flag of true or false, a status of "",
"undated", "missing-transaction" or "imbalance", and a split ID on every row
but the imbalance rows. "splits" (optional) is how many rows are not
imbalance rows. The rows of each transaction (adjacent rows with one
transaction ID) add up to zero. Each account's rows add up to its balance in
`hledger bal` of the journal, and
`hledger -f CSV --rules-file contrib/postings.rules bal` gives exactly the
balances of the journal.

The cases run in parallel; every problem is printed, and the exit status is
1 when there is any.
"""

import csv
import io
import json
import os
import re
import subprocess
import sys
from decimal import Decimal

import check_cases

TIME_LIMIT = 120
HLEDGER_ENV = dict(os.environ, LC_ALL="C.UTF-8")
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "contrib", "postings.rules")
HEADER = ["date", "transaction", "number", "payee", "note", "account", "account_type", "amount", "currency",
          "cleared", "split", "status"]
STATUSES = ("", "undated", "missing-transaction", "imbalance")
AMOUNT = re.compile(r"-?[0-9]+\.[0-9][0-9]")


def hundredths(text):
    text = text.strip()
    if text.endswith(" PLZ"):
        text = text[:-4]
    value = Decimal(text or "0") * 100
    if value != value.to_integral_value():
        raise ValueError("not whole hundredths: %r" % text)
    return int(value)


def hledger_balances(arguments, problems):
    try:
        done = subprocess.run(["hledger"] + arguments + ["balance", "--flat", "-O", "csv"], capture_output=True,
                              timeout=TIME_LIMIT, env=HLEDGER_ENV)
    except subprocess.TimeoutExpired:
        problems.append("hledger %s timed out" % arguments)
        return {}
    if done.returncode != 0 or done.stderr:
        problems.append("hledger %s: status %d: %s" % (arguments, done.returncode,
                                                       done.stderr.decode("utf-8", "replace")))
        return {}
    balances = {}
    for row in list(csv.reader(io.StringIO(done.stdout.decode("utf-8"))))[1:]:
        if row and row[0] != "total":
            balances[row[0]] = hundredths(row[1]) if row[1] != "0" else 0
    return balances


def check(case_path):
    with open(case_path, encoding="utf-8") as handle:
        case = json.load(handle)
    path = case["path"]
    problems = []
    with open(path, "rb") as handle:
        if not handle.read(3) == b"\xef\xbb\xbf":
            problems.append("no byte-order mark")
    with open(path, encoding="utf-8-sig", newline="") as handle:
        rows = list(csv.reader(handle))
    if not rows or rows[0] != HEADER:
        problems.append("header %r" % (rows[:1],))
        return ["%s: %s" % (path, problem) for problem in problems]
    sums, groups, splits = {}, [], 0
    for number, row in enumerate(rows[1:], 2):
        if len(row) != len(HEADER):
            problems.append("row %d has %d fields: %r" % (number, len(row), row))
            continue
        field = dict(zip(HEADER, row))
        if not AMOUNT.fullmatch(field["amount"]) or field["cleared"] not in ("true", "false") or \
                field["status"] not in STATUSES or (field["split"] == "") != (field["status"] == "imbalance"):
            problems.append("row %d: %r" % (number, row))
            continue
        amount = hundredths(field["amount"])
        sums[field["account"]] = sums.get(field["account"], 0) + amount
        splits += field["status"] != "imbalance"
        if not groups or groups[-1][0] != field["transaction"]:
            groups.append([field["transaction"], 0])
        groups[-1][1] += amount
    for transaction, total in groups:
        if total != 0:
            problems.append("transaction %r adds up to %d" % (transaction, total))
    if "splits" in case and splits != case["splits"]:
        problems.append("%d rows of splits, expected %d" % (splits, case["splits"]))

    journal = hledger_balances(["-f", case["journal"]], problems)
    read = hledger_balances(["-f", path, "--rules-file", RULES], problems)
    if read != journal:
        problems.append("hledger with the rules: %s, the journal: %s" % (read, journal))
    if {name: total for name, total in sums.items() if total != 0} != journal:
        problems.append("the rows add up to %s, the journal's balances are %s" % (sums, journal))
    return ["%s: %s" % (path, problem) for problem in problems]


if __name__ == "__main__":
    sys.exit(check_cases.run(check, "usage: postings_check.py CASE.json..."))
