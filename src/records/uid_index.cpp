#include "records/uid_index.h"

#include <algorithm>

namespace records {

UidIndex::UidIndex(uint32_t records) : records(records) {
    // A small table is hashed from the start: its hash table is small enough
    // to stay in the cache, and one probe beats a bisection for look-ups in
    // no particular order (the account of every split).
    if (records < kOrderedFrom) {
        toHashTable();
        return;
    }
    orderedUids.reserve(records);
    orderedIndexes.reserve(records);
}

void UidIndex::addFirst(uint32_t uid, uint16_t index) {
    if (ascending) {
        if (orderedUids.empty() || uid > orderedUids.back()) {
            orderedUids.push_back(uid);
            orderedIndexes.push_back(index);
            return;
        }
        toHashTable();
    }
    insert(uid, index);
}

void UidIndex::toHashTable() {
    // At most half full, so probe runs stay short.
    unsigned bits = 4;
    while ((size_t(1) << bits) < size_t(records) * 2) ++bits;
    slots.assign(size_t(1) << bits, Slot());
    mask = slots.size() - 1;
    shift = 32 - bits;
    firstUid.assign(records, kEmpty);
    ascending = false;
    lastFound = 0;
    // Ascending IDs are all different: each is the first of its ID.
    for (size_t i = 0; i < orderedUids.size(); ++i) insert(orderedUids[i], orderedIndexes[i]);
    std::vector<uint32_t>().swap(orderedUids);
    std::vector<uint16_t>().swap(orderedIndexes);
}

void UidIndex::insert(uint32_t uid, uint16_t index) {
    for (size_t at = home(uid);; at = (at + 1) & mask) {
        Slot& slot = slots[at];
        if (slot.index == kEmpty) {
            slot.uid = uid;
            slot.index = index;
            if (index < firstUid.size()) firstUid[index] = uid;
            return;
        }
        if (slot.uid == uid) return;
    }
}

bool UidIndex::find(uint32_t uid, uint16_t* index) const {
    if (ascending) {
        const size_t count = orderedUids.size();
        if (count == 0 || uid < orderedUids.front() || uid > orderedUids.back()) return false;
        // The nearby records only when uid lies between their IDs.
        const size_t end = std::min(count, size_t(lastFound) + kNearby + 1);
        if (uid >= orderedUids[lastFound] && uid <= orderedUids[end - 1]) {
            for (size_t at = lastFound; at < end; ++at) {
                if (orderedUids[at] == uid) {
                    lastFound = uint32_t(at);
                    *index = orderedIndexes[at];
                    return true;
                }
            }
            return false;
        }
        // IDs are mostly handed out one after another, so the distance in IDs
        // from the record found last is a good guess of the distance in places.
        const uint32_t near = orderedUids[lastFound];
        const size_t guess = uid > near ? std::min(count - 1, size_t(lastFound) + (uid - near))
                                        : size_t(lastFound) - std::min(size_t(lastFound), size_t(near - uid));
        if (orderedUids[guess] == uid) {
            lastFound = uint32_t(guess);
            *index = orderedIndexes[guess];
            return true;
        }
        // A bisection without branches on the data: look-ups in no particular
        // order (accounts, say) would mispredict nearly every step.
        const uint32_t* first = orderedUids.data();
        for (size_t length = count; length > 1;) {
            const size_t half = length / 2;
            // A mask rather than a condition, which the compiler would branch on.
            first += half & (size_t(0) - size_t(first[half - 1] < uid));
            length -= half;
        }
        if (*first != uid) return false;
        lastFound = uint32_t(first - orderedUids.data());
        *index = orderedIndexes[lastFound];
        return true;
    }
    if (uid != kEmpty) {
        const size_t end = std::min(firstUid.size(), size_t(lastFound) + kNearby + 1);
        for (size_t guess = lastFound; guess < end; ++guess) {
            if (firstUid[guess] == uid) {
                lastFound = uint32_t(guess);
                *index = uint16_t(guess);
                return true;
            }
        }
    }
    for (size_t at = home(uid);; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (slot.index == kEmpty) return false;
        if (slot.uid == uid) {
            lastFound = slot.index;
            *index = uint16_t(slot.index);
            return true;
        }
    }
}

}  // namespace records
