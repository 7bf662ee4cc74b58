// The QIF file of the whole book, in the order of a whole-file export of
// Quicken: the account list, the category list, then each QIF account's
// section with its entries.
//
// A transaction is one entry, in the section of the first QIF account it
// touches (in the order of the account list): its amount is the sum of the
// transaction's postings on that account, and its other postings are the
// other side, as a category or a transfer "[account]". Importers make the
// other side of a transfer from it; an entry in each account would show
// every transfer twice. Every entry balances: the difference of a
// transaction whose postings do not add up goes to the category Imbalance,
// and a transaction with no posting on a QIF account is an entry of the
// tool's own account Unassigned. The forms of QifBookForm change this for
// importers that read it otherwise.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "export/byte_scan.h"
#include "export/journal_names.h"
#include "export/out_file.h"
#include "export/qif_names.h"
#include "export/qif_text.h"
#include "export/writers.h"
#include "platform/large_block.h"

namespace exports {

namespace {

using book::kNone;

using qif_text::writeText;
using qif_text::writeTextLine;

class QifBookWriter {
public:
    QifBookWriter(const book::Book& book, OutFile& out, const QifBookForm& form)
        : book(book), out(out), form(form), names(qif_names::nameAccounts(book)) {}

    void write() {
        nameOtherSides();
        plan();
        writeAccountList();
        writeCategoryList();
        for (uint32_t section = 0; section + 1 < sectionStart.size(); ++section) writeSection(section);
    }

private:
    const book::Book& book;
    OutFile& out;
    const QifBookForm& form;
    const qif_names::BookNames names;

    // Whether an account has a section of its own (rather than being a
    // category, or an equity account named only as the other side).
    bool hasSection(const book::Account& account) const {
        return qif_names::isQifAccount(account) && (form.equitySections || account.kind->kind != book::Kind::Equity);
    }

    // The QIF accounts in the order of the account list (tree order), by
    // record index; the section of Unassigned, when there is one, comes
    // after theirs.
    std::vector<uint32_t> qifAccounts;
    bool hasUnassigned = false;

    // What an entry's lines say of the other side, by name number: the
    // accounts by record index ("[name]" for a QIF account), then the
    // missing accounts, then Imbalance.
    std::vector<std::string> otherSides;
    uint32_t imbalanceSide = 0;

    // Each transaction's entry and its other postings, worked out in the
    // book's order, where the transactions and their postings lie one after
    // the other. Section by section they lie all over memory, and looking
    // them up there took most of the writing.
    //
    // An entry is 24 bytes (56 at first, with its section, its count of
    // other postings and a missing transaction's unique ID of their own; 32
    // with the offsets of the number and the note and a 64-bit amount): the
    // entries are fresh memory, and each of their pages took a page fault,
    // about 1.4 us each on this machine. 32 to 24 bytes: 512 KiB and 128
    // page faults fewer for 65,535 entries.
    struct Entry {
        // The transaction's texts in its record's bytes, where they lie one
        // after another, each ended by a zero byte: the payee at texts, the
        // number after the payee's zero byte, the note after the number's (a
        // record is shorter than 64 KiB). Three views took half as much
        // memory again, and the fresh memory cost more than making the
        // views. A missing transaction has no texts.
        const char* texts;
        // The sum of its postings on its section's account; with kWideAmount
        // (a sum beyond 32 bits, made of several postings near the limit)
        // its place in wideAmounts.
        int32_t amount;
        // others[firstOther, the next entry's firstOther): each entry's
        // other postings follow those of the entry before it.
        uint32_t firstOther : 27;
        uint32_t flags : 5;     // kCleared, kUndated, kMissing, kPlainTexts, kWideAmount
        uint16_t payeeSize, numberSize, noteSize;
        // The record's date, read only when it names a day (dateOf); for a
        // missing transaction, which is written with undatedDay, its unique
        // ID's place in missingUids (there are fewer missing transactions
        // than splits, fewer than 65,536).
        uint16_t date;

