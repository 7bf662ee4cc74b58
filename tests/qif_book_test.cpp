// The QIF file of the whole book (-Q): its exact text for a small fixture and
// in a form of the writer's, the name cleaning, and two real readers,
// Finance::QIF and Skrooge, reading back what the Palm data holds: the sample
// household, generated data sets, a hostile fixture and a table of dates.
//
// What the readers must find is worked out here from a fixture's description
// alone (QifOracle): accounts and categories, and for every transaction its
// entry in the section of its first QIF account, with the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "book/book.h"
#include "export/out_file.h"
#include "export/qif_names.h"
#include "export/writers.h"
#include "pdb_builder.h"
#include "records/tables.h"
#include "test_support.h"

using namespace testing_support;
using nlohmann::json;

namespace {

const char kSuccess[] = "QIF Book Output\nWe succeeded in parsing the files.  YIPEEE!!!\n";

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string money(int64_t hundredths) {
    const uint64_t magnitude = hundredths < 0 ? 0 - uint64_t(hundredths) : uint64_t(hundredths);
    std::string cents = std::to_string(magnitude % 100);
    if (cents.size() < 2) cents.insert(0, "0");
    return (hundredths < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + cents;
}

// ---------------------------------------------------------------------------
// What a reader must find in the book of a description. Texts are the
// description's (UTF-8, as the book is written with -U); accounts whose
// parents come before them, as the generated sets and the sample have them.

// A text as QIF lines carry it: every control character a space (the C0
// controls, DEL and the five code points Windows-1252 leaves unassigned).
std::string qifText(const std::string& utf8) {
    std::string text;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            text += ' ';
        } else if (c == 0xC2 && i + 1 < utf8.size() &&
                   std::string("\x81\x8D\x8F\x90\x9D").find(utf8[i + 1]) != std::string::npos) {
            text += ' ';
            ++i;
        } else {
            text += char(c);
        }
    }
    return text;
}

bool isCalendarDate(unsigned year, unsigned month, unsigned day) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    return day <= kDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
}

// The YYYY-MM-DD of a description's date, or empty when it names no day.
std::string dateOf(const json& date) {
    if (date.is_string()) return date.get<std::string>();
    const unsigned value = date.get<unsigned>();
    const unsigned year = (value >> 9) + 1904, month = (value >> 5) & 15, day = value & 31;
    if (!isCalendarDate(year, month, day)) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
    return text;
}

struct QifOracle {
    struct Account {
        uint32_t uid;
        std::string name, description;
        int type;
        bool qif() const { return type != 2 && type != 3; }
        std::string qifType() const {
            static const char* const kTypes[] = {"Bank", "CCard", "", "", "Oth L"};
            return type >= 0 && type <= 4 ? kTypes[type] : "Oth A";
        }
    };
    struct Entry {
        std::string section, type, date, number, payee, memo;
        int64_t amount = 0;
        bool cleared = false;
        bool openingBalance = false;  // a payee Skrooge takes as an opening balance
        std::vector<std::pair<std::string, int64_t>> others;  // category or "[account]", amount
        std::tuple<std::string, int, uint32_t> order;
    };
    std::vector<Account> accounts;  // readable, in index order
    std::vector<uint32_t> missingAccounts;
    bool unassigned = false, imbalance = false;
    std::vector<Entry> entries;  // by section, then in book order

