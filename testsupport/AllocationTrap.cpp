#include "testsupport/AllocationTrap.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

// Every heap allocation of the process passes through the hooks below. Without sanitizers they
// replace the C allocator's entry points and forward to glibc's own; a sanitizer owns those entry
// points itself and offers hooks instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VLTEST_SANITIZER_HOOKS 1
// From the sanitizer runtime's allocator interface (GCC ships the runtime, not that header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*);
#endif

namespace {

struct ThreadCounts {
    int active;
    uint64_t allocations;
    uint64_t frees;
    uint64_t bytes;
    int64_t held; // the sizes of the blocks allocated, less those of the blocks freed
};

// Static TLS of the executable: reading it never allocates.
__attribute__((tls_model("initial-exec"))) thread_local ThreadCounts counts{};

inline void noteAllocation(size_t size) {
    if (counts.active <= 0) return;
    ++counts.allocations;
    counts.bytes += size;
}

inline void noteFree(const volatile void* pointer) {
    if (pointer != nullptr && counts.active > 0) ++counts.frees;
}

// The size of the block an allocation got, or of one about to be freed, while a trap is alive.
inline void noteHeld(const volatile void* pointer, int64_t sign) {
    if (pointer == nullptr || counts.active <= 0) return;
#ifdef VLTEST_SANITIZER_HOOKS
    counts.held += sign * int64_t(__sanitizer_get_allocated_size(pointer));
#else
    counts.held += sign * int64_t(malloc_usable_size(const_cast<void*>(pointer)));
#endif
}

} // namespace

#ifdef VLTEST_SANITIZER_HOOKS

namespace {
void mallocHook(const volatile void* pointer, size_t size) {
    noteAllocation(size);
    if (pointer != nullptr && counts.active > 0) counts.held += int64_t(size);
}
void freeHook(const volatile void* pointer) {
    noteHeld(pointer, -1);
    noteFree(pointer);
}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
} // namespace

#else

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
    noteAllocation(size);
    void* pointer = __libc_malloc(size);
    noteHeld(pointer, 1);
    return pointer;
}

void* calloc(size_t count, size_t size) {
    noteAllocation(count * size);
    void* pointer = __libc_calloc(count, size);
    noteHeld(pointer, 1);
    return pointer;
}

void* realloc(void* pointer, size_t size) {
    noteAllocation(size);
    noteHeld(pointer, -1);
    void* moved = __libc_realloc(pointer, size);
    // A failed reallocation keeps the old block.
    noteHeld(moved != nullptr || size == 0 ? moved : pointer, 1);
    return moved;
}

void* aligned_alloc(size_t alignment, size_t size) {
    noteAllocation(size);
    void* pointer = __libc_memalign(alignment, size);
    noteHeld(pointer, 1);
    return pointer;
}

void* memalign(size_t alignment, size_t size) {
    noteAllocation(size);
    void* pointer = __libc_memalign(alignment, size);
    noteHeld(pointer, 1);
    return pointer;
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    noteAllocation(size);
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    noteHeld(pointer, 1);
    *result = pointer;
    return 0;
}

void free(void* pointer) {
    noteHeld(pointer, -1);
    noteFree(pointer);
    __libc_free(pointer);
}
} // extern "C"

#endif

namespace vltest {

AllocationTrap::AllocationTrap()
    : allocationsAtStart_(counts.allocations), freesAtStart_(counts.frees), bytesAtStart_(counts.bytes),
      heldAtStart_(counts.held) {
    ++counts.active;
}

AllocationTrap::~AllocationTrap() { --counts.active; }

uint64_t AllocationTrap::allocations() const { return counts.allocations - allocationsAtStart_; }

uint64_t AllocationTrap::frees() const { return counts.frees - freesAtStart_; }

uint64_t AllocationTrap::bytes() const { return counts.bytes - bytesAtStart_; }

int64_t AllocationTrap::heldBytes() const { return counts.held - heldAtStart_; }

} // namespace vltest
