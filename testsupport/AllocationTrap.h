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
    // The most room that blocks allocated on this thread since construction held at once, as the
    // allocator counts it (a block's usable size), less what this thread freed meanwhile of blocks
    // from before: what a piece of work needs at its peak. Meant for the innermost trap alive.
    uint64_t peakBytes() const;

private:
    uint64_t allocationsAtStart_;
    uint64_t freesAtStart_;
    uint64_t bytesAtStart_;
    int64_t liveAtStart_;
    int64_t peakBefore_;
};

} // namespace vltest