    // names: unique ID -> expected name, for accounts whose names need
    // cleaning; any other account is named after its parent and its name.
    explicit QifOracle(const json& description, const std::map<uint32_t, std::string>& names = {}) {
        const json none = json::array();
        auto records = [&](const char* kind) -> const json& {
            return description.contains(kind) ? description[kind]["records"] : none;
        };
        std::map<uint32_t, size_t> accountOf;
        const json& accountRecords = records("accounts");
        for (size_t i = 0; i < accountRecords.size(); ++i) {
            const json& r = accountRecords[i];
            if (r.contains("raw")) continue;
            Account account{r.value("uid", uint32_t(i + 1)), r.value("name", ""), r.value("description", ""),
                            r.value("type", 0)};
            const uint32_t parent = r.value("parentId", 0u);
            if (names.count(account.uid)) {
                account.name = names.at(account.uid);
            } else if (parent && accountOf.count(parent)) {
                account.name = accounts[accountOf[parent]].name + ":" + account.name;
            }
            account.description = qifText(account.description);
            accountOf.emplace(account.uid, accounts.size());
            accounts.push_back(account);
        }

        struct Posting {
            size_t index;
            int line;
            int64_t amount;
            bool cleared;
            uint32_t account;  // unique ID
        };
        struct Group {
            const json* record = nullptr;  // none: a missing transaction
            uint32_t uid;
            size_t index;
            std::vector<Posting> postings;
        };
        std::map<uint32_t, Group> groups;  // by unique ID
        const json& transactionRecords = records("transactions");
        for (size_t i = 0; i < transactionRecords.size(); ++i) {
            const json& r = transactionRecords[i];
            if (r.contains("raw")) continue;
            const uint32_t uid = r.value("uid", uint32_t(i + 1));
            groups.emplace(uid, Group{&r, uid, i, {}});
        }
        const json& splitRecords = records("splits");
        std::set<uint32_t> missing;
        for (size_t i = 0; i < splitRecords.size(); ++i) {
            const json& r = splitRecords[i];
            if (r.contains("raw")) continue;
            const uint32_t transaction = r.value("transaction", 0u), account = r.value("account", 0u);
            Group& group = groups.try_emplace(transaction, Group{nullptr, transaction, 0, {}}).first->second;
            group.postings.push_back({i, r.value("line", 0), r.value("amount", int64_t(0)),
                                      (r.value("attributes", 0) & 1) == 0, account});
            if (!accountOf.count(account)) missing.insert(account);
        }
        missingAccounts.assign(missing.begin(), missing.end());

        auto nameOf = [&](uint32_t uid) {
            if (!accountOf.count(uid)) return "Missing account " + std::to_string(uid);
            const Account& account = accounts[accountOf[uid]];
            return account.qif() ? "[" + account.name + "]" : account.name;
        };
        // The earliest date of a dated transaction record.
        std::string firstDate;
        for (const auto& [uid, group] : groups) {
            if (!group.record) continue;
            const std::string date = dateOf(group.record->value("date", json(0)));
            if (!date.empty() && (firstDate.empty() || date < firstDate)) firstDate = date;
        }
        if (firstDate.empty()) firstDate = "2000-01-01";
        for (auto& [uid, group] : groups) {
            std::stable_sort(group.postings.begin(), group.postings.end(),
                             [](const Posting& a, const Posting& b) { return a.line < b.line; });
            // The first QIF account in the account list (index order).
            size_t first = accounts.size();
            int64_t sum = 0;
            for (const Posting& p : group.postings) {
                sum += p.amount;
                if (accountOf.count(p.account) && accounts[accountOf[p.account]].qif()) {
                    first = std::min(first, accountOf[p.account]);
                }
            }
            Entry entry;
            entry.section = first < accounts.size() ? accounts[first].name : "Unassigned";
            entry.type = first < accounts.size() ? accounts[first].qifType() : "Oth A";
            entry.cleared = first < accounts.size();
            for (const Posting& p : group.postings) {
                if (first < accounts.size() && accounts[first].uid == p.account) {
                    entry.amount += p.amount;
                    entry.cleared = entry.cleared && p.cleared;
                } else {
                    entry.others.push_back({nameOf(p.account), -p.amount});
                }
            }
            if (sum != 0) {
                entry.others.push_back({"Imbalance", sum});
                imbalance = true;
            }
            unassigned = unassigned || first == accounts.size();
            if (group.record) {
                const json& r = *group.record;
                entry.date = dateOf(r.value("date", json(0)));
                entry.number = qifText(r.value("number", ""));
                entry.payee = qifText(r.value("payee", ""));
                entry.memo = qifText(r.value("note", ""));
            } else {
                entry.payee = "Missing transaction " + std::to_string(uid);
            }
            // The book's order: by date, the undated records first, the
            // missing transactions after the records of 1904-01-01, ties in
            // index (or unique ID) order. Entries without a date of their own
            // are dated on the book's first date, their memo says so.
            entry.order = {entry.date.empty() ? "1904-01-01" : entry.date, group.record ? 0 : 1,
                           group.record ? uint32_t(group.index) : uid};
            if (entry.date.empty()) {
                entry.date = firstDate;
                entry.memo = entry.memo.empty() ? "undated" : "undated; " + entry.memo;
            }
            std::string lower = entry.payee;
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            const size_t from = lower.find_first_not_of(' '), to = lower.find_last_not_of(' ');
            entry.openingBalance = from != std::string::npos && lower.substr(from, to - from + 1) == "opening balance";
            entries.push_back(entry);
        }
        std::map<std::string, size_t> sectionPlace;
        for (size_t i = 0; i < accounts.size(); ++i) {
            if (accounts[i].qif()) sectionPlace.emplace(accounts[i].name, sectionPlace.size());
        }
        sectionPlace.emplace("Unassigned", sectionPlace.size());
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            return std::tie(sectionPlace[a.section], a.order) < std::tie(sectionPlace[b.section], b.order);
        });
    }

    // What tests/qif_parse.pl prints for the book.
    std::string financeQif(const std::string& file) const {
        std::string text = "file " + file + "\n";
        for (const Account& a : accounts) {
            if (a.qif()) text += "Account|description=" + a.description + "|name=" + a.name + "|type=" + a.qifType() + "\n";
        }
        if (unassigned) text += "Account|description=Transactions without a split on an account|name=Unassigned|type=Oth A\n";
        auto category = [&](const std::string& name, const std::string& description, bool income) {
            text += "Type:Cat|description=" + description + (income ? "|income=" : "|expense=") + "|name=" + name + "\n";
        };
        for (const Account& a : accounts) {
            if (!a.qif()) category(a.name, a.description, a.type == 2);
        }
        for (const uint32_t uid : missingAccounts) {
            category("Missing account " + std::to_string(uid), "Splits whose account is gone", false);
        }
        if (imbalance) category("Imbalance", "Differences of transactions whose splits do not add up to zero", false);
        std::vector<std::pair<std::string, std::string>> sections;
        for (const Account& a : accounts) {
            if (a.qif()) sections.push_back({a.name, a.qifType()});
        }
        if (unassigned) sections.push_back({"Unassigned", "Oth A"});
        size_t at = 0;
        for (const auto& [name, type] : sections) {
            text += "Account|name=" + name + "|type=" + type + "\n";
            for (; at < entries.size() && entries[at].section == name; ++at) {
                const Entry& e = entries[at];
                std::map<std::string, std::string> fields = {{"date", e.date}, {"transaction", money(e.amount)}};
                if (e.cleared) fields["status"] = "*";
                if (!e.number.empty()) fields["number"] = e.number;
                if (!e.payee.empty()) fields["payee"] = e.payee;
                if (!e.memo.empty()) fields["memo"] = e.memo;
                if (e.others.size() == 1) fields["category"] = e.others[0].first;
                if (e.others.size() > 1) {
                    std::string splits;
                    for (const auto& [other, amount] : e.others) {
                        splits += "{amount=" + money(amount) + "|category=" + other + "}";
                    }
                    fields["splits"] = splits;
                }
                text += "Type:" + type;
                for (const auto& [key, value] : fields) text += "|" + key + "=" + value;
                text += "\n";
            }
        }
        return text;
    }

    // What tests/skrooge_open.py must find in Skrooge's import of the book:
    // each entry an operation of its account and, for each transfer on it,
    // one of the other account in the same group. Category totals are seen
    // from the accounts (a purchase is negative). Skrooge takes an entry
    // whose payee is "Opening Balance" as the account's opening balance: no
    // date, and no other side for a transfer.
    json skrooge() const {
        json operations = json::array(), transfers = json::array();
        std::map<std::string, int64_t> balances, categories;
        for (const Account& a : accounts) {
            if (a.qif()) balances[a.name] = 0;
        }
        if (unassigned) balances["Unassigned"] = 0;
        for (const Entry& e : entries) {
            const std::string date = e.openingBalance ? "0000-00-00" : e.date;
            json group = json::array({json::array({date, e.section, e.amount})});
            balances[e.section] += e.amount;
            for (const auto& [other, amount] : e.others) {
                if (other[0] != '[') {
                    std::string name = other;
                    for (size_t at = name.find(':'); at != std::string::npos; at = name.find(':', at)) {
                        name.replace(at, 1, " > ");
                    }
                    categories[name] += amount;
                } else if (!e.openingBalance) {
                    const std::string account = other.substr(1, other.size() - 2);
                    group.push_back(json::array({e.date, account, -amount}));
                    balances[account] -= amount;
                }
            }
            for (const json& operation : group) operations.push_back(operation);
            if (group.size() > 1) transfers.push_back(group);
        }
        return json{{"balances", json::object()}, {"accounts", balances}, {"categories", categories},
                    {"operations", operations}, {"transfers", transfers}};
    }
};

