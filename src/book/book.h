// The book: the accounts as a tree and the transactions with their postings,
// built once from the three tables and read-only after that. Every
// double-entry writer reads it; none collects or orders for itself.
//
// The book is built in one pass over each database in file order: the
// accounts, the transactions (each decoded once for its date), then the
// splits, each resolved to the indexes of its transaction and account. The
// texts stay valid while the tables stay open and unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "book/account_kind.h"
#include "platform/large_block.h"
#include "records/tables.h"

namespace book {

// No record: a link that does not count, the record index of a missing
// transaction.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// 1904-01-01, the first day a Palm date can name: where the book puts every
// transaction without a real date, and the splits of missing transactions.
constexpr uint16_t kFirstDay = (1 << 5) | 1;

// 2000-01-01: the date of the QIF and OFX entries without a date of their
// own in a book where no transaction has one.
constexpr uint16_t kNoDatesDay = ((2000 - 1904) << 9) | (1 << 5) | 1;

// Whether each date of the low 11 bits of a Palm date names a day: the
// day (bits 4-0), the month (bits 8-5) and the two low bits of the year
// (bits 10-9), which say whether it is a leap year. One bit per date.
constexpr std::array<uint64_t, 32> calendarDateBits() {
    constexpr uint8_t kDays[16] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0, 0, 0};
    std::array<uint64_t, 32> bits{};
    for (unsigned low = 0; low < 2048; ++low) {
        const unsigned day = low & 0x1Fu, month = (low >> 5) & 0x0Fu;
        const unsigned days = kDays[month] + unsigned(month == 2 && (low >> 9) == 0);
        if (day >= 1 && day <= days) bits[low >> 6] |= uint64_t(1) << (low & 63);
    }
    return bits;
}
inline constexpr std::array<uint64_t, 32> kCalendarDateBits = calendarDateBits();

// A Palm date that names a day of the calendar: years 1904 to 2031, in which
// every fourth year is a leap year (2000 included; 1904 is one, so a year is
// one when the two low bits of its count from 1904 are clear). One bit of a
// 256-byte table, inline: the book's build asks it of every transaction
// record and the writers again through Transaction::undated; as a call it
// was 2.7 M of a journal's 139 M instructions on the 65,535 set.
inline bool isCalendarDate(uint16_t date) { return (kCalendarDateBits[(date >> 6) & 31u] >> (date & 63u)) & 1u; }

// A readable account record.
struct Account {
    uint32_t index = 0;          // record index
    records::Account record;     // its fields, texts copied
    const AccountKind* kind = nullptr;
    // The record index of its parent as the tree counts it (the parent
    // exists, and no cycle leads back to this account), or kNone.
    uint32_t parent = kNone;
    uint32_t treePlace = 0;      // its place in Book::accountTree()
    // Its readable splits: how many, and the sum of their amounts.
    uint32_t splitCount = 0;
    int64_t splitSum = 0;

    uint32_t uniqueId() const { return record.uniqueId; }
    std::string_view name() const { return record.name; }
};

// A readable split as a posting of its transaction. 16 bytes: one per split,
// and every writer reads them all. (Its line number, which orders the
// postings of a transaction, is kept apart: Book::lineNumber.)
struct Posting {
    static constexpr uint8_t kMissingTransaction = 1;
    static constexpr uint8_t kMissingAccount = 2;
    static constexpr uint8_t kCleared = 4;

    // Record unique IDs have 24 bits.
    uint32_t splitUid : 24 = 0;
    uint32_t flags : 8 = 0;
    // The transaction's record index, or the unique ID the split names when
    // no readable transaction has it.
    uint32_t transaction = 0;
    // The account's record index, or the unique ID the split names when no
    // readable account has it.
    uint32_t account = 0;
    int32_t amount = 0;          // hundredths

    bool missingTransaction() const { return flags & kMissingTransaction; }
    bool missingAccount() const { return flags & kMissingAccount; }
    // Bit 0 of the split record's attributes clear: reconciled.
    bool cleared() const { return flags & kCleared; }
};
static_assert(sizeof(Posting) == 16);

// A transaction of the book: a readable transaction record, or the splits
// that name one unique ID no readable transaction has (a missing
// transaction). Made when asked for, the record decoded again: the book
// keeps each transaction's place and postings, not a decoded copy of every
// record (the fresh memory for 65,535 copies cost a journal more than
// decoding each record twice).
struct Transaction {
    // The record's fields with its texts viewed in the record's bytes; all
    // empty for a missing transaction.
    records::TransactionFields fields;
    // The record's unique ID, or the one the splits of a missing
    // transaction name.
    uint32_t uniqueId = 0;
    uint32_t index = kNone;      // record index; kNone for a missing transaction
    // Its postings: Book::postingOrder()[firstPosting, endPosting).
    uint32_t firstPosting = 0;
    uint32_t endPosting = 0;
    int64_t sum = 0;             // of its postings' amounts

    bool missing() const { return index == kNone; }
    // A record whose date names no day of the calendar (0 included).
    bool undated() const { return !missing() && !isCalendarDate(fields.date); }
    // The date the book orders it by: its own, or kFirstDay when it has none.
    uint16_t bookDate() const { return missing() || undated() ? kFirstDay : fields.date; }
};

// Record counts of one database: how many, and how many cannot be read (a
// fetch or a decode refuses them).
struct RecordCounts {
    uint32_t records = 0;
    uint32_t unreadable = 0;
};

