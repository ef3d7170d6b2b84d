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
    int64_t live; // bytes of the blocks allocated and not yet freed, while a trap is alive
    int64_t peak; // the most `live` has been since the innermost trap began
};

// Static TLS of the executable: reading it never allocates.
__attribute__((tls_model("initial-exec"))) thread_local ThreadCounts counts{};

inline void noteAllocation(size_t size) {
    if (counts.active <= 0) return;
    ++counts.allocations;
    counts.bytes += size;
}

// The room a block takes, as the allocator counts it.
inline size_t blockSize(const volatile void* pointer) {
#ifdef VLTEST_SANITIZER_HOOKS
    return __sanitizer_get_allocated_size(pointer);
#else
    return malloc_usable_size(const_cast<void*>(pointer));
#endif
}

inline void noteLive(const volatile void* pointer, int64_t sign) {
    if (pointer == nullptr || counts.active <= 0) return;
    counts.live += sign * int64_t(blockSize(pointer));
    if (counts.live > counts.peak) counts.peak = counts.live;
}

inline void noteFree(const volatile void* pointer) {
    noteLive(pointer, -1);
    if (pointer != nullptr && counts.active > 0) ++counts.frees;
}

} // namespace

#ifdef VLTEST_SANITIZER_HOOKS

namespace {
void mallocHook(const volatile void* pointer, size_t size) {
    noteAllocation(size);
    noteLive(pointer, 1);
}
void freeHook(const volatile void* pointer) { noteFree(pointer); }
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
} // namespace

#else

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

// The block, counted as live.
inline void* noted(void* pointer) {
    noteLive(pointer, 1);
    return pointer;
}

void* malloc(size_t size) {
    noteAllocation(size);
    return noted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) {
    noteAllocation(count * size);
    return noted(__libc_calloc(count, size));
}

void* realloc(void* pointer, size_t size) {
    noteAllocation(size);
    // A failed reallocation keeps the old block; a size of 0 frees it.
    const int64_t old = pointer != nullptr ? int64_t(malloc_usable_size(pointer)) : 0;
    void* result = __libc_realloc(pointer, size);
    if (result == nullptr && size != 0) return nullptr;
    if (counts.active > 0) counts.live -= old;
    return noted(result);
}

void* aligned_alloc(size_t alignment, size_t size) {
    noteAllocation(size);
    return noted(__libc_memalign(alignment, size));
}

void* memalign(size_t alignment, size_t size) {
    noteAllocation(size);
    return noted(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    noteAllocation(size);
    void* pointer = noted(__libc_memalign(alignment, size));
    if (pointer == nullptr) return ENOMEM;
    *result = pointer;
    return 0;
}

void free(void* pointer) {
    noteFree(pointer);
    __libc_free(pointer);
}
} // extern "C"

#endif

namespace vltest {

AllocationTrap::AllocationTrap()
    : allocationsAtStart_(counts.allocations), freesAtStart_(counts.frees), bytesAtStart_(counts.bytes),
      liveAtStart_(counts.live), peakBefore_(counts.peak) {
    counts.peak = counts.live;
    ++counts.active;
}

AllocationTrap::~AllocationTrap() {
    --counts.active;
    if (peakBefore_ > counts.peak) counts.peak = peakBefore_;
}

uint64_t AllocationTrap::allocations() const { return counts.allocations - allocationsAtStart_; }

uint64_t AllocationTrap::frees() const { return counts.frees - freesAtStart_; }

uint64_t AllocationTrap::bytes() const { return counts.bytes - bytesAtStart_; }

uint64_t AllocationTrap::peakBytes() const {
    return counts.peak > liveAtStart_ ? uint64_t(counts.peak - liveAtStart_) : 0;
}

} // namespace vltest