        std::string_view payee() const { return std::string_view(texts, payeeSize); }
        std::string_view number() const {
            return numberSize ? std::string_view(texts + payeeSize + 1, numberSize) : std::string_view();
        }
        std::string_view note() const {
            return noteSize ? std::string_view(texts + payeeSize + 1 + numberSize + 1, noteSize) : std::string_view();
        }
    };
    static_assert(sizeof(Entry) == 24 || sizeof(void*) != 8);
    static constexpr uint8_t kCleared = 1, kUndated = 2, kMissing = 4;
    // No text of the transaction has a byte writeText replaces: the writing
    // copies them as they are. Found where the plan has just decoded the
    // record, in one scan of its three texts together, rather than one scan
    // of each text where the writing reads it: 3M instructions fewer (2.6%
    // of -Q on the 65,535 set).
    static constexpr uint8_t kPlainTexts = 8;
    static constexpr uint8_t kWideAmount = 16;
    std::vector<int64_t> wideAmounts;
    std::vector<uint32_t> missingUids;

    int64_t amountOf(const Entry& entry) const {
        return entry.flags & kWideAmount ? wideAmounts[uint32_t(entry.amount)] : entry.amount;
    }

    struct Other {
        uint32_t side;          // its name number
        int32_t amount;         // the posting's, or minus a mirror entry's
    };
    // In the book's order; with transfers in both sections, each
    // transaction's entry is followed by its entries in the other sections.
    // One more at the end, in no section, marks where the last one's other
    // postings end.
    //
    // The entries (1.5 MiB for 65,535 transactions) are fresh memory filled
    // once: in huge pages (platform::takeLargeBlock) they fault a few times
    // rather than once every 4 KiB. Page faults of -Q -U on the 65,535 set
    // 1,236 to 851, and 0.940 of the time (paired whole-process runs on one
    // processor, median of 41 pairs), for 0.5 MiB more peak memory. The other
    // postings and the sections' places too: 851 to 728 faults, 0.998 of the
    // time, for 3.6 MiB more, which took -Q past its memory limit (the input
    // and 16 MiB): they stay on the heap.
    std::vector<Entry, platform::LargeBlockAllocator<Entry>> entries;
    std::vector<Other> others;
    // The entries of section s are entries[sectionPlaces[sectionStart[s]]]
    // up to entries[sectionPlaces[sectionStart[s + 1]]], in book order.
    std::vector<uint32_t> sectionStart;
    std::vector<uint32_t> sectionPlaces;

    // The date of the entries without one of their own: the book's first.
    const uint16_t undatedDay = book.firstDate();

    void nameOtherSides() {
        otherSides.resize(book.accountRecords());
        for (const uint32_t index : book.accountTree()) {
            otherSides[index] = qif_names::isQifAccount(*book.account(index)) ? "[" + names.accounts[index] + "]"
                                                                              : names.accounts[index];
        }
        otherSides.insert(otherSides.end(), names.missingAccounts.begin(), names.missingAccounts.end());
        imbalanceSide = uint32_t(otherSides.size());
        otherSides.emplace_back(qif_names::kImbalance);
    }

    uint32_t sideOf(const book::Posting& posting) const {
        if (!posting.missingAccount()) return posting.account;
        const std::span<const uint32_t> missing = book.missingAccounts();
        return book.accountRecords() +
               uint32_t(std::lower_bound(missing.begin(), missing.end(), posting.account) - missing.begin());
    }