struct Book {
    RunResult run;
    std::string path, text;
};

// Builds the description in dir and writes its book there (book.qif), with
// more words for the tool when given.
Book writeBook(const TempDir& dir, const std::string& description, std::vector<std::string> extra = {"-U"}) {
    buildFixture(description, dir.path());
    std::vector<std::string> args = {"-d", dir.path(), "-Q", "-o", "book.qif"};
    args.insert(args.end(), extra.begin(), extra.end());
    Book book;
    book.run = runTool(args, dir.path());
    book.path = dir.file("book.qif");
    book.text = readFile(book.path);
    return book;
}

// Builds the description in dir and writes its book there (form.qif) in a
// form of the writer's own; the text, or empty when it could not be written.
std::string writeFormBook(const TempDir& dir, const std::string& description, const exports::QifBookForm& form) {
    buildFixture(description, dir.path());
    records::AccountsDB accounts;
    records::SplitsDB splits;
    records::TransactionsDB transactions;
    accounts.open(dir.file("TallyVale-Accounts.pdb").c_str());
    splits.open(dir.file("TallyVale-Splits.pdb").c_str());
    transactions.open(dir.file("TallyVale-Transactions.pdb").c_str());
    book::Book book;
    book::buildBook(records::Tables{accounts, splits, transactions}, &book);
    exports::OutFile out;
    if (!out.open(dir.file("form.qif").c_str()) || !exports::writeQifBook(book, out, form) || !out.close()) return "";
    return readFile(dir.file("form.qif"));
}

// The same lines, or the first that differs (a large book's text is too
// long to show whole).
void expectSameLines(const std::string& got, const std::string& want) {
    size_t at = 0, line = 1;
    while (at < got.size() && at < want.size()) {
        const size_t gotEnd = got.find('\n', at), wantEnd = want.find('\n', at);
        if (got.compare(at, gotEnd - at, want, at, wantEnd - at) != 0 || gotEnd != wantEnd) break;
        at = gotEnd + 1;
        ++line;
    }
    if (got == want) return;
    auto lineAt = [at](const std::string& text) { return text.substr(at, text.find('\n', at) - at); };
    ADD_FAILURE() << "line " << line << " differs:\n  read:     " << lineAt(got) << "\n  expected: " << lineAt(want);
}

// Finance::QIF reads the book without a warning and returns what the oracle
// says.
void expectFinanceQifReads(const Book& book, const QifOracle& oracle) {
    RunResult parsed = runProgram("/usr/bin/perl", {sourceDir() + "/tests/qif_parse.pl", book.path}, ".");
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.err, "");
    expectSameLines(parsed.out, oracle.financeQif("book.qif"));
}

