#include "book/book.h"

#include <algorithm>

#include "book/account_tree.h"
#include "book/uid_lookup.h"

namespace book {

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

// Sorts the split indexes of one transaction, which come in index order, by
// line number, ties in index order. A transaction has a few splits: moving
// each into place beats std::stable_sort, which takes a buffer from the heap
// on every call; a long run (a damaged file) gets stable_sort.
void sortByLine(uint32_t* first, uint32_t* end, const std::vector<uint8_t>& lines) {
    auto byLine = [&lines](uint32_t left, uint32_t right) { return lines[left] < lines[right]; };
    // Nothing to order (and first may be the null data of an empty array).
    if (end - first < 2) return;
    if (end - first > 16) {
        if (!std::is_sorted(first, end, byLine)) std::stable_sort(first, end, byLine);
        return;
    }
    for (uint32_t* at = first + 1; at < end; ++at) {
        const uint32_t split = *at;
        uint32_t* to = at;
        for (; to > first && byLine(split, *(to - 1)); --to) *to = *(to - 1);
        *to = split;
    }
}

}  // namespace

Transaction Book::transactionAt(uint32_t place) const {
    // When the splits lie in no particular order, the postings of each
    // transaction lie all over the array, and waiting for each in turn is
    // most of this call: the postings of a later place are asked for now.
    const uint32_t ahead = place + kPrefetchPlaces;
    if (ahead < placeIndex.size()) {
        for (uint32_t at = placeFirst[ahead]; at < placeFirst[ahead + 1]; ++at) {
            __builtin_prefetch(&postings[postingSplits[at]]);
        }
    }
    Transaction transaction;
    const uint16_t index = placeIndex[place];
    transaction.index = index == kNoIndex ? kNone : index;
    transaction.firstPosting = placeFirst[place];
    transaction.endPosting = placeFirst[place + 1];
    if (transaction.index == kNone) {
        transaction.uniqueId = missingUids[place - firstMissing];
    } else if (transactionTable->viewAt(transaction.index, &transaction.fields)) {
        // Decoded when the book was built: the same bytes decode again. The
        // writers ask for each place once, so without the table's copy of
        // the fields read last.
        transaction.uniqueId = transaction.fields.uniqueId;
    }
    for (uint32_t at = transaction.firstPosting; at < transaction.endPosting; ++at) {
        transaction.sum += postings[postingSplits[at]].amount;
    }
    return transaction;
}