    // The section of every transaction is that of the first QIF account
    // among its postings, else Unassigned's.
    void plan() {
        std::vector<uint32_t> sectionOf(book.accountRecords(), kNone);
        for (const uint32_t index : book.accountTree()) {
            if (!hasSection(*book.account(index))) continue;
            sectionOf[index] = uint32_t(qifAccounts.size());
            qifAccounts.push_back(index);
        }
        const uint32_t unassigned = uint32_t(qifAccounts.size());
        const uint32_t places = book.transactionCount();
        entries.reserve(places + 1);
        others.reserve(book.postingOrder().size());
        // The section of each entry, until the entries are grouped (a
        // database has at most 65,535 records: the sections of the QIF
        // accounts and Unassigned's fit 16 bits).
        std::vector<uint16_t> sections;
        sections.reserve(places);
        // Entries per section, counted at section + 1.
        std::vector<uint32_t> counts(unassigned + 2, 0);
        for (uint32_t place = 0; place < places; ++place) {
            const book::Transaction transaction = book.transactionAt(place);
            const std::span<const uint32_t> postings = book.postingsOf(transaction);
            uint32_t section = unassigned;
            for (const uint32_t split : postings) {
                const book::Posting& posting = book.posting(split);
                if (!posting.missingAccount()) section = std::min(section, sectionOf[posting.account]);
            }
            ++counts[section + 1];
            sections.push_back(uint16_t(section));
            const uint32_t account = section < unassigned ? qifAccounts[section] : kNone;
            const records::TransactionFields& fields = transaction.fields;
            const uint32_t entryIndex = uint32_t(entries.size());
            entries.emplace_back();
            Entry& entry = entries.back();
            entry.texts = fields.payee.data();
            entry.firstOther = uint32_t(others.size()) & kOtherMask;
            entry.flags = uint8_t((account != kNone ? kCleared : 0) | (transaction.undated() ? kUndated : 0) |
                                  (transaction.missing() ? kMissing : 0));
            entry.payeeSize = uint16_t(fields.payee.size());
            entry.numberSize = uint16_t(fields.number.size());
            entry.noteSize = uint16_t(fields.note.size());
            // Transaction::bookDate would ask again whether the date names
            // a day: 1.3M instructions.
            entry.date = fields.date;
            if (transaction.missing()) {
                entry.date = uint16_t(missingUids.size());
                missingUids.push_back(transaction.uniqueId);
            }
            if (!transaction.missing()) {
                // The texts and the zero bytes that end them, one after
                // another in the record.
                const std::string_view last = !fields.note.empty() ? fields.note
                                              : !fields.number.empty() ? fields.number
                                                                       : fields.payee;
                const size_t span = size_t(last.data() + last.size() - fields.payee.data());
                if (!qif_text::containsControlBesideZeros(std::string_view(fields.payee.data(), span))) {
                    entry.flags = entry.flags | kPlainTexts;
                }
            }
            int64_t amount = 0;
            for (const uint32_t split : postings) {
                const book::Posting& posting = book.posting(split);
                if (!posting.missingAccount() && posting.account == account) {
                    amount += posting.amount;
                    if (!posting.cleared()) entry.flags = entry.flags & ~kCleared;
                } else {
                    others.push_back(Other{sideOf(posting), posting.amount});
                }
            }
            if (amount >= INT32_MIN && amount <= INT32_MAX) {
                entry.amount = int32_t(amount);
            } else {
                entry.amount = int32_t(wideAmounts.size());
                entry.flags = entry.flags | kWideAmount;
                wideAmounts.push_back(amount);
            }
            if (form.transfersInBothSections && account != kNone) {
                addMirrors(postings, sectionOf, entryIndex, section, counts, sections);
            }
        }
        // The entries grouped by section in one counting pass, which keeps
        // book order within each.
        hasUnassigned = counts[unassigned + 1] != 0;
        for (uint32_t s = 0; s <= unassigned; ++s) counts[s + 1] += counts[s];
        const uint32_t entryCount = uint32_t(entries.size());
        sectionPlaces.resize(entryCount);
        std::vector<uint32_t> next(counts.begin(), counts.end() - 1);
        for (uint32_t at = 0; at < entryCount; ++at) sectionPlaces[next[sections[at]]++] = at;
        if (!hasUnassigned) counts.pop_back();
        sectionStart = std::move(counts);
        Entry end{};
        end.firstOther = uint32_t(others.size()) & kOtherMask;
        entries.push_back(end);
    }
    // A book has fewer than 65,536 splits: the other postings fit
    // firstOther's 27 bits many times over.
    static constexpr uint32_t kOtherMask = (1u << 27) - 1;

