#include "AllocationCount.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

struct ThreadCount {
    int active;
    std::uint64_t allocations;
};

// Static TLS of the executable: reading it never allocates.
__attribute__((tls_model("initial-exec"))) thread_local ThreadCount counts{};

void* allocate(std::size_t size) {
    if (counts.active > 0) ++counts.allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (counts.active > 0) ++counts.allocations;
    const std::size_t align = std::max(sizeof(void*), static_cast<std::size_t>(alignment));
    // aligned_alloc takes a whole number of alignments; the standard deletes free it.
    return std::aligned_alloc(align, (std::max<std::size_t>(size, 1) + align - 1) / align * align);
}

} // namespace

namespace vlbench {

AllocationCount::AllocationCount() : atStart_(counts.allocations) { ++counts.active; }
AllocationCount::~AllocationCount() { --counts.active; }
std::uint64_t AllocationCount::allocations() const { return counts.allocations - atStart_; }

} // namespace vlbench

// The library's nothrow and array forms call these; its deletes free what they return.
void* operator new(std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = allocateAligned(size, alignment)) return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
