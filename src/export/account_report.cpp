// The account report: each account with its balances, then its splits with
// the date and payee of their transactions and a running total.
#include "export/date_text.h"
#include "export/delimited.h"
#include "export/out_file.h"
#include "export/splits_by_account.h"
#include "export/writers.h"

namespace exports {

namespace {

void writeFields(OutFile& out, char d, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out.put(d);
        out.write(names[i]);
    }
    out.put('\n');
}

}  // namespace

void writeAccountReport(records::Tables tables, const DelimitedOptions& options, OutFile& out) {
    records::AccountsDB& accounts = tables.accounts;
    const uint32_t accountCount = accounts.recordCount();
    const uint32_t splitCount = tables.splits.recordCount();
    const char d = options.delimiter;
    SplitsByAccount byAccount;
    byAccount.build(accounts, tables.splits, tables.transactions, splitCount);

    static const char* const kAccountHeadings[] = {"Name", "Description", "Balance", "Expected Balance"};
    static const char* const kSplitHeadings[] = {"Date", "Payee", "Amount", "Total"};

    records::Transaction placeholder;
    placeholder.setUnknownPayee();
    for (uint32_t index = 0; index < accountCount; ++index) {
        const records::Account* account = accounts.accountAt(index);
        if (!account) continue;
        writeFields(out, d, kAccountHeadings, 4);
        writeDelimitedText(out, account->name, d);
        out.put(d);
        writeDelimitedText(out, account->description, d);
        out.put(d);
        out.writeMoney(account->balance);
        out.put(d);
        out.writeMoney(account->expectedBalance);
        out.put('\n');

        // Sums in 64 bits: the amounts of many 32-bit splits do not fit in 32.
        const auto [first, end] = byAccount.rangeOf(account->uniqueId);
        const SplitsByAccount::Sums sums = byAccount.sumsOf(account->uniqueId);

        writeFields(out, d, kSplitHeadings, 4);
        // The opening value: the last line's total is the balance plus the
        // splits whose transaction exists and has bit 0 of its flags clear.
        int64_t total = int64_t(account->balance) + sums.clearFlagAmounts - sums.amounts;
        for (size_t at = first; at < end; ++at) {
            byAccount.prefetch(at + SplitsByAccount::kPrefetchDistance);
            const AccountSplit line = byAccount.at(at);
            total += line.amount;
            // The date and the amounts made in place, around the payee.
            char* text = out.reserve(records::kPalmDateTextMax + 1);
            if (line.hasTransaction) {
                text += palmDateText(line.date, text);
                *text++ = d;
                out.commit(text);
                writeDelimitedText(out, line.payee, d);
            } else {
                text += palmDateText(placeholder.date, text);
                *text++ = d;
                out.commit(text);
                writeDelimitedText(out, placeholder.payee, d);
            }
            text = out.reserve(2 * (1 + OutFile::kMaxMoney) + 1);
            *text++ = d;
            text = OutFile::moneyChars(line.amount, text);
            *text++ = d;
            text = OutFile::moneyChars(total, text);
            *text++ = '\n';
            out.commit(text);
        }
        out.write("**********");
        out.put(d);
        out.write("**********\n");
    }
}

}  // namespace exports
