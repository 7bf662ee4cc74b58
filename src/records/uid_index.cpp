#include "records/uid_index.h"

#include <algorithm>

namespace records {

namespace {

bool before(const auto& a, const auto& b) { return a.uid < b.uid || (a.uid == b.uid && a.index < b.index); }

}  // namespace

UidIndex::UidIndex(uint32_t records) { entries.reserve(records); }

void UidIndex::addFirst(uint32_t uid, uint16_t index) {
    const Entry entry{uid, index};
    if (!entries.empty() && !before(entries.back(), entry)) sorted = false;
    entries.push_back(entry);
}

bool UidIndex::find(uint32_t uid, uint16_t* index) const {
    if (!sorted) {
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return before(a, b); });
        sorted = true;
    }
    auto at = std::lower_bound(entries.begin(), entries.end(), uid,
                               [](const Entry& entry, uint32_t wanted) { return entry.uid < wanted; });
    if (at == entries.end() || at->uid != uid) return false;
    *index = at->index;
    return true;
}

}  // namespace records
