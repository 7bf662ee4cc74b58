// The look-up from a record unique ID to the lowest record index with it.
#pragma once

#include <cstdint>
#include <vector>

namespace records {

// Unique ID to the lowest record index with that ID: the (ID, index) pairs
// sorted by ID, then index, and a binary search. Records usually carry
// ascending unique IDs, as the handheld hands them out in order, so the pairs
// usually arrive sorted and are never sorted again.
class UidIndex {
public:
    // An empty index with room for records IDs.
    explicit UidIndex(uint32_t records);

    // Adds uid at index; of the indexes added with one uid, find answers the
    // lowest.
    void addFirst(uint32_t uid, uint16_t index);
    // The index of uid, or false when no record has it.
    bool find(uint32_t uid, uint16_t* index) const;

private:
    struct Entry {
        uint32_t uid;
        uint16_t index;
    };
    // Sorted by the first find after an addition out of order.
    mutable std::vector<Entry> entries;
    mutable bool sorted = true;
};

}  // namespace records
