#pragma once

#include <cstddef>
#include <memory_resource>

namespace quillon {

// Memory for large, short-lived blocks of many small objects (a listing's entries). Blocks of
// BulkBlockSize and more are mapped in huge pages where the system allows: filling fresh memory
// costs a page fault a page, which in a virtual machine costs more than the objects it makes
// room for. Smaller blocks come from the ordinary heap.
std::pmr::memory_resource* BulkMemoryResource();

inline constexpr std::size_t BulkBlockSize = std::size_t(256) << 10;

// Lets the heap grow in huge pages, for a program that makes many small objects at once (a large
// listing's lines and names): every growth of the heap is padded to Pad bytes and the first one
// is marked for huge pages, so the heap costs a page fault per 2 MiB rather than per 4 KiB. Call
// once, early in main. A hint: where the system keeps huge pages off nothing changes.
void PreferHugePagesForHeap(std::size_t Pad = std::size_t(64) << 20);

} // namespace quillon