    // The entries of a transaction in the sections of its other QIF
    // accounts: the sum of its postings on each, the other side the
    // account of its first entry, flags and texts as the first entry's (the
    // cleared mark by the account's own postings).
    void addMirrors(std::span<const uint32_t> postings, const std::vector<uint32_t>& sectionOf, uint32_t first,
                    uint32_t firstSection, std::vector<uint32_t>& counts, std::vector<uint16_t>& sections) {
        const uint32_t primary = qifAccounts[firstSection];
        for (size_t i = 0; i < postings.size(); ++i) {
            const book::Posting& posting = book.posting(postings[i]);
            if (posting.missingAccount() || posting.account == primary) continue;
            const uint32_t section = sectionOf[posting.account];
            if (section == kNone) continue;
            // Once per account: at its first posting.
            bool earlier = false;
            for (size_t j = 0; j < i && !earlier; ++j) {
                const book::Posting& before = book.posting(postings[j]);
                earlier = !before.missingAccount() && before.account == posting.account;
            }
            if (earlier) continue;
            Entry mirror = entries[first];
            int64_t amount = 0;
            mirror.flags = (mirror.flags | kCleared) & ~kWideAmount;
            for (const uint32_t split : postings) {
                const book::Posting& own = book.posting(split);
                if (own.missingAccount() || own.account != posting.account) continue;
                amount += own.amount;
                if (!own.cleared()) mirror.flags = mirror.flags & ~kCleared;
            }
            // The sum of one transaction's postings on one account fits
            // 32 bits unless it is made of several near the limit; such a
            // transaction keeps its single entry.
            if (amount < -INT32_MAX || amount > INT32_MAX) continue;
            mirror.amount = int32_t(amount);
            mirror.firstOther = uint32_t(others.size()) & kOtherMask;
            others.push_back(Other{primary, int32_t(-amount)});
            entries.push_back(mirror);
            sections.push_back(uint16_t(section));
            ++counts[section + 1];
        }
    }

    std::string_view sectionName(uint32_t section) const {
        return section < qifAccounts.size() ? std::string_view(names.accounts[qifAccounts[section]])
                                            : qif_names::kUnassigned;
    }
    std::string_view sectionType(uint32_t section) const {
        if (section >= qifAccounts.size()) return "Oth A";
        const book::AccountKind& kind = *book.account(qifAccounts[section])->kind;
        if (kind.kind == book::Kind::Liability && !form.liabilityType.empty()) return form.liabilityType;
        return kind.qifBookType;
    }

    void writeAccountList() {
        out.write("!Option:AutoSwitch\n!Account\n");
        for (uint32_t section = 0; section < qifAccounts.size(); ++section) {
            const uint32_t index = qifAccounts[section];
            const book::Account& account = *book.account(index);
            writeTextLine(out, 'N', names.accounts[index]);
            writeTextLine(out, 'T', sectionType(section));
            writeTextLine(out, 'D', account.record.description);
            out.write("^\n");
        }
        if (hasUnassigned) {
            writeTextLine(out, 'N', qif_names::kUnassigned);
            out.write("TOth A\nDTransactions without a split on an account\n^\n");
        }
        out.write("!Clear:AutoSwitch\n");
    }

    void writeCategory(std::string_view name, std::string_view description, char type) {
        writeTextLine(out, 'N', name);
        writeTextLine(out, 'D', description);
        out.put(type);
        out.write("\n^\n");
    }

    void writeCategoryList() {
        out.write("!Type:Cat\n");
        for (const uint32_t index : book.accountTree()) {
            const book::Account& account = *book.account(index);
            if (qif_names::isQifAccount(account)) continue;
            writeCategory(names.accounts[index], account.record.description, account.kind->qifCategory);
        }
        for (const std::string& name : names.missingAccounts) writeCategory(name, "Splits whose account is gone", 'E');
        if (book.anyImbalance()) {
            writeCategory(qif_names::kImbalance, "Differences of transactions whose splits do not add up to zero", 'E');
        }
    }

