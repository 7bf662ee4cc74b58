// The blocks of platform::LargeBlockAllocator: zeroed where a vector asks
// for value-initialised elements, every byte usable, and given back the way
// they were taken, on both sides of the size from which a block is mapped
// apart (a vector growing from one side to the other moves its elements).
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/large_block.h"

namespace {

TEST(LargeBlocks, EverySizeHoldsItsBytesAndGrowsAcrossTheMappedSize) {
    const size_t kSizes[] = {0,           1,           (128u << 10) - 1, 128u << 10, (128u << 10) + 1,
                             (512u << 10) - 1, 512u << 10, (512u << 10) + 1,
                             (2u << 20) - 1, 2u << 20, (2u << 20) + 1,   5u << 20};
    for (size_t size : kSizes) {
        std::vector<uint32_t, platform::LargeBlockAllocator<uint32_t>> words(size / 4, 0);
        for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], 0u) << size;
        for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 2654435761u);
        // Twice as large: a block of the other kind, perhaps, the words moved.
        words.resize(words.size() * 2 + 1, 7);
        for (size_t i = 0; i < size / 4; ++i) ASSERT_EQ(words[i], uint32_t(i * 2654435761u)) << size;
        for (size_t i = size / 4; i < words.size(); ++i) ASSERT_EQ(words[i], 7u) << size;
        words.clear();
        words.shrink_to_fit();
    }
}

}  // namespace
