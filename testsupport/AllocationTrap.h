// Counts the heap allocations and frees that the calling thread makes while a trap is alive.
// Render tests wrap the audio path in a trap to prove that it never allocates or frees.
#pragma once

#include <cstdint>

namespace vltest {

class AllocationTrap {
public:
    AllocationTrap();
    ~AllocationTrap();
    AllocationTrap(const AllocationTrap&) = delete;
    AllocationTrap& operator=(const AllocationTrap&) = delete;

    // malloc, calloc, realloc, aligned allocations and operator new on this thread since construction.
    uint64_t allocations() const;
    // free and operator delete of a non-null pointer on this thread since construction.
    uint64_t frees() const;
    // Bytes those allocations asked for (a reallocation counts its new size).
    uint64_t bytes() const;
    uint64_t total() const { return allocations() + frees(); }
    // The bytes of the blocks allocated on this thread since construction, less those of the blocks
    // it freed (as the allocator sized them): what the thread's work still holds.
    int64_t heldBytes() const;

private:
    uint64_t allocationsAtStart_;
    uint64_t freesAtStart_;
    uint64_t bytesAtStart_;
    int64_t heldAtStart_;
};

} // namespace vltest