    void writeSection(uint32_t section) {
        out.write("!Account\n");
        writeTextLine(out, 'N', sectionName(section));
        out.put('T');
        out.write(sectionType(section));
        out.write("\n^\n!Type:");
        out.write(sectionType(section));
        out.put('\n');
        const uint32_t end = sectionStart[section + 1];
        // An importer takes a section's first entry paid to "Opening
        // balance" for the account's opening: one on the book's first date
        // goes before the others of that date (the undated ones among them);
        // a section without one gets an opening of 0.00 on that date.
        bool opens = false;
        if (form.openingEntries) {
            for (uint32_t at = sectionStart[section]; at < end && dateOf(entries[sectionPlaces[at]]) == undatedDay; ++at) {
                if (!isOpening(entries[sectionPlaces[at]])) continue;
                std::rotate(sectionPlaces.begin() + sectionStart[section], sectionPlaces.begin() + at,
                            sectionPlaces.begin() + at + 1);
                opens = true;
                break;
            }
        }
        if (form.openingEntries && !opens) {
            out.put('D');
            writeDate(undatedDay);
            out.write("\nT0.00\nPOpening Balance\n^\n");
        }
        for (uint32_t at = sectionStart[section]; at < end; ++at) {
            // The entries, their texts and their other postings are asked
            // for a few entries ahead: the entry first, then what it points
            // at.
            if (at + 16 < end) {
                // The entry and the next one's firstOther.
                const char* later = reinterpret_cast<const char*>(&entries[sectionPlaces[at + 16]]);
                __builtin_prefetch(later);
                __builtin_prefetch(later + sizeof(Entry) + offsetof(Entry, payeeSize) - 1);
            }
            if (at + 8 < end) {
                const Entry& later = entries[sectionPlaces[at + 8]];
                __builtin_prefetch(later.texts);
                // The texts' end too (within the record), often on the next
                // line: now that the texts are copied without a scan, their
                // loads are what the copies wait for. Paired whole-process
                // runs, median of 61 pairs each way: 0.982 to 0.990 (65,535
                // and random sets).
                __builtin_prefetch(later.texts + later.payeeSize + later.numberSize + later.noteSize);
                __builtin_prefetch(others.data() + later.firstOther);
            }
            writeEntry(sectionPlaces[at]);
        }
    }

    uint32_t otherCount(uint32_t entryIndex) const {
        return entries[entryIndex + 1].firstOther - entries[entryIndex].firstOther;
    }

    void writeEntry(uint32_t entryIndex) {
        const Entry& entry = entries[entryIndex];
        const uint32_t count = otherCount(entryIndex);
        const Other* const first = others.data() + entry.firstOther;
        const Other* const last = first + count;
        // The transaction's sum, whose opposite goes to Imbalance.
        int64_t sum = amountOf(entry);
        for (const Other* other = first; other != last; ++other) sum += other->amount;
        if (form.transferPartsAsEntries && count + (sum != 0) > 1 &&
            std::any_of(first, last, [this](const Other& other) { return isTransfer(other.side); })) {
            writeEntryPerTransfer(entry, first, last, sum);
            return;
        }
        writeHead(entry, amountOf(entry));
        writeOtherSide(first, last, sum, false);
        out.write("^\n");
    }

    // An entry written as several (transferPartsAsEntries): each transfer
    // part on its own, then the other parts and the imbalance together.
    void writeEntryPerTransfer(const Entry& entry, const Other* first, const Other* last, int64_t sum) {
        int64_t rest = amountOf(entry);
        bool anyCategory = sum != 0;
        for (const Other* other = first; other != last; ++other) {
            if (!isTransfer(other->side)) {
                anyCategory = true;
                continue;
            }
            writeHead(entry, -int64_t(other->amount));
            writeOtherSide(other, other + 1, 0, false);
            out.write("^\n");
            rest += other->amount;
        }
        if (!anyCategory) return;
        writeHead(entry, rest);
        writeOtherSide(first, last, sum, true);
        out.write("^\n");
    }

    // Whether a side is a QIF account, which importers take as a transfer.
    bool isTransfer(uint32_t side) const {
        return side < book.accountRecords() && qif_names::isQifAccount(*book.account(side));
    }

    // The bytes of an entry's head beside its texts and the cleared mark, at
    // most: "D", the date, "\nT", the amount, "\n", the mark's "\n", "N" and
    // "P" with their "\n", "Mundated; " and its "\n".
    static constexpr size_t kHeadBytes = 1 + 10 + 2 + OutFile::kMaxMoney + 1 + 1 + 2 + 2 + 10 + 1;

