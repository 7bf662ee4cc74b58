// The look-up from a record unique ID to the lowest record index with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace records {

// Unique ID to the lowest record index with that ID: an open-addressing hash
// table in one flat array, at most half full, so that a look-up is usually
// one probe, in whatever order the look-ups come.
class UidIndex {
public:
    // An empty index with room for records IDs.
    explicit UidIndex(uint32_t records);

    // Adds uid at index unless uid is there already; adding in ascending index
    // order keeps the lowest index.
    void addFirst(uint32_t uid, uint16_t index);
    // The index of uid, or false when no record has it.
    bool find(uint32_t uid, uint16_t* index) const;

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        uint32_t uid = 0;
        uint32_t index = kEmpty;
    };
    std::vector<Slot> slots;
    size_t mask = 0;
    unsigned shift = 0;

    // Fibonacci hashing: the top bits of uid times 2^32 / golden ratio, which
    // spreads IDs handed out one after another over the whole table.
    size_t home(uint32_t uid) const { return size_t(uint32_t(uid * 0x9E3779B1u) >> shift); }
};

}  // namespace records
