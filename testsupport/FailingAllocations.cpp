#include "testsupport/FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations that may still succeed on this thread; -1 for no limit.
thread_local long allocationsLeft = -1;

} // namespace

namespace vltest {

void failAllocationsAfter(long count) {
    allocationsLeft = count;
}

void allowAllAllocations() {
    allocationsLeft = -1;
}

bool allocationBudgetSpent() {
    return allocationsLeft == 0;
}

} // namespace vltest

void* operator new(std::size_t size) {
    if (allocationsLeft == 0) throw std::bad_alloc();
    if (allocationsLeft > 0) --allocationsLeft;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