void expectSkroogeReads(const TempDir& dir, const Book& book, const json& expected) {
    writeFile(dir.file("skrooge.json"), expected.dump(1));
    RunResult peer = runProgram("/usr/bin/python3",
                                {sourceDir() + "/tests/skrooge_open.py", book.path, dir.file("skrooge.json")},
                                dir.path());
    EXPECT_EQ(peer.status, 0) << peer.out << peer.err;
}

// ---------------------------------------------------------------------------
// The file.

// Cash and Card are QIF accounts, Food and Pay categories, Sub a subaccount
// of Cash that comes after Card in the account list; every case of the other side: a category, a transfer, split lines
// with a transfer among them, an imbalance, a missing account, a transaction
// of categories only, one without splits, an undated one, a missing one, an
// unreadable split.
const char kFixture[] = R"({
  "accounts": {"records": [
    {"uid": 1, "name": "Cash", "description": "Wallet\r\nnotes", "type": 0},
    {"uid": 2, "name": "Card", "type": 1},
    {"uid": 3, "name": "Food", "description": "Eating", "type": 3},
    {"uid": 4, "name": "Pay", "type": 2},
    {"uid": 5, "name": "Sub", "parentId": 1, "type": 4},
    {"uid": 6, "raw": "00"}]},
  "splits": {"records": [
    {"uid": 10, "transaction": 100, "account": 1, "amount": -1250, "line": 1},
    {"uid": 11, "transaction": 100, "account": 3, "amount": 1250, "line": 2},
    {"uid": 12, "transaction": 101, "account": 2, "amount": 500, "line": 1, "attributes": 1},
    {"uid": 13, "transaction": 101, "account": 1, "amount": -500, "line": 2},
    {"uid": 14, "transaction": 102, "account": 2, "amount": -2500, "line": 1},
    {"uid": 15, "transaction": 102, "account": 3, "amount": 1000, "line": 2},
    {"uid": 16, "transaction": 102, "account": 5, "amount": 1500, "line": 3},
    {"uid": 17, "transaction": 103, "account": 1, "amount": -99, "line": 1},
    {"uid": 18, "transaction": 104, "account": 4, "amount": -200, "line": 1},
    {"uid": 19, "transaction": 104, "account": 3, "amount": 200, "line": 2},
    {"uid": 20, "transaction": 106, "account": 1, "amount": 700, "line": 1},
    {"uid": 21, "transaction": 106, "account": 42, "amount": -700, "line": 2},
    {"uid": 22, "transaction": 999, "account": 3, "amount": 55, "line": 1},
    {"uid": 23, "raw": "0000"},
    {"uid": 24, "transaction": 107, "account": 1, "amount": 1, "line": 1}]},
  "transactions": {"records": [
    {"uid": 100, "date": "2005-03-07", "payee": "Shop", "number": "12", "note": "Food"},
    {"uid": 101, "date": "2005-03-01", "payee": "Pay off"},
    {"uid": 102, "date": "2005-03-08", "payee": "Split\nup", "note": "a\r\nb"},
    {"uid": 103, "date": "2005-03-09", "payee": "Short"},
    {"uid": 104, "date": "2005-03-10", "payee": "Categories only"},
    {"uid": 105, "date": "2005-03-11", "payee": "No splits", "note": "kept"},
    {"uid": 106, "date": "2005-03-12", "payee": "Lost account"},
    {"uid": 107, "date": 0, "payee": "Someday", "note": "later"}]}
})";

TEST(QifBook, WritesTheWholeBookInQuickensOrder) {
    TempDir dir;
    Book book = writeBook(dir, kFixture, {});
    EXPECT_TRUE(endsWith(book.run.out, kSuccess)) << book.run.out;
    // The unreadable account and split are counted as after every output.
    EXPECT_EQ(book.run.err, "tallyvale2csv: " + dir.file("TallyVale-Accounts.pdb") +
                                ": 1 of 6 records cannot be read; the outputs mark or skip them\n"
                                "tallyvale2csv: " + dir.file("TallyVale-Splits.pdb") +
                                ": 1 of 15 records cannot be read; the outputs mark or skip them\n");
    EXPECT_EQ(book.run.status, 0);
    EXPECT_EQ(book.text,
              "!Option:AutoSwitch\n!Account\n"
              "NCash\nTBank\nDWallet  notes\n^\n"
              "NCard\nTCCard\nD\n^\n"
              "NCash:Sub\nTOth L\nD\n^\n"
              "NUnassigned\nTOth A\nDTransactions without a split on an account\n^\n"
              "!Clear:AutoSwitch\n"
              "!Type:Cat\n"
              "NFood\nDEating\nE\n^\n"
              "NPay\nD\nI\n^\n"
              "NMissing account 42\nDSplits whose account is gone\nE\n^\n"
              "NImbalance\nDDifferences of transactions whose splits do not add up to zero\nE\n^\n"
              "!Account\nNCash\nTBank\n^\n!Type:Bank\n"
              "D2005-03-01\nT0.01\nC*\nPSomeday\nMundated; later\nLImbalance\n^\n"
              "D2005-03-01\nT-5.00\nC*\nPPay off\nL[Card]\n^\n"
              "D2005-03-07\nT-12.50\nC*\nN12\nPShop\nMFood\nLFood\n^\n"
              "D2005-03-09\nT-0.99\nC*\nPShort\nLImbalance\n^\n"
              "D2005-03-12\nT7.00\nC*\nPLost account\nLMissing account 42\n^\n"
              "!Account\nNCard\nTCCard\n^\n!Type:CCard\n"
              "D2005-03-08\nT-25.00\nC*\nPSplit up\nMa  b\nSFood\n$-10.00\nS[Cash:Sub]\n$-15.00\n^\n"
              "!Account\nNCash:Sub\nTOth L\n^\n!Type:Oth L\n"
              "!Account\nNUnassigned\nTOth A\n^\n!Type:Oth A\n"
              "D2005-03-01\nT0.00\nPMissing transaction 999\nMundated\nSFood\n$-0.55\nSImbalance\n$0.55\n^\n"
              "D2005-03-10\nT0.00\nPCategories only\nSPay\n$2.00\nSFood\n$-2.00\n^\n"
              "D2005-03-11\nT0.00\nPNo splits\nMkept\n^\n");
    // The same book in UTF-8 reads back as the oracle says.
    TempDir utf8;
    Book converted = writeBook(utf8, kFixture);
    expectFinanceQifReads(converted, QifOracle(json::parse(kFixture)));
}

