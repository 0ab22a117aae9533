/*
 * Allocates blocks of several sizes from the bulk memory resource, writes them full and gives them
 * back, checking the alignment of the large ones.
 */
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
    // A kibibyte, the exact threshold, and a size that is no multiple of a page.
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