class Book {
public:
    Book() = default;
    // Built once and handed around by reference: never copied.
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;
    Book(Book&&) = default;
    Book& operator=(Book&&) = default;

    // ---- Accounts
    uint32_t accountRecords() const { return uint32_t(accounts.size()); }
    // The account of a record index, or none when the record cannot be read.
    const Account* account(uint32_t index) const {
        return index < accounts.size() && accounts[index].kind ? &accounts[index] : nullptr;
    }
    // Record indexes of the readable accounts, every parent before its
    // children (the order of the GnuCash book).
    std::span<const uint32_t> accountTree() const { return tree; }
    // Record indexes from the account's topmost linked ancestor down to the
    // account itself: the parts of its full name.
    void namePath(uint32_t index, std::vector<uint32_t>* path) const;
    // The unique IDs splits name that no readable account has, sorted.
    std::span<const uint32_t> missingAccounts() const { return missingAccountUids; }

    // ---- Transactions
    uint32_t transactionRecords() const { return uint32_t(places.size()); }
    // The transactions of the book, the missing ones included, in the
    // book's order: by date, ties in index order; the undated ones at
    // kFirstDay; the missing transactions by unique ID after every record of
    // kFirstDay, before the later days. place < transactionCount().
    uint32_t transactionCount() const { return uint32_t(placeIndex.size()); }
    Transaction transactionAt(uint32_t place) const;
    // The place of a transaction record in that order, or kNone when the
    // record cannot be read.
    uint32_t placeOf(uint32_t index) const { return index < places.size() ? places[index] : kNone; }
    // The missing transactions take the places from firstMissingPlace(), one
    // after another, by unique ID.
    uint32_t missingTransactionCount() const { return uint32_t(missingUids.size()); }
    uint32_t firstMissingPlace() const { return firstMissing; }
    // Whether the postings of some transaction do not add up to zero.
    bool anyImbalance() const { return imbalanced; }
    // The earliest date of a dated transaction record, or kNoDatesDay when
    // none has one. The QIF and OFX exports date the entries without a date
    // of their own on it: importers refuse an entry of 1904 among later ones
    // (GnuCash), fail the whole account on it (Actual) or read it as 3804
    // (HomeBank).
    uint16_t firstDate() const { return firstDated ? firstDated : kNoDatesDay; }

    // ---- Postings
    // Split record indexes of every posting, transaction by transaction in
    // the book's order; a transaction's by line number, ties in index order.
    std::span<const uint32_t> postingOrder() const { return postingSplits; }
    std::span<const uint32_t> postingsOf(const Transaction& transaction) const {
        return std::span<const uint32_t>(postingSplits).subspan(transaction.firstPosting,
                                                                transaction.endPosting - transaction.firstPosting);
    }
    // The posting of a split index from postingOrder().
    const Posting& posting(uint32_t split) const { return postings[split]; }
    // The line number of a split index from postingOrder(). Kept from the
    // splits pass for the JSON document, which names it: asked of the splits
    // table instead, each posting decoded its split record again, in random
    // order where the splits lie in no particular order.
    uint8_t lineNumber(uint32_t split) const { return lines[split]; }
    // The split record indexes that cannot be read, in index order.
    std::span<const uint32_t> unreadableSplits() const { return unreadable; }

    // ---- Record counts
    RecordCounts accountCounts() const { return accountRecordCounts; }
    RecordCounts splitCounts() const { return splitRecordCounts; }
    RecordCounts transactionCounts() const { return transactionRecordCounts; }

private:
    friend void buildBook(records::Tables tables, Book* book);

    std::vector<Account> accounts;
    std::vector<uint32_t> tree;
    std::vector<uint32_t> missingAccountUids;
    // How many places ahead the postings are asked for from memory.
    static constexpr uint32_t kPrefetchPlaces = 8;
    // Where the transaction records are decoded again.
    records::TransactionsDB* transactionTable = nullptr;
    // By place in the book's order: the record index (kNoIndex for a missing
    // transaction) and where the postings start (one more, the end). Both in
    // 16 bits, as a database holds at most 65,535 records (indexes to 65,534,
    // postings to 65,535): 64 fewer pages of fresh memory than 32 bits (of a
    // journal's 1,046 page faults on the 65,535 set, about 3 us each).
    static constexpr uint16_t kNoIndex = 0xFFFF;
    std::vector<uint16_t> placeIndex;
    std::vector<uint16_t> placeFirst;
    // By transaction record index: its place.
    std::vector<uint32_t> places;
    // The missing transactions' unique IDs; their places start at
    // firstMissing.
    std::vector<uint32_t> missingUids;
    uint32_t firstMissing = 0;
    bool imbalanced = false;
    uint16_t firstDated = 0;  // 0: no transaction record has a date
    // By split record index (those that cannot be read stay zero).
    std::vector<Posting, platform::LargeBlockAllocator<Posting>> postings;
    std::vector<uint32_t> postingSplits;
    std::vector<uint32_t> unreadable;
    // By split record index: its line number (0 for one that cannot be read).
    std::vector<uint8_t> lines;
    RecordCounts accountRecordCounts, splitRecordCounts, transactionRecordCounts;
};

// Builds the book of the tables into book, replacing what it held. A table
// that is not open counts as an empty database. The tables' current records
// change. The book reads the transactions table again when a transaction is
// asked for: the tables must outlive it, open and unchanged.
void buildBook(records::Tables tables, Book* book);

// Book::firstDate() of the transactions table, without a book.
uint16_t firstDate(records::TransactionsDB& transactions);

}  // namespace book