    // The lines of an entry up to its other side, with the given amount.
    void writeHead(const Entry& entry, int64_t amount) {
        const bool renamesOpening = !form.openingPayee.empty() && isOpening(entry);
        const size_t most = kHeadBytes + form.clearedMark.size() + entry.payeeSize + entry.numberSize + entry.noteSize;
        if ((entry.flags & (kPlainTexts | kMissing)) == kPlainTexts && !renamesOpening && most <= OutFile::kMostReserved) {
            writePlainHead(entry, amount, most);
            return;
        }
        const std::string_view number = entry.number(), note = entry.note();
        out.put('D');
        const bool dated = !(entry.flags & (kUndated | kMissing));
        writeDate(dateOf(entry));
        out.write("\nT");
        out.writeMoney(amount);
        out.put('\n');
        if (entry.flags & kCleared) {
            out.write(form.clearedMark);
            out.put('\n');
        }
        if (!number.empty()) writeEntryTextLine(entry, 'N', number);
        if (entry.flags & kMissing) {
            out.write("PMissing transaction ");
            out.writeUnsigned(missingUids[entry.date]);
            out.put('\n');
        } else if (!entry.payee().empty()) {
            if (renamesOpening) {
                writeTextLine(out, 'P', form.openingPayee);
            } else {
                writeEntryTextLine(entry, 'P', entry.payee());
            }
        }
        // The memo: what the entry lost of its own (a date, the payee), then
        // the note.
        const bool memo = !dated || renamesOpening || !note.empty();
        if (memo) {
            out.put('M');
            std::string_view separator;
            if (!dated) {
                out.write("undated");
                separator = "; ";
            }
            if (renamesOpening) {
                out.write(separator);
                writeEntryText(entry, entry.payee());
                separator = "; ";
            }
            if (!note.empty()) {
                out.write(separator);
                writeEntryText(entry, note);
            }
            out.put('\n');
        }
    }

    // writeHead of an entry whose texts are copied as they are, made in
    // place with one check of the room for most bytes rather than one check
    // a field: writeHead 20.5M to 15.3M instructions, -Q 96.6M to 91.4M on
    // the 65,535 set.
    void writePlainHead(const Entry& entry, int64_t amount, size_t most) {
        char* at = out.reserve(most);
        *at++ = 'D';
        at = dateChars(dateOf(entry), at);
        at[0] = '\n';
        at[1] = 'T';
        at = OutFile::moneyChars(amount, at + 2);
        *at++ = '\n';
        auto line = [&at](char code, const char* text, size_t size) {
            *at++ = code;
            std::memcpy(at, text, size);
            at += size;
            *at++ = '\n';
        };
        if (entry.flags & kCleared) {
            std::memcpy(at, form.clearedMark.data(), form.clearedMark.size());
            at += form.clearedMark.size();
            *at++ = '\n';
        }
        if (entry.numberSize) line('N', entry.texts + entry.payeeSize + 1, entry.numberSize);
        if (entry.payeeSize) line('P', entry.texts, entry.payeeSize);
        const bool dated = !(entry.flags & kUndated);
        if (!dated || entry.noteSize) {
            *at++ = 'M';
            if (!dated) {
                std::memcpy(at, "undated; ", 9);
                at += entry.noteSize ? 9 : 7;
            }
            if (entry.noteSize) {
                std::memcpy(at, entry.texts + entry.payeeSize + 1 + entry.numberSize + 1, entry.noteSize);
                at += entry.noteSize;
            }
            *at++ = '\n';
        }
        out.commit(at);
    }

    // One of the entry's own texts.
    void writeEntryText(const Entry& entry, std::string_view text) {
        if (entry.flags & kPlainTexts) {
            out.write(text);
        } else {
            writeText(out, text);
        }
    }
    void writeEntryTextLine(const Entry& entry, char code, std::string_view text) {
        out.put(code);
        writeEntryText(entry, text);
        out.put('\n');
    }

    // The ten characters of a calendar date in the form's order of its
    // parts at at (with room for twelve); returns their end. Every date an
    // entry is written with is a calendar date (undatedDay too). Two pieces
    // of the tables made once: the month and day with their separators,
    // then the year over the two bytes beyond them (those with the year
    // first are beyond the date). Where the parts were made one by one
    // from their digit pairs: 2.9M to 0.8M instructions on the 65,535 set.
    char* dateChars(uint16_t date, char* at) const {
        std::memcpy(at + dates.dayAt, &dates.days[date & 0x1FF], 8);
        std::memcpy(at + dates.yearAt, &dates.years[date >> 9], 4);
        return at + 10;
    }

