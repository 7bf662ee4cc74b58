#!/usr/bin/python3
"""Converts a GnuCash XML document (or an OFX file) with Skrooge and checks
what it read.

    skrooge_open.py BOOK EXPECTED.json

EXPECTED.json:
    {"balances": {"Current Account": 789101, ...}}

Each listed account must be one Skrooge imported as an account, with that
balance in hundredths (the sum of its operations). Skrooge has its own model:
income and expense accounts become categories, accounts of a type it does not
know are dropped, so only accounts it keeps as accounts are listed; "balances"
may be empty, and then the book only has to convert.

skroogeconvert runs headless (Qt's offscreen platform, a scratch home and
runtime directory) in a child process with a time limit. Exit status 0 when
everything matches, 1 on a mismatch, 2 when Skrooge did not finish in time,
3 when it failed or crashed.
"""

import csv
import json
import os
import subprocess
import sys
import tempfile

TIME_LIMIT = 120


def main():
    if len(sys.argv) != 3:
        print("usage: skrooge_open.py BOOK EXPECTED.json", file=sys.stderr)
        return 3
    book, expected_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(expected_path, encoding="utf-8") as handle:
        expected = json.load(handle)
    with tempfile.TemporaryDirectory(prefix="skrooge-") as scratch:
        home = os.path.join(scratch, "home")
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(home)
        os.mkdir(runtime, 0o700)
        environment = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
                           XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"))
        # Skrooge knows the format by the extension: the book's own, or
        # .gnucash.
        source = os.path.join(scratch, "book" + (os.path.splitext(book)[1] or ".gnucash"))
        with open(book, "rb") as given, open(source, "wb") as copy:
            copy.write(given.read())
        output = os.path.join(scratch, "operations.csv")
        try:
            child = subprocess.run(["skroogeconvert", "--in", source, "--out", output], capture_output=True,
                                   text=True, errors="replace", timeout=TIME_LIMIT, env=environment, cwd=scratch)
        except subprocess.TimeoutExpired:
            print("Skrooge did not finish converting %s within %d s" % (book, TIME_LIMIT))
            return 2
        said = "\n".join(line for line in (child.stdout + child.stderr).splitlines() if "WARNING" not in line)
        if child.returncode != 0 or not os.path.exists(output):
            print("Skrooge failed on %s (status %d):\n%s" % (book, child.returncode, said))
            return 3
        balances = {}
        with open(output, encoding="utf-8", newline="") as handle:
            for row in csv.DictReader(handle, delimiter=";"):
                # Amounts come with two decimals: counted in hundredths, exactly.
                whole, _, cents = row["amount"].lstrip("-").partition(".")
                hundredths = int(whole) * 100 + int((cents + "00")[:2])
                sign = -1 if row["amount"].startswith("-") else 1
                balances[row["account"]] = balances.get(row["account"], 0) + sign * hundredths

    problems = []
    for name, balance in sorted(expected["balances"].items()):
        if name not in balances:
            problems.append("account %r is missing (Skrooge has %s)" % (name, sorted(balances)))
        elif balances[name] != balance:
            problems.append("account %r: balance %d, expected %d" % (name, balances[name], balance))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
