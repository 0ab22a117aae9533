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

} // namespace quillon
