#include "platform/BulkMemory.h"

#include <new>
#include <sys/mman.h>

namespace quillon {

namespace {

class BulkResource : public std::pmr::memory_resource {
    void* do_allocate(std::size_t Bytes, std::size_t Alignment) override {
        if (Bytes < BulkBlockSize || Alignment > 4096)
            return std::pmr::new_delete_resource()->allocate(Bytes, Alignment);
        void* p = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        // Both are hints: without them the block is faulted in page by page, as any heap memory.
        madvise(p, Bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
        madvise(p, Bytes, MADV_POPULATE_WRITE);
#endif
        return p;
    }

    void do_deallocate(void* P, std::size_t Bytes, std::size_t Alignment) override {
        if (Bytes < BulkBlockSize || Alignment > 4096)
            std::pmr::new_delete_resource()->deallocate(P, Bytes, Alignment);
        else
            munmap(P, Bytes);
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
