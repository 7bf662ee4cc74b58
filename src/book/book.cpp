#include "book/book.h"

#include <algorithm>

#include "book/account_tree.h"

namespace book {

bool isCalendarDate(uint16_t date) {
    const unsigned year = (date >> 9) + 1904u, month = (date >> 5) & 0x0Fu, day = date & 0x1Fu;
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    return day <= kDays[month - 1] + unsigned(month == 2 && year % 4 == 0);
}

void Book::namePath(uint32_t index, std::vector<uint32_t>* path) const {
    path->clear();
    for (const Account* at = account(index); at; at = account(at->parent)) path->push_back(at->index);
    std::reverse(path->begin(), path->end());
}

namespace {

// Every account record decoded once, and the tree.
void readAccounts(records::AccountsDB& table, std::vector<Account>* accounts, std::vector<uint32_t>* tree,
                  RecordCounts* counts) {
    const uint32_t count = table.recordCount();
    counts->records = count;
    accounts->assign(count, Account());
    std::vector<const records::Account*> decoded(count, nullptr);
    for (uint32_t a = 0; a < count; ++a) {
        const records::Account* record = table.accountAt(a);
        if (!record) {
            ++counts->unreadable;
            continue;
        }
        Account& account = (*accounts)[a];
        account.index = a;
        account.record = *record;
        account.kind = &kindOf(record->type);
        decoded[a] = &account.record;
    }
    const std::vector<TreeSlot> slots = treeOrder(table, decoded);
    tree->reserve(slots.size());
    for (const TreeSlot& slot : slots) {
        Account& account = (*accounts)[slot.index];
        account.treePlace = uint32_t(tree->size());
        tree->push_back(slot.index);
        // A linked parent is the account the parent ID finds.
        uint16_t parent = 0;
        if (slot.parentLinked && table.indexOfUid(account.record.parentId, &parent)) account.parent = parent;
    }
}

}  // namespace

void buildBook(records::Tables tables, Book* book) {
    *book = Book();
    readAccounts(tables.accounts, &book->accounts, &book->tree, &book->accountCount);
    std::vector<Account>& accounts = book->accounts;

    // Each transaction record's fields, decoded once.
    records::TransactionsDB& transactionTable = tables.transactions;
    const uint32_t transactionTotal = transactionTable.recordCount();
    book->transactionCount.records = transactionTotal;
    std::vector<Transaction>& records = book->records;
    records.assign(transactionTotal, Transaction());
    for (uint32_t t = 0; t < transactionTotal; ++t) {
        Transaction& transaction = records[t];
        if (!transactionTable.fieldsAt(t, &transaction.fields)) {
            transaction = Transaction();
            ++book->transactionCount.unreadable;
            continue;
        }
        transaction.index = t;
        transaction.uniqueId = transaction.fields.uniqueId;
    }

    // Every readable split as a posting, resolved to the record indexes of
    // its transaction and its account; postings counted per transaction
    // record at index + 1.
    records::SplitsDB& splits = tables.splits;
    const uint32_t splitTotal = splits.recordCount();
    book->splitCount.records = splitTotal;
    std::vector<Posting>& postings = book->postings;
    postings.assign(splitTotal, Posting());
    std::vector<uint32_t> groupStart(transactionTotal + 1, 0);
    std::vector<uint32_t>& missingAccounts = book->missingAccountUids;
    for (uint32_t i = 0; i < splitTotal; ++i) {
        const records::Split* split = splits.splitAt(i);
        if (!split) {
            book->unreadable.push_back(i);
            continue;
        }
        Posting& posting = postings[i];
        posting.splitUid = split->uniqueId;
        posting.amount = split->amount;
        posting.line = split->lineNumber;
        uint16_t index = 0;
        if (transactionTable.indexOfUid(split->transactionUid, &index) && index < transactionTotal &&
            records[index].index != kNone) {
            posting.transaction = index;
            ++groupStart[index + 1u];
        } else {
            posting.transaction = split->transactionUid;
            posting.flags |= Posting::kMissingTransaction;
        }
        if (tables.accounts.indexOfUid(split->accountUid, &index) && index < accounts.size() && accounts[index].kind) {
            posting.account = index;
            ++accounts[index].splitCount;
            accounts[index].splitSum += split->amount;
        } else {
            posting.account = split->accountUid;
            posting.flags |= Posting::kMissingAccount;
            missingAccounts.push_back(split->accountUid);
        }
        if (!(split->recordFlags & 1)) posting.flags |= Posting::kCleared;
    }
    book->splitCount.unreadable = uint32_t(book->unreadable.size());
    std::sort(missingAccounts.begin(), missingAccounts.end());
    missingAccounts.erase(std::unique(missingAccounts.begin(), missingAccounts.end()), missingAccounts.end());

    // The postings grouped by transaction record in one counting pass, which
    // keeps index order within a group, and the splits of missing
    // transactions after them. What moves is a 4-byte split index per
    // posting: sorting or copying the postings themselves took a tenth of a
    // journal's run (fresh memory costs more here than the work).
    for (uint32_t t = 0; t < transactionTotal; ++t) groupStart[t + 1] += groupStart[t];
    const uint32_t missingFirst = groupStart[transactionTotal];
    std::vector<uint32_t>& order = book->postingSplits;
    order.resize(splitTotal - book->unreadable.size());
    {
        std::vector<uint32_t> next(groupStart.begin(), groupStart.end() - 1);
        uint32_t missingAt = missingFirst;
        size_t skip = 0;
        for (uint32_t i = 0; i < splitTotal; ++i) {
            if (skip < book->unreadable.size() && book->unreadable[skip] == i) {
                ++skip;
                continue;
            }
            order[postings[i].missingTransaction() ? missingAt++ : next[postings[i].transaction]++] = i;
        }
    }
    // Within a group by line number, ties in index order.
    auto byLine = [&postings](uint32_t left, uint32_t right) { return postings[left].line < postings[right].line; };
    for (uint32_t t = 0; t < transactionTotal; ++t) {
        const auto first = order.begin() + groupStart[t], end = order.begin() + groupStart[t + 1];
        if (!std::is_sorted(first, end, byLine)) std::stable_sort(first, end, byLine);
    }
    std::sort(order.begin() + missingFirst, order.end(), [&postings](uint32_t left, uint32_t right) {
        const Posting &a = postings[left], &b = postings[right];
        if (a.transaction != b.transaction) return a.transaction < b.transaction;
        if (a.line != b.line) return a.line < b.line;
        return left < right;
    });

    auto sumOf = [&](Transaction& transaction) {
        int64_t sum = 0;
        for (uint32_t at = transaction.firstPosting; at < transaction.endPosting; ++at) sum += postings[order[at]].amount;
        transaction.sum = sum;
        if (sum != 0) book->imbalanced = true;
    };
    for (uint32_t t = 0; t < transactionTotal; ++t) {
        if (records[t].index == kNone) continue;
        records[t].firstPosting = groupStart[t];
        records[t].endPosting = groupStart[t + 1];
        sumOf(records[t]);
    }
    for (uint32_t at = missingFirst; at < order.size();) {
        Transaction group;
        group.uniqueId = postings[order[at]].transaction;
        group.firstPosting = at;
        while (at < order.size() && postings[order[at]].transaction == group.uniqueId) ++at;
        group.endPosting = at;
        sumOf(group);
        book->missing.push_back(group);
    }

    // The book's order: by date (a counting pass over the 16-bit dates),
    // ties in index order. The first day, where the undated records are, is
    // the first date there is; the missing transactions follow its records.
    std::vector<uint32_t> byDate(65537, 0);
    for (const Transaction& transaction : records) {
        if (transaction.index != kNone) ++byDate[transaction.bookDate() + 1u];
    }
    for (size_t d = 0; d < 65536; ++d) byDate[d + 1] += byDate[d];
    const uint32_t missingGroups = uint32_t(book->missing.size());
    book->order.resize(byDate[65536] + missingGroups);
    for (const Transaction& transaction : records) {
        if (transaction.index == kNone) continue;
        const uint16_t date = transaction.bookDate();
        uint32_t place = byDate[date]++;
        if (date != kFirstDay) place += missingGroups;
        book->order[place] = &transaction;
    }
    const uint32_t firstDayEnd = byDate[kFirstDay];
    for (uint32_t k = 0; k < missingGroups; ++k) book->order[firstDayEnd + k] = &book->missing[k];
}

}  // namespace book
