// The split work list of the transactions export.
#pragma once

#include <cstdint>

// One split of the work list: only the numbers needed to sort it under its
// transaction and to fetch it again. A split that cannot be fetched leaves
// all four 0.
struct SplitEntry {
    uint32_t transactionUid;
    uint32_t lineNumber;
    uint32_t splitUid;
    uint32_t splitIndex;
};

// The sort order of the work list: by transaction unique ID, then by line
// number. Negative, zero or positive.
int compareSplitEntries(const SplitEntry& left, const SplitEntry& right);
