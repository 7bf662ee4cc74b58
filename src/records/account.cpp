/*
 * Turns the raw bytes of one account record into an Account, fixed big-endian fields first, then
 * two consecutive texts.
 */
#include "records/account.h"

#include "records/endian.h"
#include "records/record_text.h"

namespace records {

bool Account::decode(const palmdb::RecordDescriptor& record) {
    // This one check covers every fixed read below, the last being byte 36.
    if (!fits(record)) return false;
    palmdb::ByteView bytes = record.bytes();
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
    // Order matters: each call advances offset past its text, so a two-character description moves
    // it from 37 to 40, where name starts.
    takeRecordText(bytes, &offset, &description);
    takeRecordText(bytes, &offset, &name);
    return true;
}

}  // namespace records