// Without accounts and transactions the book is the two lists, empty, and
// both readers take it.
TEST(QifBook, EmptyDatabasesMakeAnEmptyBook) {
    TempDir dir;
    const char description[] = R"({"accounts": {"records": []}, "splits": {"records": []},
                                   "transactions": {"records": []}})";
    Book book = writeBook(dir, description);
    EXPECT_TRUE(endsWith(book.run.out, kSuccess)) << book.run.out;
    EXPECT_EQ(book.text, "!Option:AutoSwitch\n!Account\n!Clear:AutoSwitch\n!Type:Cat\n");
    const QifOracle oracle(json::parse(description));
    expectFinanceQifReads(book, oracle);
    expectSkroogeReads(dir, book, oracle.skrooge());
}

// -Q is a main output: after the account report, the transactions file and
// the journal, before the verbose listing and the split listing; the QIF
// files of -q still come after it.
TEST(QifBook, ComesAfterTheJournalAndBeforeTheListings) {
    struct Case {
        std::vector<std::string> words;
        const char* banner;
    };
    const Case cases[] = {
        {{"-Q", "-v"}, "QIF Book Output\n"},
        {{"-o", "book.qif", "-Q"}, "QIF Book Output\n"},
        {{"-Q", "-L"}, "Journal Output\n"},
        {{"-Q", "-T"}, "Trans Output\n"},
        {{"-Q", "-A"}, "Account Output\n"},
        {{"-Q", "-q"}, "QIF Book Output\nQuicken Output\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        buildFixture(kFixture, dir.path());
        std::vector<std::string> args = {"-d", dir.path()};
        args.insert(args.end(), c.words.begin(), c.words.end());
        RunResult run = runTool(args, dir.path());
        EXPECT_EQ(run.status, 0) << c.banner;
        EXPECT_TRUE(endsWith(run.out, std::string(c.banner) + "We succeeded in parsing the files.  YIPEEE!!!\n"))
            << run.out;
    }
}

// ---------------------------------------------------------------------------
// Forms.

// With transferPartsAsEntries a transaction whose other side has a transfer
// among several parts is an entry per transfer part and one of the rest, all
// with the transaction's date and texts; their amounts add up to the one
// entry's. A transfer alone, and split lines without a transfer, are
// written as without it. Cash and Savings are bank accounts, Card a credit
// card, Fee and Food categories; each case is one transaction of Cash, so
// its entries are all of Cash's section.
TEST(QifBookForms, TransferPartsAsEntriesOfTheirOwn) {
    struct Part {
        uint32_t account;
        int amount;
    };
    struct Case {
        const char* what;
        std::vector<Part> parts;  // in line order; Cash's first
        std::string entries;      // of Cash's section
    };
    const std::string head = "C*\nPWire\nMfee incl.\n";
    const Case cases[] = {
        {"a transfer with a fee",
         {{1, -4336}, {2, 4077}, {4, 259}},
         "D2005-03-07\nT-40.77\n" + head + "L[Savings]\n^\nD2005-03-07\nT-2.59\n" + head + "LFee\n^\n"},
        {"a transfer among two categories",
         {{1, -10000}, {4, 1500}, {2, 6000}, {5, 2500}},
         "D2005-03-07\nT-60.00\n" + head + "L[Savings]\n^\nD2005-03-07\nT-40.00\n" + head +
             "SFee\n$-15.00\nSFood\n$-25.00\n^\n"},
        {"a transfer that does not balance",
         {{1, -1000}, {2, 700}},
         "D2005-03-07\nT-7.00\n" + head + "L[Savings]\n^\nD2005-03-07\nT-3.00\n" + head + "LImbalance\n^\n"},
        {"two transfers",
         {{1, -3000}, {2, 2000}, {3, 1000}},
         "D2005-03-07\nT-20.00\n" + head + "L[Savings]\n^\nD2005-03-07\nT-10.00\n" + head + "L[Card]\n^\n"},
        {"a plain transfer", {{1, -5000}, {2, 5000}}, "D2005-03-07\nT-50.00\n" + head + "L[Savings]\n^\n"},
        {"categories only",
         {{1, -3000}, {4, 1000}, {5, 2000}},
         "D2005-03-07\nT-30.00\n" + head + "SFee\n$-10.00\nSFood\n$-20.00\n^\n"},
    };
    exports::QifBookForm form;
    form.transferPartsAsEntries = true;
    const std::string cash = "!Account\nNCash\nTBank\n^\n!Type:Bank\n";
    const std::string savings = "!Account\nNSavings\nTBank\n^\n!Type:Bank\n";
    for (const Case& c : cases) {
        json description = {{"accounts", {{"records", {{{"uid", 1}, {"name", "Cash"}, {"type", 0}},
                                                        {{"uid", 2}, {"name", "Savings"}, {"type", 0}},
                                                        {{"uid", 3}, {"name", "Card"}, {"type", 1}},
                                                        {{"uid", 4}, {"name", "Fee"}, {"type", 3}},
                                                        {{"uid", 5}, {"name", "Food"}, {"type", 3}}}}}},
                            {"splits", {{"records", json::array()}}},
                            {"transactions", {{"records", {{{"uid", 100}, {"date", "2005-03-07"}, {"payee", "Wire"},
                                                            {"note", "fee incl."}}}}}}};
        for (size_t line = 0; line < c.parts.size(); ++line) {
            description["splits"]["records"].push_back({{"transaction", 100}, {"account", c.parts[line].account},
                                                        {"amount", c.parts[line].amount}, {"line", int(line)}});
        }
        TempDir dir;
        const std::string text = writeFormBook(dir, description.dump(), form);
        const size_t from = text.find(cash), to = text.find(savings);
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.substr(from + cash.size(), to - from - cash.size()), c.entries) << c.what;
        // The lists before the sections are the plain form's.
        const std::string plain = writeFormBook(dir, description.dump(), exports::QifBookForm());
        EXPECT_EQ(text.substr(0, from), plain.substr(0, plain.find(cash))) << c.what;
    }
}

