"""Checks -J documents against the descriptions their databases were built
from (the fixture builder's JSON).

    json_check.py DOCUMENT DESCRIPTION [DOCUMENT DESCRIPTION]...

Each document must be UTF-8 and strict JSON (no raw control character in a
string). Its accounts, transactions, postings and counts must be the Palm
data of the description: every text as the handheld's bytes read as
Windows-1252 (its five unassigned bytes as U+0081 etc.), the accounts in an
order that puts every parent first, the transactions in the book's order.
A description with damage or raw records is checked for the document's own
sums and cross references only. Prints each problem and exits 1 on any.
"""
import json
import sys

FIRST_DAY = (1 << 5) | 1  # 1904-01-01
KINDS = ["asset", "liability", "income", "expense", "equity", "unknown"]
TYPE_WORDS = ["Asset", "Liability", "Income", "Expense", "Equity", "Unknown"]

problems = []


def problem(where, text):
    problems.append(f"{where}: {text}")


def palm_bytes(text):
    """The bytes the builder stores for a description's text."""
    out = bytearray()
    for ch in text:
        out += bytes([ord(ch)]) if ord(ch) <= 0xFF else ch.encode("cp1252")
    return bytes(out)


def shown(data):
    """Palm bytes as the document must give them."""
    return "".join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode("cp1252") for b in data)


def text_of(text):
    return shown(palm_bytes(text or ""))


def date_value(value):
    if isinstance(value, int):
        return value
    if not value:
        return 0
    year, month, day = (int(part) for part in value.split("-"))
    return ((year - 1904) << 9) | (month << 5) | day


