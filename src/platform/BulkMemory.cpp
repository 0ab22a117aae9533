#include "platform/BulkMemory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace quillon {

namespace {

class BulkResource : public std::pmr::memory_resource {
    static constexpr std::size_t HugePage = std::size_t(2) << 20;

    static std::size_t mappedSize(std::size_t Bytes) {
        return (Bytes + HugePage - 1) & ~(HugePage - 1);
    }

    void* do_allocate(std::size_t Bytes, std::size_t Alignment) override {
        if (Bytes < BulkBlockSize || Alignment > 4096)
            return std::pmr::new_delete_resource()->allocate(Bytes, Alignment);
        // Whole huge pages on a huge-page boundary, so that all of the block can be one; the
        // pages are faulted in as the block fills, a huge page at a time.
        const std::size_t size = mappedSize(Bytes);
        void* p = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        const auto aligned = (start + HugePage - 1) & ~(HugePage - 1);
        if (aligned > start) munmap(p, aligned - start);
        if (const auto tail = start + size + HugePage - (aligned + size); tail > 0)
            munmap(reinterpret_cast<void*>(aligned + size), tail);
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE); // a hint only
        return reinterpret_cast<void*>(aligned);
    }

    void do_deallocate(void* P, std::size_t Bytes, std::size_t Alignment) override {
        if (Bytes < BulkBlockSize || Alignment > 4096)
            std::pmr::new_delete_resource()->deallocate(P, Bytes, Alignment);
        else
            munmap(P, mappedSize(Bytes));
    }

    bool do_is_equal(const std::pmr::memory_resource& Other) const noexcept override {
        return this == &Other;
    }
};

} // namespace

std::pmr::memory_resource* BulkMemoryResource() {
    static BulkResource resource;
    return &resource;
}

} // namespace quillon