// An account's postings in one transaction can add up to more than 32 bits
// hold: the entry keeps every cent, in the plain form and with each
// transfer in both sections too, where the other account's entry is the
// transfer's own amount.
TEST(QifBookForms, AnAccountsSumBeyondThirtyTwoBits) {
    const json description = {
        {"accounts", {{"records", {{{"uid", 1}, {"name", "Cash"}, {"type", 0}},
                                   {{"uid", 2}, {"name", "Savings"}, {"type", 0}},
                                   {{"uid", 4}, {"name", "Fee"}, {"type", 3}}}}}},
        {"splits", {{"records", {{{"transaction", 100}, {"account", 1}, {"amount", 2147483647}, {"line", 1}},
                                 {{"transaction", 100}, {"account", 1}, {"amount", 2147483647}, {"line", 2}},
                                 {{"transaction", 100}, {"account", 2}, {"amount", -2147483647}, {"line", 3}},
                                 {{"transaction", 100}, {"account", 4}, {"amount", -2147483647}, {"line", 4}}}}}},
        {"transactions", {{"records", {{{"uid", 100}, {"date", "2005-03-07"}, {"payee", "Big"}}}}}}};
    const std::string cash = "!Account\nNCash\nTBank\n^\n!Type:Bank\n";
    const std::string cashEntry =
        "D2005-03-07\nT42949672.94\nC*\nPBig\nS[Savings]\n$21474836.47\nSFee\n$21474836.47\n^\n";
    const std::string savings = "!Account\nNSavings\nTBank\n^\n!Type:Bank\n";
    TempDir dir;
    const std::string plain = writeFormBook(dir, description.dump(), exports::QifBookForm());
    ASSERT_NE(plain.find(cash), std::string::npos) << plain;
    EXPECT_EQ(plain.substr(plain.find(cash)), cash + cashEntry + savings);
    exports::QifBookForm both;
    both.transfersInBothSections = true;
    const std::string text = writeFormBook(dir, description.dump(), both);
    ASSERT_NE(text.find(cash), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find(cash)),
              cash + cashEntry + savings + "D2005-03-07\nT-21474836.47\nC*\nPBig\nL[Cash]\n^\n");
}

// Each order of a date's parts, at the ends of the years a date can name and
// where every digit differs: the writer puts the month and day piece and the
// year piece of its tables over each other.
TEST(QifBookForms, EveryOrderOfADate) {
    struct Case {
        const char* date;
        const char* yearMonthDay;
        const char* monthDayYear;
        const char* dayMonthYear;
    };
    const Case cases[] = {
        {"1904-01-01", "1904-01-01", "01/01/1904", "01/01/1904"},
        {"1999-12-31", "1999-12-31", "12/31/1999", "31/12/1999"},
        {"2000-02-29", "2000-02-29", "02/29/2000", "29/02/2000"},
        {"2018-09-27", "2018-09-27", "09/27/2018", "27/09/2018"},
        {"2031-12-31", "2031-12-31", "12/31/2031", "31/12/2031"},
    };
    json description = {{"accounts", {{"records", {{{"uid", 1}, {"name", "Bank"}}, {{"uid", 2}, {"name", "Misc"}, {"type", 3}}}}}},
                        {"splits", {{"records", json::array()}}},
                        {"transactions", {{"records", json::array()}}}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint32_t t = uint32_t(100 + i);
        description["transactions"]["records"].push_back(
            {{"uid", t}, {"date", cases[i].date}, {"payee", "case " + std::to_string(i)}});
        description["splits"]["records"].push_back({{"transaction", t}, {"account", 1}, {"amount", -100 - int(i)}});
        description["splits"]["records"].push_back({{"transaction", t}, {"account", 2}, {"amount", 100 + int(i)}});
    }
    using Dates = exports::QifBookForm::Dates;
    for (const Dates order : {Dates::YearMonthDay, Dates::MonthDayYear, Dates::DayMonthYear}) {
        exports::QifBookForm form;
        form.dates = order;
        TempDir dir;
        const std::string text = writeFormBook(dir, description.dump(), form);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const char* date = order == Dates::YearMonthDay   ? cases[i].yearMonthDay
                               : order == Dates::MonthDayYear ? cases[i].monthDayYear
                                                              : cases[i].dayMonthYear;
            const std::string entry = std::string("D") + date + "\nT" + money(-100 - int(i)) + "\nC*\nPcase " +
                                      std::to_string(i) + "\nLMisc\n^\n";
            EXPECT_NE(text.find(entry), std::string::npos) << entry << text;
        }
    }
}