void buildBook(records::Tables tables, Book* book) {
    *book = Book();
    readAccounts(tables.accounts, &book->accounts, &book->tree, &book->accountRecordCounts);
    std::vector<Account>& accounts = book->accounts;

    records::TransactionsDB& transactionTable = tables.transactions;
    const uint32_t transactionTotal = transactionTable.recordCount();
    book->transactionRecordCounts.records = transactionTotal;
    // The range of the book dates, for the counting pass that orders them.
    uint16_t lowDate = 0xFFFF, highDate = 0;
    // The earliest date of a dated record, 0xFFFF while there is none.
    uint16_t firstDated = 0xFFFF;
    // Per readable transaction record, the date the book orders it by in
    // the top 16 bits and its postings in the low 16 (a database holds at
    // most 65,535 splits); kNone for the others (no book date is 0xFFFF):
    // the one place a split looks at to know whether its transaction is
    // there. The dates in an array of their own were 32 more pages of fresh
    // memory (about 3 us each).
    std::vector<uint32_t> perRecord(transactionTotal, 0);
    // Only the date is read (the texts are found again when a transaction is
    // asked for): finding the ends of the three texts of every record was
    // two thirds of this pass.
    for (uint32_t t = 0; t < transactionTotal; ++t) {
        uint16_t date = 0;
        if (!transactionTable.dateAt(t, &date)) {
            ++book->transactionRecordCounts.unreadable;
            perRecord[t] = kNone;
            continue;
        }
        const bool dated = isCalendarDate(date);
        const uint16_t bookDate = dated ? date : kFirstDay;
        perRecord[t] = uint32_t(bookDate) << 16;
        lowDate = std::min(lowDate, bookDate);
        highDate = std::max(highDate, bookDate);
        // In a local, without branches: through the book it was read back
        // from memory on every record (0.2 M instructions on the 65,535 set).
        firstDated = dated ? std::min(firstDated, date) : firstDated;
    }
    // No calendar date is 0xFFFF.
    book->firstDated = firstDated == 0xFFFF ? 0 : firstDated;

    // Every readable split as a posting, resolved to the record indexes of
    // its transaction and its account; postings counted per transaction
    // record. The splits of missing transactions are listed apart.
    records::SplitsDB& splits = tables.splits;
    const uint32_t splitTotal = splits.recordCount();
    book->splitRecordCounts.records = splitTotal;
    auto& postings = book->postings;
    postings.assign(splitTotal, Posting());
    std::vector<uint8_t>& lines = book->lines;
    lines.assign(splitTotal, 0);
    // Each account's split count and sum, apart from the accounts: a split
    // then touches a few bytes in the cache, not a whole account.
    const uint32_t accountTotal = uint32_t(accounts.size());
    std::vector<uint8_t> readableAccount(accountTotal, 0);
    for (uint32_t a = 0; a < accountTotal; ++a) readableAccount[a] = accounts[a].kind != nullptr;
    std::vector<uint32_t> accountSplits(accountTotal, 0);
    std::vector<int64_t> accountSums(accountTotal, 0);
    std::vector<uint32_t> missingSplits;
    std::vector<uint32_t>& missingAccounts = book->missingAccountUids;
    UidLookup transactionUids(transactionTable), accountUids(tables.accounts);
    for (uint32_t i = 0; i < splitTotal; ++i) {
        const records::Split* split = splits.splitAt(i);
        if (!split) {
            book->unreadable.push_back(i);
            continue;
        }
        Posting& posting = postings[i];
        posting.splitUid = split->uniqueId;
        posting.amount = split->amount;
        lines[i] = split->lineNumber;
        uint32_t index = transactionUids.find(split->transactionUid);
        if (index < transactionTotal && perRecord[index] != kNone) {
            posting.transaction = index;
            ++perRecord[index];
        } else {
            posting.transaction = split->transactionUid;
            posting.flags |= Posting::kMissingTransaction;
            missingSplits.push_back(i);
        }
        index = accountUids.find(split->accountUid);
        if (index < accountTotal && readableAccount[index]) {
            posting.account = index;
            ++accountSplits[index];
            accountSums[index] += split->amount;
        } else {
            posting.account = split->accountUid;
            posting.flags |= Posting::kMissingAccount;
            missingAccounts.push_back(split->accountUid);
        }
        if (!(split->recordFlags & 1)) posting.flags |= Posting::kCleared;
    }
    for (uint32_t a = 0; a < accountTotal; ++a) {
        accounts[a].splitCount = accountSplits[a];
        accounts[a].splitSum = accountSums[a];
    }
    book->splitRecordCounts.unreadable = uint32_t(book->unreadable.size());
    std::sort(missingAccounts.begin(), missingAccounts.end());
    missingAccounts.erase(std::unique(missingAccounts.begin(), missingAccounts.end()), missingAccounts.end());

    // The splits of missing transactions by unique ID, then line number,
    // then index; each unique ID is one missing transaction.
    std::sort(missingSplits.begin(), missingSplits.end(), [&postings, &lines](uint32_t left, uint32_t right) {
        const Posting &a = postings[left], &b = postings[right];
        if (a.transaction != b.transaction) return a.transaction < b.transaction;
        if (lines[left] != lines[right]) return lines[left] < lines[right];
        return left < right;
    });
    std::vector<uint32_t> missingStart;
    for (uint32_t at = 0; at < missingSplits.size();) {
        missingStart.push_back(at);
        const uint32_t uid = postings[missingSplits[at]].transaction;
        while (at < missingSplits.size() && postings[missingSplits[at]].transaction == uid) ++at;
    }
    const uint32_t missingGroups = uint32_t(missingStart.size());
    missingStart.push_back(uint32_t(missingSplits.size()));

    // The book's order: by date (a counting pass over the 16-bit dates),
    // ties in index order. The first day, where the undated records are, is
    // the first date there is; the missing transactions follow its records.
    std::vector<uint16_t>& placeIndex = book->placeIndex;
    std::vector<uint16_t>& placeFirst = book->placeFirst;
    // The counts per record become the places.
    auto& places = perRecord;
    uint32_t placeTotal = 0;
    {
        // The counts over the dates from lowDate to highDate only (at
        // d - lowDate + 1), not over every 16-bit date: the 256 KiB of fresh
        // memory and the pass over them were 64 page faults (about 3 us each)
        // and 0.6 M instructions of every book on the 65,535 set. The undated
        // records' kFirstDay is below every other date.
        if (lowDate > highDate) lowDate = highDate = kFirstDay;
        const uint32_t span = uint32_t(highDate - lowDate) + 1;
        std::vector<uint32_t> byDate(span + 1, 0);
        for (uint32_t t = 0; t < transactionTotal; ++t) {
            if (perRecord[t] != kNone) ++byDate[(perRecord[t] >> 16) - lowDate + 1u];
        }
        for (size_t d = 0; d < span; ++d) byDate[d + 1] += byDate[d];
        // The records of kFirstDay come first when there are any; otherwise
        // none lies at or below it.
        book->firstMissing = lowDate == kFirstDay ? byDate[1] : 0;
        placeTotal = byDate[span] + missingGroups;
        placeIndex.assign(placeTotal, Book::kNoIndex);
        // Postings per place, counted at place + 1.
        placeFirst.assign(placeTotal + 1, 0);
        for (uint32_t t = 0; t < transactionTotal; ++t) {
            if (perRecord[t] == kNone) continue;
            const uint32_t bookDate = perRecord[t] >> 16;
            uint32_t place = byDate[bookDate - lowDate]++;
            if (bookDate != kFirstDay) place += missingGroups;
            placeIndex[place] = uint16_t(t);
            placeFirst[place + 1] = uint16_t(places[t] & 0xFFFFu);
            places[t] = place;
        }
    }
    const uint32_t firstMissing = book->firstMissing;
    book->missingUids.resize(missingGroups);
    for (uint32_t k = 0; k < missingGroups; ++k) {
        book->missingUids[k] = postings[missingSplits[missingStart[k]]].transaction;
        placeFirst[firstMissing + k + 1] = uint16_t(missingStart[k + 1] - missingStart[k]);
    }
    for (uint32_t p = 0; p < placeTotal; ++p) placeFirst[p + 1] = uint16_t(placeFirst[p + 1] + placeFirst[p]);

    // The postings placed transaction by transaction in the book's order in
    // one counting pass, which keeps index order within a transaction. What
    // moves is a 4-byte split index per posting: sorting or copying the
    // postings themselves took a tenth of a journal's run. Each place's start
    // serves as its cursor, which leaves it at the next place's start.
    auto& order = book->postingSplits;
    order.resize(placeFirst[placeTotal]);
    for (uint32_t i = 0, skip = 0; i < splitTotal; ++i) {
        if (skip < book->unreadable.size() && book->unreadable[skip] == i) {
            ++skip;
            continue;
        }
        if (!postings[i].missingTransaction()) order[placeFirst[places[postings[i].transaction]]++] = i;
    }
    for (uint32_t k = 0; k < missingGroups; ++k) {
        for (uint32_t at = missingStart[k]; at < missingStart[k + 1]; ++at) {
            order[placeFirst[firstMissing + k]++] = missingSplits[at];
        }
    }
    for (uint32_t p = placeTotal; p > 0; --p) placeFirst[p] = placeFirst[p - 1];
    placeFirst[0] = 0;
    // Within a transaction by line number, ties in index order; and whether
    // each adds up to zero. When the splits lie in no particular order, a
    // transaction's postings and line numbers lie anywhere: those of a later
    // place are asked for while this one is sorted and summed.
    for (uint32_t p = 0; p < placeTotal; ++p) {
        if (p + Book::kPrefetchPlaces < placeTotal) {
            const uint32_t ahead = p + Book::kPrefetchPlaces;
            for (uint32_t at = placeFirst[ahead]; at < placeFirst[ahead + 1]; ++at) {
                __builtin_prefetch(&postings[order[at]]);
                __builtin_prefetch(&lines[order[at]]);
            }
        }
        sortByLine(order.data() + placeFirst[p], order.data() + placeFirst[p + 1], lines);
        int64_t sum = 0;
        for (uint32_t at = placeFirst[p]; at < placeFirst[p + 1]; ++at) sum += postings[order[at]].amount;
        if (sum != 0) book->imbalanced = true;
    }
    book->places = std::move(places);
    book->transactionTable = &transactionTable;
}

uint16_t firstDate(records::TransactionsDB& transactions) {
    uint16_t first = 0;
    const uint32_t count = transactions.recordCount();
    for (uint32_t t = 0; t < count; ++t) {
        uint16_t date = 0;
        if (!transactions.dateAt(t, &date) || !isCalendarDate(date)) continue;
        if (first == 0 || date < first) first = date;
    }
    return first ? first : kNoDatesDay;
}

}  // namespace book
