#pragma once
#include <cstddef>

namespace cvc::foundation {

// Uninitialised working memory that one long step fills and lets go of at its
// end (a sort's keys). A large block is mapped on its own and asked for in
// huge pages where the system grants them: memory touched for the first time
// costs a page fault per page, and a fault costs far more than filling the
// page, so 2 MiB pages make such a step several times faster.
class ScratchMemory {
public:
    explicit ScratchMemory(std::size_t bytes);
    ~ScratchMemory();
    ScratchMemory(const ScratchMemory&) = delete;
    ScratchMemory& operator=(const ScratchMemory&) = delete;

    void* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapped_ = nullptr;  // the whole mapping, when the block is one
    std::size_t mappedBytes_ = 0;
};

}  // namespace cvc::foundation
