/*
 * Replaces the global operators new and delete so that a living meter can count the bytes asked
 * for on its thread. The replaced forms all pass through Allocate and Release, which keep a head
 * in front of each block with its size and its meter's generation.
 */
#include "allocation_meter.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

thread_local AllocationMeter* active = nullptr;
thread_local std::size_t generation = 0;

// Each block carries its size and the meter that counted it, so that only
// blocks of the live meter are taken back when freed.
struct alignas(16) BlockHead {
    std::size_t size;
    std::size_t meter;  // the generation of the meter that counted it; 0: none
};

void* Allocate(std::size_t n) {
    // Without this check the sum passed to malloc could wrap round to a small block.
    if (n > SIZE_MAX - sizeof(BlockHead)) throw std::bad_alloc();
    std::size_t meter = 0;
    if (active) {
        // The bytes are charged before malloc, so a request over the cap never reaches it; a
        // failed malloc gives them back below.
        if (!active->Add(n)) throw std::bad_alloc();
        meter = generation;
    }
    auto* head = static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + n));
    if (!head) {
        if (meter) active->Remove(n);
        throw std::bad_alloc();
    }
    *head = BlockHead{n, meter};
    // The head's size is a multiple of 16, so the caller's pointer keeps malloc's 16-byte
    // alignment.
    return head + 1;
}

void Release(void* p) noexcept {
    if (!p) return;
    BlockHead* head = static_cast<BlockHead*>(p) - 1;
    if (active && head->meter == generation) active->Remove(head->size);
    std::free(head);
}

}  // namespace

AllocationMeter::AllocationMeter(std::size_t cap) : cap_(cap) {
    // Starting from 1 leaves 0 free to mark uncounted blocks.
    ++generation;
    active = this;
}

AllocationMeter::~AllocationMeter() { active = nullptr; }

bool AllocationMeter::Add(std::size_t bytes) {
    // Comparing with the room left avoids a sum that could overflow: with a cap of 100 and 60
    // held, 40 passes and 41 fails.
    if (bytes > cap_ - held_) return false;
    held_ += bytes;
    if (held_ > peak_) peak_ = held_;
    return true;
}

void AllocationMeter::Remove(std::size_t bytes) { held_ -= bytes; }

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
