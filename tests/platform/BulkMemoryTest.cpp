#include "platform/BulkMemory.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace quillon;

TEST(BulkMemory, LargeBlocksAreHugePageAlignedAndUsableSmallOnesComeFromTheHeap) {
    auto* resource = BulkMemoryResource();
    for (const std::size_t bytes :
         {std::size_t(1) << 10, BulkBlockSize, (std::size_t(5) << 20) + 123}) {
        SCOPED_TRACE(bytes);
        void* p = resource->allocate(bytes, 16);
        ASSERT_NE(p, nullptr);
        if (bytes >= BulkBlockSize) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::uintptr_t(2) << 20), 0u);
        }
        std::memset(p, 0xA5, bytes); // every byte of the block is writable
        EXPECT_EQ(static_cast<unsigned char*>(p)[bytes - 1], 0xA5);
        resource->deallocate(p, bytes, 16);
    }
}

TEST(BulkMemory, TheHeapStillServesAfterAskingForHugePages) {
    PreferHugePagesForHeap(std::size_t(8) << 20);
    std::vector<std::unique_ptr<std::string>> strings;
    for (int i = 0; i < 100000; ++i)
        strings.push_back(std::make_unique<std::string>(40, char('a' + i % 26)));
    EXPECT_EQ(*strings[99999], std::string(40, char('a' + 99999 % 26)));
}
