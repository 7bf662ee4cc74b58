#include "platform/large_block.h"

#include <cstdint>
#include <cstdlib>

#if !defined(_WIN32) && defined(__linux__)
#include <sys/mman.h>
#define TALLYVALE_LARGE_BLOCKS_MAPPED 1
#else
#define TALLYVALE_LARGE_BLOCKS_MAPPED 0
#endif

namespace platform {

namespace {

#if TALLYVALE_LARGE_BLOCKS_MAPPED
// From 512 KiB on a block is mapped in whole huge pages of 2 MiB: on the
// benchmark's machine a 4 KiB page faults in about 1.5 us, a huge page in
// about 50 us, so below some 32 pages the small pages cost less. A huge
// page is resident whole, so a smaller block would waste most of one: from
// 128 KiB, the databases' 256 KiB record offsets took 2 MiB each, and the
// GnuCash book with -U on 65,535 records with half the splits orphaned
// peaked at 20.9 MiB against its limit of 21.7 (the input and 16 MiB); from
// 512 KiB, at 18.4 MiB, the split listing's 15.2 to 10.2 MiB, for 1.02 of
// the listing's time and 1.055 of -A's (31 paired runs on one processor).
constexpr size_t kMappedFrom = size_t(512) << 10;
constexpr size_t kHugePage = size_t(2) << 20;

size_t mappedSize(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
#endif

}  // namespace

void* takeLargeBlock(size_t bytes) {
#if TALLYVALE_LARGE_BLOCKS_MAPPED
    if (bytes >= kMappedFrom && bytes <= SIZE_MAX / 2) {
        // A huge page needs its 2 MiB aligned in the mapping: a huge page
        // more is mapped, and what lies outside the aligned block given back.
        const size_t size = mappedSize(bytes);
        void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        if (aligned > start) ::munmap(raw, aligned - start);
        const uintptr_t end = start + size + kHugePage;
        if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
        void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
        // Advice only: without huge pages the block still works, page by page.
        ::madvise(block, size, MADV_HUGEPAGE);
#endif
        return block;
    }
#endif
    return std::malloc(bytes ? bytes : 1);
}

void releaseLargeBlock(void* block, size_t bytes) {
    if (!block) return;
#if TALLYVALE_LARGE_BLOCKS_MAPPED
    if (bytes >= kMappedFrom && bytes <= SIZE_MAX / 2) {
        ::munmap(block, mappedSize(bytes));
        return;
    }
#endif
    std::free(block);
}

}  // namespace platform
