// The three database tables: an open Palm database each, with fetch by index
// and by unique ID into one current-record object per table.
//
// Every successful fetch decodes into the table's current record and returns a
// pointer to it; the next fetch from the same table overwrites it. A failed
// fetch returns none and leaves the current record as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/account.h"
#include "records/split.h"
#include "records/transaction.h"
#include "records/uid_index.h"
#include "palmdb/database.h"

namespace records {

class PdbTable {
public:
    PdbTable() = default;
    PdbTable(const PdbTable&) = delete;
    PdbTable& operator=(const PdbTable&) = delete;
    ~PdbTable() { close(); }

    // Opens the database at path, closing any open one first, for reading
    // (the file is mapped) or, with palmdb::OpenMode::ReadWrite, for removing
    // records and saving (the file is read into memory). On failure the
    // reason is kept in openError() and its kind in openFailure().
    bool open(const char* path, palmdb::OpenMode mode = palmdb::OpenMode::ReadOnly);
    // How many records cannot be read: a fetch refuses them, or fits (the
    // decoder's own rule, e.g. Split::fits) does. Reads the record list and
    // no record's bytes beyond what fits looks at.
    template <typename Fits>
    uint32_t unreadableCount(Fits fits) const {
        // What a fetch hands out, without the entry's unique ID and
        // attributes, which no length rule needs, nor the record list read
        // for them: entry by entry through the record list, this count was
        // 4.9 M instructions for the three databases of the 65,535 set, this
        // way 1.6 M.
        return handle ? handle->countRefused(fits) : 0;
    }
    // Which file the table was opened from (unknown when closed).
    platform::FileIdentity fileIdentity() const {
        return handle ? handle->fileIdentity() : platform::FileIdentity();
    }
    void close();
    bool isOpen() const { return handle != nullptr; }
    const std::string& openError() const { return lastOpenError; }
    // What kind of refusal the last open was (None when it opened).
    palmdb::OpenFailure openFailure() const { return lastOpenFailure; }

    uint32_t recordCount() const { return handle ? handle->recordCount() : 0; }
    const palmdb::RecordDescriptor* rawRecordAt(uint16_t index) {
        if (!handle) return nullptr;
        const palmdb::RecordDescriptor* record = handle->record(index);
        if (!record) return nullptr;
        lastRecord = *record;
        return &lastRecord;
    }
    // The record with the lowest index that has this unique ID.
    const palmdb::RecordDescriptor* rawRecordByUid(uint32_t uid);
    // The lowest record index with this unique ID, among the records that
    // can be fetched; false when there is none.
    // Inline where the IDs lie close together: one subtraction and one load.
    bool indexOfUid(uint32_t uid, uint16_t* index) {
        if (!hasDenseIndex) return indexOfUidBuilt(uid, index);
        const uint32_t found = denseIndex.find(uid);
        if (found == DenseUids::kNone) return false;
        *index = uint16_t(found);
        return true;
    }
    void buildUidIndex();
    // The same look-up as indexOfUid as one array over the IDs' range, made
    // from the record list now, into dense; false (dense left empty) when
    // the IDs spread over more than kDenseSpread IDs a record. For a pass
    // that looks up every record of another table once.
    static constexpr uint32_t kDenseSpread = 4;
    bool denseUids(DenseUids* dense) const;
    // Whether any entry of the record list has this unique ID, readable or
    // not. One look-up in the unique-ID index for an ID a readable record
    // has; other IDs are looked up among the unreadable entries, indexed on
    // the first such query.
    bool isListed(uint32_t uid);

    // The open database (none when closed), for the header dump and saving.
    palmdb::Database* database() { return handle.get(); }
    const palmdb::Database* database() const { return handle.get(); }

protected:
    // Unique ID to lowest record index; built on the first lookup: one array
    // over the IDs' range where they lie close together (denseUids), the
    // UidIndex otherwise.
    std::unique_ptr<UidIndex> uidIndex;
    DenseUids denseIndex;
    bool hasDenseIndex = false;
    // The unique IDs of the entries that cannot be fetched, for isListed;
    // none when there are none. Built with unreadableIndexed.
    std::unique_ptr<UidIndex> unreadableUids;
    bool unreadableIndexed = false;
    void indexUnreadableUids();
    // indexOfUid through the UidIndex, built (or the dense array) first when
    // there is none.
    bool indexOfUidBuilt(uint32_t uid, uint16_t* index);
    std::unique_ptr<palmdb::Database> handle;
    palmdb::RecordDescriptor lastRecord;
    std::string lastOpenError;
    palmdb::OpenFailure lastOpenFailure = palmdb::OpenFailure::None;

