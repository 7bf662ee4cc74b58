// The join of the splits with their accounts and transactions: for every
// split, exactly what fetching it, its account by unique ID and its
// transaction by unique ID give, whatever the splits' order, with fewer and
// more splits than it asks ahead for, unreadable splits, missing and
// undecodable accounts and transactions, and duplicate unique IDs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "book/split_join.h"
#include "records/tables.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// What one split joins to, as text: "unreadable", or the split's fields, the
// account's name (or -) and the transaction's fields (or -).
std::string describe(const records::Split* split, const std::string* name,
                     const records::TransactionFields* transaction) {
    if (!split) return "unreadable";
    std::string text = std::to_string(split->uniqueId) + " " + std::to_string(split->transactionUid) + " " +
                       std::to_string(split->accountUid) + " " + std::to_string(split->amount) + " " +
                       std::to_string(split->lineNumber) + " " + std::to_string(split->recordFlags) + " | ";
    text += name ? *name : "-";
    text += " | ";
    if (transaction) {
        text += std::to_string(transaction->uniqueId) + " " + std::to_string(transaction->date) + " " +
                std::string(transaction->payee) + "/" + std::string(transaction->number) + "/" +
                std::string(transaction->note);
    } else {
        text += "-";
    }
    return text;
}

// A fixture of count splits pointing at transactions all over the file (a
// stride through them), every 7th split unreadable, every 5th naming a
// transaction that does not exist, every 11th an account that does not
// exist, every 13th account 3, whose lowest record does not decode.
std::string fixture(unsigned count) {
    std::string json = R"({"accounts": {"records": [
        {"uid": 1, "name": "Cash"}, {"uid": 2, "name": "Bank"}, {"uid": 3, "raw": "00"},
        {"uid": 3, "name": "Shadow"}, {"uid": 2, "name": "Bank again"}]},
      "transactions": {"records": [)";
    const unsigned transactions = 97;
    for (unsigned t = 0; t < transactions; ++t) {
        if (t > 0) json += ", ";
        const unsigned uid = 1000 + t;
        if (t % 31 == 4) {
            // Too short for its fixed fields: found by unique ID, never decoded.
            json += "{\"uid\": " + std::to_string(uid) + ", \"raw\": \"0100\"}";
        } else {
            json += "{\"uid\": " + std::to_string(uid) + ", \"date\": \"2004-0" + std::to_string(1 + t % 9) +
                    "-1" + std::to_string(t % 10) + "\", \"payee\": \"P" + std::to_string(t) +
                    "\", \"number\": \"" + std::to_string(t % 3 ? t : 0) + "\", \"note\": \"n" +
                    std::to_string(t % 4) + "\"}";
        }
    }
    // Two records with one unique ID: the lowest index is the one fetched.
    json += R"(, {"uid": 1001, "date": "2010-10-10", "payee": "Second"}]},
      "splits": {"records": [)";
    for (unsigned s = 0; s < count; ++s) {
        if (s > 0) json += ", ";
        if (s % 7 == 3) {
            json += "{\"raw\": \"00\"}";
            continue;
        }
        const unsigned transaction = s % 5 == 1 ? 5000 + s : 1000 + (s * 37) % transactions;
        const unsigned account = s % 11 == 2 ? 77 : s % 13 == 6 ? 3 : 1 + s % 2;
        json += "{\"uid\": " + std::to_string(s + 1) + ", \"transaction\": " + std::to_string(transaction) +
                ", \"account\": " + std::to_string(account) + ", \"amount\": " + std::to_string(int(s) * 17 - 900) +
                ", \"line\": " + std::to_string(s % 4) + ", \"attributes\": " + std::to_string(s % 3) + "}";
    }
    json += "]}}";
    return json;
}

TEST(SplitJoin, EverySplitJoinsAsTheFetchesByUniqueIdDo) {
    // Fewer splits than the join reads ahead, about as many, and several
    // times its ring.
    for (unsigned count : {0u, 1u, 5u, 16u, 17u, 33u, 200u}) {
        SCOPED_TRACE(count);
        TempDir dir;
        buildFixture(fixture(count), dir.path());
        records::AccountsDB accounts;
        records::SplitsDB splits;
        records::TransactionsDB transactions;
        const std::pair<records::PdbTable*, const char*> files[] = {
            {&accounts, "TallyVale-Accounts.pdb"}, {&splits, "TallyVale-Splits.pdb"},
            {&transactions, "TallyVale-Transactions.pdb"}};
        for (const auto& [table, name] : files) ASSERT_TRUE(table->open(dir.file(name).c_str()));
        ASSERT_EQ(splits.recordCount(), count);

        std::vector<std::string> expected;
        for (uint32_t index = 0; index < count; ++index) {
            const records::Split* fetched = splits.splitAt(index);
            if (!fetched) {
                expected.push_back(describe(nullptr, nullptr, nullptr));
                continue;
            }
            const records::Split split = *fetched;
            const records::Account* account = accounts.accountByUid(split.accountUid);
            const std::string name = account ? account->name : std::string();
            records::TransactionFields fields;
            const bool found = transactions.fieldsByUid(split.transactionUid, &fields);
            expected.push_back(describe(&split, account ? &name : nullptr, found ? &fields : nullptr));
        }

        std::vector<std::string> joinedLines;
        book::SplitJoin join(records::Tables{accounts, splits, transactions});
        book::SplitJoin::Joined joined;
        EXPECT_EQ(join.splitCount(), count);
        while (join.next(&joined)) {
            EXPECT_EQ(joined.index, joinedLines.size());
            if (!joined.readable) {
                EXPECT_EQ(join.accountIndexAt(joined.index), book::SplitJoin::kNone);
                joinedLines.push_back(describe(nullptr, nullptr, nullptr));
                continue;
            }
            EXPECT_EQ(join.accountIndexAt(joined.index), joined.accountIndex);
            const records::Split* split = join.split(joined.index);
            ASSERT_NE(split, nullptr);
            EXPECT_EQ(joined.amount, split->amount);
            joinedLines.push_back(describe(split, join.accountName(joined.accountIndex), joined.transaction));
        }
        EXPECT_FALSE(join.next(&joined));
        EXPECT_EQ(joinedLines, expected);
        if (count == 200) {
            // The fixture holds every case.
            const std::string all = [&] {
                std::string text;
                for (const std::string& line : expected) text += line + "\n";
                return text;
            }();
            EXPECT_NE(all.find("unreadable"), std::string::npos);
            EXPECT_NE(all.find("| - | 1"), std::string::npos);     // account missing or undecodable
            EXPECT_NE(all.find("| Cash | -"), std::string::npos);  // transaction missing
            EXPECT_NE(all.find("P0/0/n0"), std::string::npos);     // a transaction joined
            // Split 84 names account 3 and transaction 1004, neither of which decodes.
            EXPECT_NE(all.find("\n85 1004 3 528 0 0 | - | -\n"), std::string::npos);
            // Later records with a unique ID taken are never joined, not even
            // when the lowest does not decode.
            EXPECT_EQ(all.find("Shadow"), std::string::npos);
            EXPECT_EQ(all.find("again"), std::string::npos);
            EXPECT_EQ(all.find("Second"), std::string::npos);
        }
    }
}

}  // namespace
