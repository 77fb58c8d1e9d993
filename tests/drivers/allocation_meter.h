#pragma once
#include <cstddef>

// Watches the memory that operator new hands out on the calling thread while
// the meter lives: an allocation that would take what is held past the cap
// throws std::bad_alloc. A test of a hostile file thus fails by a count of
// memory, long before the file could fill the machine. Meters do not nest.
class AllocationMeter {
public:
    explicit AllocationMeter(std::size_t cap);
    ~AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;

    // The most held at once since the meter began.
    std::size_t Peak() const { return peak_; }

    // Called by the replaced operators.
    bool Add(std::size_t bytes);
    void Remove(std::size_t bytes);

private:
    std::size_t cap_;
    std::size_t held_ = 0;
    std::size_t peak_ = 0;
};