// ---------------------------------------------------------------------------
// Readers.

json sampleDescription() { return json::parse(readFile(sourceDir() + "/samples/household.json")); }

// The household: three payees "Opening balance" against the equity account
// Opening Balances, which Skrooge takes as the opening balances of Current
// Account, Savings and Visa, so that Opening Balances stays empty there; every
// other account has the balance of its splits (Current Account 7891.01,
// Savings 5625.90, Visa -97.70, Wallet 200.15), and each transfer is one.
TEST(QifBookReaders, FinanceQifAndSkroogeReadTheHousehold) {
    TempDir dir;
    const json description = sampleDescription();
    Book book = writeBook(dir, description.dump());
    EXPECT_TRUE(endsWith(book.run.out, kSuccess)) << book.run.out;
    EXPECT_EQ(book.run.err, "");
    const QifOracle oracle(description);
    expectFinanceQifReads(book, oracle);
    json expected = oracle.skrooge();
    EXPECT_EQ(expected["accounts"]["Current Account"], 789101);
    EXPECT_EQ(expected["accounts"]["Wallet"], 20015);
    EXPECT_EQ(expected["accounts"]["Opening Balances"], 0);
    EXPECT_EQ(expected["transfers"].size(), 8u);
    expectSkroogeReads(dir, book, expected);
}

// Generated sets: many accounts with subaccounts, lone splits (an
// imbalance each), splits of deleted transactions (missing transactions).
// Skrooge takes 4 ms an operation, so it reads the smaller set.
TEST(QifBookReaders, FinanceQifAndSkroogeReadGeneratedSets) {
    struct Case {
        unsigned transactions, accounts;
        bool orphanHalf, skrooge;
    };
    for (const Case& c : {Case{6000, 80, false, false}, Case{1500, 40, true, true}}) {
        std::string error;
        const json description = tvbuild::generateDescription(c.transactions, c.accounts, c.orphanHalf, &error);
        ASSERT_FALSE(description.is_null()) << error;
        TempDir dir;
        Book book = writeBook(dir, description.dump());
        EXPECT_TRUE(endsWith(book.run.out, kSuccess)) << book.run.out;
        const QifOracle oracle(description);
        expectFinanceQifReads(book, oracle);
        if (c.skrooge) expectSkroogeReads(dir, book, oracle.skrooge());
    }
}

