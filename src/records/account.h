// An account record of the accounts database.
#pragma once

#include <cstdint>
#include <string>

#include "palmdb/database.h"

namespace records {

struct Account {
    // The fixed fields take 37 bytes; the two texts follow.
    static constexpr uint32_t kMinRecordSize = 37;

    uint32_t uniqueId = 0;
    int32_t balance = 0;                // hundredths
    int32_t expectedBalance = 0;        // hundredths
    int32_t creditLimit = 0;            // hundredths
    uint32_t parentId = 0;              // unique ID of the parent, 0 for none
    int32_t childrenTotal = 0;          // hundredths
    int32_t childrenExpectedTotal = 0;  // hundredths
    uint32_t type = 0;
    uint8_t depth = 0;
    uint8_t numChildren = 0;
    bool collapsed = false;
    bool creditAccount = false;
    std::string description;            // first text of the record
    std::string name;                   // second text of the record
    uint8_t recordFlags = 0;            // the record's attribute byte

    // Decodes a record; false (leaving this account unchanged) when the record
    // is too short for the fixed fields.
    bool decode(const palmdb::RecordDescriptor& record);
    // Whether decode would take the record, without decoding it.
    static bool fits(const palmdb::RecordDescriptor& record) { return record.length >= kMinRecordSize; }
    void clear() { *this = Account(); }
};

}  // namespace records