    // The record the current object was decoded from. Fetching that very
    // record again (the same account for every split of it, say) finds the
    // current object already holding its decode, so the decode is skipped.
    bool holdsDecodeOf(const palmdb::RecordDescriptor& record) const {
        return hasDecoded && record.data == decodedFrom.data && record.length == decodedFrom.length &&
               record.uniqueId == decodedFrom.uniqueId && record.attributes == decodedFrom.attributes;
    }
    void noteDecodeOf(const palmdb::RecordDescriptor& record) {
        decodedFrom = record;
        hasDecoded = true;
    }
    palmdb::RecordDescriptor decodedFrom;
    bool hasDecoded = false;
    // Counts the file images this table has held: anything that remembers
    // bytes of one image checks it is still the same.
    uint64_t imageGeneration = 0;
};

class AccountsDB : public PdbTable {
public:
    const Account* accountAt(uint32_t index);
    const Account* accountByUid(uint32_t uid);

private:
    const Account* decodeInto(const palmdb::RecordDescriptor* record);
    Account current;
};

class SplitsDB : public PdbTable {
public:
    // Inline, straight from the database's fetch, and decoded again when
    // the same record is asked for twice (five loads, less than the check
    // of the record decoded last): every book, join and repair reads every
    // split through it. The way through rawRecordAt and that check was
    // 6.2 M instructions for 65,535 splits, this is 3.2 M.
    const Split* splitAt(uint32_t index) {
        if (!handle) return nullptr;
        const palmdb::RecordDescriptor* record = handle->record(uint16_t(index));
        if (!record || !current.decode(*record)) return nullptr;
        return &current;
    }
    // Removes the record at index; the records behind it move up by one.
    bool removeRecordAt(uint16_t index);

private:
    Split current;
};

class TransactionsDB : public PdbTable {
public:
    const Transaction* transactionAt(uint32_t index);
    const Transaction* transactionByUid(uint32_t uid);
    // Whether transactionByUid(uid) would find a transaction, and its fields
    // with the texts viewed in place (valid while the table is open). Leaves
    // the current record alone (the database's last fetch is this record).
    bool fieldsByUid(uint32_t uid, TransactionFields* fields);
    // The same for transactionAt(index).
    bool fieldsAt(uint32_t index, TransactionFields* fields);
    // The same as fieldsAt, leaving the fields read last alone: for a pass
    // that reads each record once, or keeps the fields of the one before
    // itself. Keeping a copy costs more than the decode when no record is
    // asked for twice: the copy reads the fields back right after the decode
    // wrote them, in wider loads than its stores, and each load waits for
    // the stores to retire.
    bool viewAt(uint32_t index, TransactionFields* fields) {
        if (!handle || index >= recordCount()) return false;
        const palmdb::RecordDescriptor* record = handle->record(uint16_t(index));
        return record && Transaction::view(*record, fields);
    }
    // Whether transactionAt(index) would find a transaction, and its date,
    // without finding its texts (three scans for their ends). Leaves the
    // current record and the fields read last alone.
    bool dateAt(uint32_t index, uint16_t* date) {
        // The record's bytes without its list entry, which the date rule
        // does not need.
        palmdb::ByteView bytes;
        if (!handle || index >= recordCount() || !handle->recordBytes(uint16_t(index), &bytes)) return false;
        palmdb::RecordDescriptor record;
        record.data = bytes.data();
        record.length = uint32_t(bytes.size());
        return Transaction::dateOf(record, date);
    }
    bool canFetchByUid(uint32_t uid) {
        uint16_t index = 0;
        return indexOfUid(uid, &index) && canFetchAt(index);
    }
    // Whether transactionAt(index) would find a transaction, from the
    // record's length (and, for a short one, its flags): the record's texts
    // are not looked at. Leaves the current record and the fields read last
    // alone.
    bool canFetchAt(uint32_t index) const {
        palmdb::ByteView bytes;
        if (!handle || index >= recordCount() || !handle->recordBytes(uint16_t(index), &bytes)) return false;
        palmdb::RecordDescriptor record;
        record.data = bytes.data();
        record.length = uint32_t(bytes.size());
        return Transaction::fits(record);
    }

private:
    const Transaction* decodeInto(const palmdb::RecordDescriptor* record);
    Transaction current;
    // The fields read last, by record index: the splits of one transaction
    // follow one another, so a listing asks for the same record again and
    // again.
    TransactionFields lastFields;
    uint32_t lastFieldsIndex = 0;
    uint64_t lastFieldsGeneration = 0;
    bool hasLastFields = false;
};

// The three open tables of a run, handed together to what reads them.
struct Tables {
    AccountsDB& accounts;
    SplitsDB& splits;
    TransactionsDB& transactions;
};

}  // namespace records