    // The pieces of dateChars in the form's order of the parts: by the
    // year bits (date >> 9) its four digits, by the month and day bits
    // "-MM-DD", "MM/DD/" or "DD/MM/" in the first six of eight bytes.
    struct DatePieces {
        std::array<uint32_t, 128> years;
        std::array<uint64_t, 512> days;
        unsigned yearAt, dayAt;
    };
    const DatePieces dates = datePieces(form.dates);

    static DatePieces datePieces(QifBookForm::Dates order) {
        DatePieces pieces{};
        const bool yearFirst = order == QifBookForm::Dates::YearMonthDay;
        pieces.yearAt = yearFirst ? 0 : 6;
        pieces.dayAt = yearFirst ? 4 : 0;
        auto twoDigits = [](char* to, unsigned value) { std::memcpy(to, out_file_detail::kPairs + 2 * value, 2); };
        for (unsigned bits = 0; bits < 128; ++bits) {
            char year[4];
            twoDigits(year, (bits + 1904) / 100);
            twoDigits(year + 2, (bits + 1904) % 100);
            std::memcpy(&pieces.years[bits], year, 4);
        }
        for (unsigned bits = 0; bits < 512; ++bits) {
            const unsigned month = bits >> 5, day = bits & 0x1F;
            char text[8] = {};
            if (yearFirst) {
                text[0] = '-';
                twoDigits(text + 1, month);
                text[3] = '-';
                twoDigits(text + 4, day);
            } else {
                const bool monthFirst = order == QifBookForm::Dates::MonthDayYear;
                twoDigits(text, monthFirst ? month : day);
                text[2] = '/';
                twoDigits(text + 3, monthFirst ? day : month);
                text[5] = '/';
            }
            std::memcpy(&pieces.days[bits], text, 8);
        }
        return pieces;
    }

    // The other side of the parts [first, last) and, unless zero, the
    // imbalance: one category or account, or a split line each (their
    // amounts, seen from this account, add up to the entry's). Without
    // transfers: the parts that are not transfers only.
    void writeOtherSide(const Other* first, const Other* last, int64_t imbalance, bool withoutTransfers) {
        const Other* only = nullptr;
        uint32_t sides = imbalance != 0;
        for (const Other* other = first; other != last; ++other) {
            if (withoutTransfers && isTransfer(other->side)) continue;
            only = other;
            ++sides;
        }
        const bool transfer = sides == 1 && imbalance == 0 && isTransfer(only->side);
        if (sides == 1 && !(transfer && form.transfersAsSplitLines)) {
            out.put('L');
            out.write(otherSides[only ? only->side : imbalanceSide]);
            out.put('\n');
        } else if (sides >= 1) {
            for (const Other* other = first; other != last; ++other) {
                if (!(withoutTransfers && isTransfer(other->side))) writeSplitLine(other->side, -int64_t(other->amount));
            }
            if (imbalance != 0) writeSplitLine(imbalanceSide, imbalance);
        }
    }

    // The date an entry is written with.
    uint16_t dateOf(const Entry& entry) const {
        return entry.flags & (kUndated | kMissing) ? undatedDay : entry.date;
    }

    static bool isOpening(const Entry& entry) {
        std::string_view payee = entry.payee();
        while (!payee.empty() && payee.front() == ' ') payee.remove_prefix(1);
        while (!payee.empty() && payee.back() == ' ') payee.remove_suffix(1);
        constexpr std::string_view kOpening = "opening balance";
        if (payee.size() != kOpening.size() || (entry.flags & kMissing)) return false;
        for (size_t i = 0; i < payee.size(); ++i) {
            const char c = payee[i] >= 'A' && payee[i] <= 'Z' ? char(payee[i] - 'A' + 'a') : payee[i];
            if (c != kOpening[i]) return false;
        }
        return true;
    }

    // A calendar date in the form's order of its parts.
    void writeDate(uint16_t date) {
        char text[12];
        out.write(text, size_t(dateChars(date, text) - text));
    }

    void writeSplitLine(uint32_t side, int64_t amount) {
        out.put('S');
        out.write(otherSides[side]);
        out.write("\n$");
        out.writeMoney(amount);
        out.put('\n');
    }
};

}  // namespace

bool writeQifBook(const book::Book& book, OutFile& out, const QifBookForm& form) {
    if (!out.isOpen()) return false;
    QifBookWriter writer(book, out, form);
    writer.write();
    return true;
}

}  // namespace exports
