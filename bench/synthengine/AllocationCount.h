// Counts the heap allocations that the calling thread makes through operator new while a count is
// alive: a figure of the work a load does that, unlike its time, the machine's load leaves alone.
// The program's operator new is replaced for it (AllocationCount.cpp).
#pragma once

#include <cstdint>

namespace vlbench {

class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    // Allocations on this thread since construction.
    std::uint64_t allocations() const;

private:
    std::uint64_t atStart_;
};

} // namespace vlbench
