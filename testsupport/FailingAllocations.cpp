#include "testsupport/FailingAllocations.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Allocations that may still succeed on this thread; -1 for no limit.
thread_local long allocationsLeft = -1;

// One allocation of at least `size` bytes aligned to `alignment`, counted against the budget.
void* allocate(std::size_t size, std::size_t alignment) {
    if (allocationsLeft == 0) throw std::bad_alloc();
    if (allocationsLeft > 0) --allocationsLeft;
    const std::size_t rounded = std::max<std::size_t>((size + alignment - 1) / alignment * alignment, alignment);
    if (void* memory = std::aligned_alloc(alignment, rounded)) return memory;
    throw std::bad_alloc();
}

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

// Objects aligned beyond the default (an engine's cache-line-aligned state) count as well.
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, std::max(std::size_t(alignment), alignof(std::max_align_t)));
}

void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

// The non-throwing forms (std::stable_sort's temporary buffer takes one) count too, and give null
// where the others throw; without them the library's own would pair with the frees above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