def is_calendar(value):
    year, month, day = (value >> 9) + 1904, (value >> 5) & 0x0F, value & 0x1F
    days = [31, 28 + (year % 4 == 0), 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    return 1 <= month <= 12 and 1 <= day <= days[month - 1]


def date_text(value):
    return f"{(value >> 9) + 1904:04d}-{(value >> 5) & 0x0F:02d}-{value & 0x1F:02d}"


def amount_ok(where, amount, hundredths=None):
    if set(amount) != {"hundredths", "decimal"}:
        problem(where, f"amount {amount}")
        return
    value = amount["hundredths"]
    sign = "-" if value < 0 else ""
    if amount["decimal"] != f"{sign}{abs(value) // 100}.{abs(value) % 100:02d}":
        problem(where, f"decimal {amount['decimal']} for {value}")
    if hundredths is not None and value != hundredths:
        problem(where, f"{value}, not {hundredths}")


def check_shape(name, doc):
    """What holds in every document, whatever the data."""
    by_index = {account["index"]: account for account in doc["accounts"]}
    place = {account["index"]: k for k, account in enumerate(doc["accounts"])}
    sums = {}
    counts = {}
    seen_splits = set()
    for account in doc["accounts"]:
        where = f"{name} account {account['index']}"
        for key in ("balance", "expectedBalance", "creditLimit", "splitBalance"):
            amount_ok(where, account[key])
        if account["kind"] != KINDS[min(account["type"], 5)] or account["typeWord"] != TYPE_WORDS[min(account["type"], 5)]:
            problem(where, f"kind {account['kind']} / {account['typeWord']} for type {account['type']}")
        parent = account["parentIndex"]
        if parent is not None:
            if parent not in by_index or by_index[parent]["uid"] != account["parent"]:
                problem(where, f"parent {account['parent']} at {parent}")
            elif place[parent] > place[account["index"]]:
                problem(where, "comes before its parent")
    for transaction in doc["transactions"]:
        where = f"{name} transaction {transaction['uid']}"
        total = 0
        for posting in transaction["postings"]:
            amount_ok(where, posting["amount"])
            total += posting["amount"]["hundredths"]
            seen_splits.add(posting["index"])
            if posting["accountIndex"] is None:
                if posting["account"] not in doc["missingAccounts"]:
                    problem(where, f"account {posting['account']} neither found nor missing")
            else:
                if by_index[posting["accountIndex"]]["uid"] != posting["account"]:
                    problem(where, f"posting account {posting['account']} at {posting['accountIndex']}")
                sums[posting["accountIndex"]] = sums.get(posting["accountIndex"], 0) + posting["amount"]["hundredths"]
                counts[posting["accountIndex"]] = counts.get(posting["accountIndex"], 0) + 1
        amount_ok(where, transaction["sum"], total)
        if ("unbalanced" in transaction["status"]) != (total != 0):
            problem(where, f"status {transaction['status']} with sum {total}")
    for account in doc["accounts"]:
        amount_ok(f"{name} account {account['index']} splits", account["splitBalance"], sums.get(account["index"], 0))
        if account["splitCount"] != counts.get(account["index"], 0):
            problem(name, f"account {account['index']}: {account['splitCount']} splits")
    splits = doc["databases"]["splits"]
    if len(seen_splits) + len(doc["unreadable"]) != splits["records"] or set(doc["unreadable"]) & seen_splits:
        problem(name, f"{len(seen_splits)} postings and {len(doc['unreadable'])} unreadable of {splits['records']}")
    if splits["unreadable"] != len(doc["unreadable"]):
        problem(name, "unreadable splits count")


def check_data(name, doc, description):
    """The document against the Palm data of an undamaged description."""
    accounts = description.get("accounts", {}).get("records", [])
    splits = description.get("splits", {}).get("records", [])
    transactions = description.get("transactions", {}).get("records", [])
    for kind, records in (("accounts", accounts), ("splits", splits), ("transactions", transactions)):
        stored = doc["databases"][kind]
        header = description.get(kind, {}).get("header", {}).get("name", "TallyVale-" + kind.capitalize())
        if stored["records"] != len(records) or stored["name"] != text_of(header):
            problem(name, f"{kind} database {stored}")
    unreadable = [k for k, split in enumerate(splits) if "raw" in split]
    if doc["unreadable"] != unreadable:
        problem(name, f"unreadable {doc['unreadable']}, not {unreadable}")

    uid_of = lambda k, record: record.get("uid", k + 1)
    account_at = {uid_of(k, a): k for k, a in reversed(list(enumerate(accounts)))}

    def linked_parent(k):
        parent = accounts[k].get("parentId", 0)
        if parent not in account_at:
            return None
        own, at, steps = uid_of(k, accounts[k]), account_at[parent], 0
        while steps <= len(accounts):
            if uid_of(at, accounts[at]) == own:
                return None
            up = accounts[at].get("parentId", 0)
            if up not in account_at:
                return account_at[parent]
            at, steps = account_at[up], steps + 1
        return None

    listed = {account["index"]: account for account in doc["accounts"]}
    if sorted(listed) != list(range(len(accounts))):
        problem(name, f"accounts {sorted(listed)}")
    for k, record in enumerate(accounts):
        got = listed.get(k)
        if got is None:
            continue
        where = f"{name} account {k}"
        parent = linked_parent(k)
        names = []
        at = k
        while at is not None:
            names.insert(0, text_of(accounts[at].get("name")))
            at = linked_parent(at)
        expected = {
            "uid": uid_of(k, record), "name": text_of(record.get("name")), "fullName": ":".join(names),
            "description": text_of(record.get("description")), "type": record.get("type", 0),
            "parent": None if parent is None else uid_of(parent, accounts[parent]), "parentIndex": parent,
            "creditAccount": bool(record.get("creditAccount", False)),
        }
        for key, value in expected.items():
            if got[key] != value:
                problem(where, f"{key} {got[key]!r}, not {value!r}")
        for key in ("balance", "expectedBalance", "creditLimit"):
            amount_ok(where, got[key], record.get(key, 0))
        mine = [s for s in splits if "raw" not in s and s.get("account", 0) == expected["uid"]]
        amount_ok(where + " splitBalance", got["splitBalance"], sum(s.get("amount", 0) for s in mine))
        if got["splitCount"] != len(mine):
            problem(where, f"splitCount {got['splitCount']}, not {len(mine)}")

    # The book's order: dated records by date, the undated ones on the first
    # day, the missing transactions (by unique ID) after that day's records.
    transaction_at = {uid_of(k, t): k for k, t in reversed(list(enumerate(transactions)))}
    readable = [k for k, split in enumerate(splits) if "raw" not in split]
    missing = sorted({splits[k].get("transaction", 0) for k in readable} - set(transaction_at))
    keyed = []
    for k, record in enumerate(transactions):
        value = date_value(record.get("date", 0))
        keyed.append(((value if is_calendar(value) else FIRST_DAY, 0, k), ("record", k)))
    keyed += [((FIRST_DAY, 1, uid), ("missing", uid)) for uid in missing]
    order = [item for _, item in sorted(keyed)]
    if len(order) != len(doc["transactions"]):
        problem(name, f"{len(doc['transactions'])} transactions, not {len(order)}")
    for (what, key), got in zip(order, doc["transactions"]):
        where = f"{name} transaction {got['uid']}"
        if what == "record":
            record = transactions[key]
            value = date_value(record.get("date", 0))
            uid = uid_of(key, record)
            expected = {
                "uid": uid, "index": key, "dateValue": value, "date": date_text(value) if is_calendar(value) else None,
                "number": text_of(record.get("number")), "payee": text_of(record.get("payee")),
                "note": text_of(record.get("note")), "splitCount": record.get("numSplits", 0),
                "scheduled": bool(record.get("scheduled", False)),
            }
            status = (["undated"] if not is_calendar(value) else []) + (["scheduled"] if expected["scheduled"] else [])
            if expected["scheduled"]:
                repeat = record.get("repeat", {})
                end = date_value(repeat.get("endDate", 0))
                expected["repeat"] = {
                    "interval": ["Daily", "Weekly", "Monthly", "Yearly"][repeat["interval"]] if repeat.get("interval", 0) < 4
                    else "Unknown", "intervalValue": repeat.get("interval", 0), "frequency": repeat.get("frequency", 0),
                    "repeatOn": repeat.get("repeatOn", 0), "repeats": repeat.get("numRepeats", 0),
                    "endDate": date_text(end) if is_calendar(end) else None, "endDateValue": end,
                    "endByDate": bool(repeat.get("endByDate")), "toBeCleared": bool(repeat.get("toBeCleared")),
                }
            else:
                expected["repeat"] = None
            mine = [k for k in readable if splits[k].get("transaction", 0) == uid and transaction_at[uid] == key]
        else:
            expected = {"uid": key, "index": None, "date": None, "dateValue": None, "payee": "", "note": "",
                        "number": "", "scheduled": False, "repeat": None}
            status = ["missing-transaction"]
            mine = [k for k in readable if splits[k].get("transaction", 0) == key]
        for field, value in expected.items():
            if got[field] != value:
                problem(where, f"{field} {got[field]!r}, not {value!r}")
        total = sum(splits[k].get("amount", 0) for k in mine)
        if got["status"] != (["missing-transaction"] if what == "missing" else []) + [
                word for word in status if word != "missing-transaction"] + (["unbalanced"] if total else []):
            problem(where, f"status {got['status']}")
        mine.sort(key=lambda k: (splits[k].get("line", 0), k))
        postings = [{
            "split": uid_of(k, splits[k]), "index": k, "line": splits[k].get("line", 0),
            "account": splits[k].get("account", 0),
            "accountIndex": account_at.get(splits[k].get("account", 0)),
            "amount": splits[k].get("amount", 0), "cleared": not splits[k].get("attributes", 0) & 1,
        } for k in mine]
        shown_postings = [dict(p, amount=p["amount"]["hundredths"]) for p in got["postings"]]
        if shown_postings != postings:
            problem(where, f"postings {shown_postings}\n    not {postings}")


def main():
    arguments = sys.argv[1:]
    for document, description_path in zip(arguments[::2], arguments[1::2]):
        with open(document, "rb") as source:
            data = source.read()
        try:
            doc = json.loads(data.decode("utf-8"))
        except ValueError as error:
            problem(document, f"not strict UTF-8 JSON: {error}")
            continue
        with open(description_path, encoding="utf-8") as source:
            description = json.load(source)
        keys = ["version", "currency", "databases", "accounts", "missingAccounts", "transactions", "unreadable"]
        if list(doc) != keys:
            problem(document, f"keys {list(doc)}")
            continue
        check_shape(document, doc)
        # Raw records other than splits too short to read take the data
        # check beyond what it knows.
        damaged = any("damage" in part or any("raw" in record and (kind != "splits" or len(record["raw"]) >= 26)
                                              for record in part.get("records", []))
                      for kind, part in description.items() if isinstance(part, dict))
        if not damaged:
            check_data(document, doc, description)
    for text in problems:
        print(text)
    sys.exit(1 if problems else 0)


main()
