#include "foundation/scratch_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace cvc::foundation {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block comes from the ordinary heap, which has pages to spare.
constexpr std::size_t kMappedFrom = kHugePage / 2;

}  // namespace

ScratchMemory::ScratchMemory(std::size_t bytes) : size_(bytes) {
    if (bytes >= kMappedFrom) {
        // Whole huge pages, on a huge-page boundary inside a mapping one
        // page larger.
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            mapped_ = p;
            mappedBytes_ = rounded + kHugePage;
            const auto start = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
            data_ = reinterpret_cast<void*>(start);
            // Without huge pages the block simply has small ones.
            madvise(data_, rounded, MADV_HUGEPAGE);
            return;
        }
    }
    data_ = ::operator new(bytes == 0 ? 1 : bytes);
}

ScratchMemory::~ScratchMemory() {
    if (mapped_)
        munmap(mapped_, mappedBytes_);
    else
        ::operator delete(data_);
}

}  // namespace cvc::foundation
