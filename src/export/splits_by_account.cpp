#include "export/splits_by_account.h"

#include <algorithm>

namespace {

// Orders splits, and splits against a unique ID, by accountUid alone.
struct ByAccount {
    bool operator()(const Split& a, const Split& b) const { return a.accountUid < b.accountUid; }
    bool operator()(const Split& a, uint32_t uid) const { return a.accountUid < uid; }
    bool operator()(uint32_t uid, const Split& b) const { return uid < b.accountUid; }
};

}  // namespace

void SplitsByAccount::build(SplitsDB& table, uint32_t count) {
    grouped.clear();
    grouped.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        const Split* split = table.splitAt(index);
        if (split) grouped.push_back(*split);
    }
    // Stable, so that the splits of one account stay in index order.
    std::stable_sort(grouped.begin(), grouped.end(), ByAccount());
}

std::span<const Split> SplitsByAccount::splitsOf(uint32_t uid) const {
    auto range = std::equal_range(grouped.begin(), grouped.end(), uid, ByAccount());
    return std::span<const Split>(grouped.data() + (range.first - grouped.begin()),
                                  size_t(range.second - range.first));
}
