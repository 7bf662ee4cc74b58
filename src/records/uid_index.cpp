#include "records/uid_index.h"

namespace records {

UidIndex::UidIndex(uint32_t records) {
    // At most half full, so probe runs stay short.
    unsigned bits = 4;
    while ((size_t(1) << bits) < size_t(records) * 2) ++bits;
    slots.assign(size_t(1) << bits, Slot());
    mask = slots.size() - 1;
    shift = 32 - bits;
}

void UidIndex::addFirst(uint32_t uid, uint16_t index) {
    for (size_t at = home(uid);; at = (at + 1) & mask) {
        Slot& slot = slots[at];
        if (slot.index == kEmpty) {
            slot.uid = uid;
            slot.index = index;
            return;
        }
        if (slot.uid == uid) return;
    }
}

bool UidIndex::find(uint32_t uid, uint16_t* index) const {
    for (size_t at = home(uid);; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (slot.index == kEmpty) return false;
        if (slot.uid == uid) {
            *index = uint16_t(slot.index);
            return true;
        }
    }
}

}  // namespace records
