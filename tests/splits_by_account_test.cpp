// The per-account grouping the QIF export and the account report share: each
// account's splits in index order, splits of unknown accounts and unreadable
// splits left out, and the transaction texts viewed in place exactly as the
// decoder reads them, whichever NULs the record lacks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/splits_by_account.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

TEST(SplitsByAccount, GroupsByAccountAndViewsTheTextsAsTheDecoderReadsThem) {
    TempDir dir;
    // Transaction records by hand (16 fixed bytes: split count, 0, date, method,
    // 0, flag word, 8 zeros), then texts with and without their NULs.
    const std::string fixed = "01002E67000000000000000000000000";
    const std::string fixedScheduled = "01002E67000080000000000000000000" "000000000000000000000000";
    std::string json = R"({
      "accounts": {"records": [{"uid": 1, "name": "One"}, {"uid": 2, "name": "Two"},
                               {"uid": 1, "name": "One again"}]},
      "splits": {"records": [
        {"transaction": 10, "account": 2, "amount": 1},
        {"transaction": 11, "account": 1, "amount": 2},
        {"transaction": 12, "account": 2, "amount": 3},
        {"transaction": 13, "account": 1, "amount": 4},
        {"transaction": 14, "account": 9, "amount": 5},
        {"raw": "00"},
        {"transaction": 15, "account": 2, "amount": 6},
        {"transaction": 99, "account": 1, "amount": 7},
        {"transaction": 16, "account": 2, "amount": 8},
        {"transaction": 17, "account": 1, "amount": 9}]},
      "transactions": {"records": [)";
    const struct {
        int uid;
        const std::string* head;
        const char* texts;
    } records[] = {{10, &fixed, "506179005031005368" "6F7000"}, {11, &fixed, "506179"}, {12, &fixed, "5061790031"},
                   {13, &fixed, "000000"},  {14, &fixed, "41004200430044"}, {15, &fixedScheduled, "58005900"},
                   {16, nullptr, "0100"},   {17, &fixed, ""}};
    for (const auto& r : records) {
        if (r.uid != 10) json.append(", ");
        json.append("{\"uid\": ").append(std::to_string(r.uid)).append(", \"raw\": \"");
        if (r.head) json.append(*r.head);
        json.append(r.texts).append("\"}");
    }
    json.append("]}}");
    testing_support::buildFixture(json, dir.path());
    records::AccountsDB accounts;
    records::SplitsDB splits;
    records::TransactionsDB transactions;
    ASSERT_TRUE(accounts.open(dir.file("TallyVale-Accounts.pdb").c_str()));
    ASSERT_TRUE(splits.open(dir.file("TallyVale-Splits.pdb").c_str()));
    ASSERT_TRUE(transactions.open(dir.file("TallyVale-Transactions.pdb").c_str()));
    exports::SplitsByAccount byAccount;
    byAccount.build(accounts, splits, transactions, splits.recordCount());

    auto describe = [&](uint32_t accountUid) {
        std::vector<std::string> lines;
        const auto [first, end] = byAccount.rangeOf(accountUid);
        for (size_t at = first; at < end; ++at) {
            const exports::AccountSplit split = byAccount.at(at);
            std::string line = std::to_string(split.amount);
            if (split.hasTransaction) {
                line.append(" ").append(std::to_string(split.date)).append(" [");
                line.append(split.payee).append("|").append(split.number).append("|");
                line.append(split.note).append("]");
            }
            lines.push_back(line);
        }
        return lines;
    };
    // The date word of every record above.
    const uint16_t date = 0x2E67;
    const std::string d = std::to_string(date);
    EXPECT_EQ(describe(1), (std::vector<std::string>{"2 " + d + " [Pay||]", "4 " + d + " [||]", "7",
                                                     "9 " + d + " [||]"}));
    EXPECT_EQ(describe(2), (std::vector<std::string>{"1 " + d + " [Pay|P1|Shop]", "3 " + d + " [Pay|1|]",
                                                     "6 " + d + " [X|Y|]", "8"}));
    EXPECT_TRUE(describe(9).empty());
    EXPECT_TRUE(describe(3).empty());

    // The views say what the decoder says, for every transaction record.
    for (uint16_t i = 0; i < transactions.recordCount(); ++i) {
        const palmdb::RecordDescriptor* raw = transactions.rawRecordAt(i);
        ASSERT_NE(raw, nullptr);
        records::TransactionFields fields;
        const bool viewed = records::Transaction::view(*raw, &fields);
        const records::Transaction* decoded = transactions.transactionAt(i);
        ASSERT_EQ(viewed, decoded != nullptr) << i;
        if (!decoded) continue;
        EXPECT_EQ(fields.payee, decoded->payee) << i;
        EXPECT_EQ(fields.number, decoded->number) << i;
        EXPECT_EQ(fields.note, decoded->note) << i;
        EXPECT_EQ(fields.date, decoded->date) << i;
    }
}

// The number and the note are found again from the size of the two with the
// NUL between them: an empty number before a note, a note the record ends
// without its NUL, and a note alone.
TEST(SplitsByAccount, NumberAndNoteFromTheRestOfTheTexts) {
    TempDir dir;
    const std::string fixed = "01002E67000000000000000000000000";
    const struct {
        int uid;
        const char* texts;
        const char* expected;
    } cases[] = {{20, "50617900004E6F746500", "[Pay||Note]"}, {21, "506179004E3100", "[Pay|N1|]"},
                 {22, "506179004E31004E6F", "[Pay|N1|No]"}, {23, "00005A", "[||Z]"},
                 {24, "0000", "[||]"},                       {25, "5000310032", "[P|1|2]"}};
    std::string json = R"({"accounts": {"records": [{"uid": 1, "name": "One"}]}, "splits": {"records": [)";
    for (const auto& c : cases) {
        if (c.uid != 20) json.append(", ");
        json.append("{\"transaction\": ").append(std::to_string(c.uid)).append(", \"account\": 1, \"amount\": 1}");
    }
    json.append(R"(]}, "transactions": {"records": [)");
    for (const auto& c : cases) {
        if (c.uid != 20) json.append(", ");
        json.append("{\"uid\": ").append(std::to_string(c.uid)).append(", \"raw\": \"").append(fixed);
        json.append(c.texts).append("\"}");
    }
    json.append("]}}");
    testing_support::buildFixture(json, dir.path());
    records::AccountsDB accounts;
    records::SplitsDB splits;
    records::TransactionsDB transactions;
    ASSERT_TRUE(accounts.open(dir.file("TallyVale-Accounts.pdb").c_str()));
    ASSERT_TRUE(splits.open(dir.file("TallyVale-Splits.pdb").c_str()));
    ASSERT_TRUE(transactions.open(dir.file("TallyVale-Transactions.pdb").c_str()));
    exports::SplitsByAccount byAccount;
    byAccount.build(accounts, splits, transactions, splits.recordCount());
    const auto [first, end] = byAccount.rangeOf(1);
    ASSERT_EQ(end - first, std::size(cases));
    for (size_t at = first; at < end; ++at) {
        const exports::AccountSplit split = byAccount.at(at);
        ASSERT_TRUE(split.hasTransaction);
        std::string line = "[";
        line.append(split.payee).append("|").append(split.number).append("|").append(split.note).append("]");
        EXPECT_EQ(line, cases[at - first].expected);
    }
}

}  // namespace
