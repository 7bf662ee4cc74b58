#include "records/account.h"

#include <cstring>

#include "records/endian.h"
#include "records/record_text.h"

namespace records {

bool Account::decode(const palmdb::RecordDescriptor& record) {
    palmdb::ByteView bytes = record.bytes();
    if (bytes.size() < kMinRecordSize) return false;
    const uint8_t* p = bytes.data();
    uniqueId = record.uniqueId;
    balance = swapSigned32(p + 0);
    expectedBalance = swapSigned32(p + 4);
    creditLimit = swapSigned32(p + 8);
    parentId = swap32(p + 12);
    childrenTotal = swapSigned32(p + 20);
    childrenExpectedTotal = swapSigned32(p + 24);
    uint16_t flags = swap16(p + 32);
    collapsed = (flags & 0x8000) != 0;
    creditAccount = (flags & 0x4000) != 0;
    type = swap8(p + 34);
    depth = swap8(p + 35);
    numChildren = swap8(p + 36);
    recordFlags = record.attributes;
    size_t offset = kMinRecordSize;
    takeRecordText(bytes, &offset, &description);
    takeRecordText(bytes, &offset, &name);
    return true;
}

const char* Account::typeWord(uint32_t type) {
    switch (type) {
        case 0: return "Asset";
        case 1: return "Liability";
        case 2: return "Income";
        case 3: return "Expense";
        case 4: return "Equity";
        default: return "Unknown";
    }
}

// QIF readers know only their own account types; every type maps to one of
// them so that no reader drops the entries.
const char* Account::qifTypeWord(uint32_t type) {
    switch (type) {
        case 0: return "Bank";
        case 1: return "CCard";
        case 2: return "Oth A";
        case 3: return "Oth L";
        case 4: return "Oth L";
        default: return "Oth A";
    }
}

static void copyWord(const char* word, char* buf, size_t len) {
    if (buf && len > 0) std::strncpy(buf, word, len);
}

uint32_t Account::typeName(char* buf, size_t len) const {
    copyWord(typeWord(type), buf, len);
    return type;
}

uint32_t Account::qifTypeName(char* buf, size_t len) const {
    copyWord(qifTypeWord(type), buf, len);
    return type;
}

}  // namespace records
