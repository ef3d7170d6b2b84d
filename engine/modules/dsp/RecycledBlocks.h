// Large state buffers (delay lines, recording rings, strings) handed from the graph a load frees to
// the graph it builds, so that reloading a playing patch reuses memory the process already holds
// instead of asking the system for fresh pages and giving the old ones back.
//
// Every reload builds a whole graph while the running one keeps playing, and the running graph's
// state then moves into the new graph node by node; the buffers the new graph was built with end up
// in the graph that is retired and freed at the next load. The heap returns blocks of that size to
// the system when they are freed and maps new ones when they are asked for again, and every page of
// a mapped block faults in when the new buffer is cleared: on a played engine each load paid for
// all of its state in page faults. While a BlockRecycler is alive on a thread, large blocks freed by
// RecyclingAllocator on that thread are kept, and a later allocation of the same byte count there
// takes one back. Containers clear or fill what they are given, so a recycled block behaves as a
// fresh one.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

namespace se::dsp {

class BlockRecycler {
public:
    // Blocks smaller than this (bytes) come and go through the heap: it keeps them without help.
    static constexpr size_t smallestBlock = 64 * 1024;
    // The most blocks one recycler keeps; a block freed past them goes back to the heap.
    static constexpr int capacity = 256;

    // Loading thread: starts keeping this thread's large blocks (inside any recycler already alive
    // on it, which this one stands in for until it ends).
    BlockRecycler();
    // Frees every block still kept.
    ~BlockRecycler();
    BlockRecycler(const BlockRecycler&) = delete;
    BlockRecycler& operator=(const BlockRecycler&) = delete;

    // A kept block of exactly `bytes`, taken out of the recycler alive on this thread, or null.
    static void* take(size_t bytes);
    // Keeps a block of `bytes` in the recycler alive on this thread: false when there is none, the
    // block is small or the recycler is full (the caller frees it).
    static bool keep(void* block, size_t bytes);
    // How many blocks the recycler alive on this thread keeps (0 without one).
    static int kept();

private:
    struct Block {
        void* at = nullptr;
        size_t bytes = 0;
    };
    Block blocks_[capacity];
    int count_ = 0;
    BlockRecycler* outer_ = nullptr;
};

// std::allocator, except that large blocks pass through the thread's BlockRecycler when one is alive.
// Stateless: containers that use it swap and move exactly as with std::allocator.
template <class T>
struct RecyclingAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned types need their own allocator");
    using value_type = T;
    using is_always_equal = std::true_type;

    RecyclingAllocator() = default;
    template <class U>
    RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes >= BlockRecycler::smallestBlock)
            if (void* block = BlockRecycler::take(bytes)) return static_cast<T*>(block);
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (BlockRecycler::keep(p, n * sizeof(T))) return;
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const RecyclingAllocator<U>&) const noexcept {
        return true;
    }
};

// A vector of samples or state whose storage a reload may recycle.
template <class T>
using RecycledVector = std::vector<T, RecyclingAllocator<T>>;

} // namespace se::dsp