// Names that QIF readers would take apart or trim, and names that clash.
// Accounts and categories are named apart: Food is both; the tool's own
// names (Unassigned, Imbalance, Missing account 42) go to no Palm account
// of their kind. Each account has a transaction with the account Bank or the
// category Misc, whose texts are hostile too.
TEST(QifBookNames, HostileNamesAreOnePartEachAndUnique) {
    struct Case {
        uint32_t uid;
        std::string name;
        int type;  // 0 a QIF account, 3 a category
        uint32_t parent;
        std::string qifName;
    };
    const std::vector<Case> cases = {
        {1, "Bank", 0, 0, "Bank"},
        {2, "Misc", 3, 0, "Misc"},
        {3, "a:b", 0, 0, "a-b"},
        {4, "x/y", 3, 0, "x-y"},
        {5, "[Card]", 1, 0, "(Card)"},
        {6, "Smith, John", 3, 0, "Smith- John"},
        {7, "a;b", 3, 0, "a-b"},
        {8, ",lead", 3, 0, "-lead"},
        {9, ";lead", 3, 0, "-lead 9"},
        {10, "  padded  ", 0, 0, "padded"},
        {11, "\u00a0nbsp\u00a0", 3, 0, "nbsp"},
        {12, "line\r\nbreak", 0, 0, "line  break"},
        {13, "tab\tinside", 3, 0, "tab inside"},
        {14, "\u0001ctl\u007f", 0, 0, "ctl"},
        {15, "^caret", 3, 0, "^caret"},
        {16, "!Type:Bank", 0, 0, "!Type-Bank"},
        {17, "Caf\u00e9 \u20ac \u2019", 3, 0, "Caf\u00e9 \u20ac \u2019"},
        {18, "\u0081odd\u009d", 0, 0, "odd"},
        {19, "", 0, 0, "Account 19"},
        {20, " \u00a0 ", 3, 0, "Account 20"},
        {21, "Cash", 0, 0, "Cash"},
        {22, "Cash", 4, 0, "Cash 22"},
        {23, "Cash 22", 0, 0, "Cash 22 23"},
        {24, "Unassigned", 0, 0, "Unassigned 24"},
        {25, "Unassigned", 3, 0, "Unassigned"},
        {26, "Imbalance", 3, 0, "Imbalance 26"},
        {27, "Missing account 42", 2, 0, "Missing account 42 27"},
        {28, "Food", 0, 0, "Food"},
        {29, "Food", 3, 0, "Food"},
        {30, "c/d", 3, 4, "x-y:c-d"},
        {31, "sub]", 5, 3, "a-b:sub)"},
        {32, "Bank", 0, 0, "Bank 32"},
    };
    const std::vector<std::string> texts = {"^",          "^\nx",        "!Type:Bank",      "[Card]", "a:b/c, d;e",
                                            "\u0001\u001f", "\u00e9\u20ac\u2026", " padded ", "D2005-01-01", "\u00a0",
                                            "12a",        "L[Bank]"};
    json description = {{"accounts", {{"records", json::array()}}},
                        {"splits", {{"records", json::array()}}},
                        {"transactions", {{"records", json::array()}}}};
    std::map<uint32_t, std::string> names;
    for (const Case& c : cases) {
        json account = {{"uid", c.uid}, {"name", c.name}, {"type", c.type}};
        if (c.parent) account["parentId"] = c.parent;
        description["accounts"]["records"].push_back(account);
        names[c.uid] = c.qifName;
        const uint32_t t = 100 + c.uid;
        const std::string& text = texts[c.uid % texts.size()];
        description["transactions"]["records"].push_back(
            {{"uid", t}, {"date", "2005-03-07"}, {"payee", text}, {"number", texts[(c.uid + 1) % texts.size()]},
             {"note", texts[(c.uid + 2) % texts.size()]}});
        const bool qif = c.type != 2 && c.type != 3;
        description["splits"]["records"].push_back({{"transaction", t}, {"account", c.uid}, {"amount", -int(c.uid)}});
        description["splits"]["records"].push_back(
            {{"transaction", t}, {"account", qif ? 2 : 1}, {"amount", int(c.uid)}, {"line", 1}});
    }
    description["splits"]["records"].push_back({{"transaction", 101}, {"account", 42}, {"amount", 0}, {"line", 2}});
    TempDir dir;
    Book book = writeBook(dir, description.dump());
    EXPECT_TRUE(endsWith(book.run.out, kSuccess)) << book.run.out;
    const QifOracle oracle(description, names);
    expectFinanceQifReads(book, oracle);
    expectSkroogeReads(dir, book, oracle.skrooge());
}

// Dates come as YYYY-MM-DD, which Skrooge reads right even when no day of the
// file is above 12 (it reads Quicken's MM/DD/YYYY day first then); a date
// that names no day is the book's first date (here 1904-01-01, a real date
// of the book), and the memo says "undated".
TEST(QifBookDates, DatesReadersCouldMisread) {
    struct Case {
        json date;
        const char* qifDate;
    };
    auto raw = [](unsigned year, unsigned month, unsigned day) { return ((year - 1904) << 9) | (month << 5) | day; };
    const Case cases[] = {
        {"2005-01-02", "2005-01-02"},        {"2005-02-01", "2005-02-01"},      {"2005-12-11", "2005-12-11"},
        {"2005-11-12", "2005-11-12"},        {"2005-03-04", "2005-03-04"},      {"1904-01-01", "1904-01-01"},
        {"1904-01-02", "1904-01-02"},        {"2000-02-29", "2000-02-29"},      {"2031-12-12", "2031-12-12"},
        {raw(2005, 2, 30), "1904-01-01"},    {raw(2001, 2, 29), "1904-01-01"},  {raw(2005, 13, 1), "1904-01-01"},
        {raw(2005, 0, 5), "1904-01-01"},     {raw(2005, 5, 0), "1904-01-01"},   {0, "1904-01-01"},
    };
    json description = {{"accounts", {{"records", {{{"uid", 1}, {"name", "Bank"}}, {{"uid", 2}, {"name", "Misc"}, {"type", 3}}}}}},
                        {"splits", {{"records", json::array()}}},
                        {"transactions", {{"records", json::array()}}}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint32_t t = uint32_t(100 + i);
        description["transactions"]["records"].push_back(
            {{"uid", t}, {"date", cases[i].date}, {"payee", "case " + std::to_string(i)}});
        description["splits"]["records"].push_back({{"transaction", t}, {"account", 1}, {"amount", -100 - int(i)}});
        description["splits"]["records"].push_back({{"transaction", t}, {"account", 2}, {"amount", 100 + int(i)}});
    }
    TempDir dir;
    Book book = writeBook(dir, description.dump());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string entry = std::string("D") + cases[i].qifDate + "\nT" + money(-100 - int(i)) + "\nC*\nPcase " +
                                  std::to_string(i) + "\n";
        EXPECT_NE(book.text.find(entry), std::string::npos) << entry;
        EXPECT_EQ(book.text.find(entry + "Mundated\n") != std::string::npos, cases[i].date.is_number()) << entry;
    }
    const QifOracle oracle(description);
    expectFinanceQifReads(book, oracle);
    expectSkroogeReads(dir, book, oracle.skrooge());
}

}  // namespace
