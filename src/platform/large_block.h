// Fresh memory for the few large arrays a run fills (the book's postings, the
// split join's links, the QIF book's entries, the output blocks): from 512
// KiB mapped apart and, on Linux, in huge pages. Filling fresh memory costs a page fault
// every 4 KiB, about 1.5 us each on the benchmark's machine; a huge page of
// 2 MiB faults once (about 50 us). Elsewhere, and for smaller arrays, the
// memory comes from the heap. The book's 256 KiB arrays of places and
// posting order stay on the heap: mapped too, a journal on the 65,535 set
// took 1.013 and 0.992 times as long in two sittings (paired whole-process
// runs), no clear gain for 4 MiB more of memory.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace platform {

// At least bytes bytes, aligned for any type, or none when the system has no
// memory to give. Release it with releaseLargeBlock and the same size.
void* takeLargeBlock(size_t bytes);
void releaseLargeBlock(void* block, size_t bytes);

// An allocator for std::vector that takes its blocks through takeLargeBlock.
// The heap's allocator ends the program when it has no memory to give; so
// does this one.
template <typename T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) {}
    T* allocate(size_t count) {
        void* block = takeLargeBlock(count * sizeof(T));
        if (!block) std::abort();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t count) { releaseLargeBlock(block, count * sizeof(T)); }
    template <typename U>
    bool operator==(const LargeBlockAllocator<U>&) const {
        return true;
    }
};

}  // namespace platform
