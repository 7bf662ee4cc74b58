// A split record: one amount booked to one account, part of one transaction.
#pragma once

#include <cstdint>

#include "palmdb/database.h"
#include "records/endian.h"

namespace records {

struct Split {
    static constexpr uint32_t kMinRecordSize = 13;

    uint32_t uniqueId = 0;
    uint32_t transactionUid = 0;
    uint32_t accountUid = 0;
    int32_t amount = 0;        // hundredths
    uint8_t lineNumber = 0;
    uint8_t recordFlags = 0;   // bit 0: the split is not reconciled

    // False (leaving this split unchanged) when the record is too short.
    // Inline: every split of every run is decoded through it.
    bool decode(const palmdb::RecordDescriptor& record) {
        if (!fits(record)) return false;
        const uint8_t* p = record.data;
        uniqueId = record.uniqueId;
        recordFlags = record.attributes;
        transactionUid = swap32(p + 0);
        accountUid = swap32(p + 4);
        amount = swapSigned32(p + 8);
        lineNumber = swap8(p + 12);
        return true;
    }
    // Whether decode would take the record, without decoding it.
    static bool fits(const palmdb::RecordDescriptor& record) { return record.length >= kMinRecordSize; }
    void clear() { *this = Split(); }
};

}  // namespace records
