// A fixed-size ring from one producing thread to one consuming thread, without locks.
//
// The counters are 64-bit running totals that are never reduced: the item of counter value c lives
// at index c & (N - 1); the ring is empty when the counters are equal and full when
// write - read = N. The producer publishes an item by storing the write counter with release
// ordering after writing it; the consumer frees a cell by storing the read counter with release
// ordering after copying it out; each side loads the other's counter with acquire ordering.
// The counters and the items sit on separate 64-byte lines, so the two threads never write to a
// line that the other one writes too. Nothing here allocates, locks or waits; a ring lives inside
// the object that owns it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace se {

template <class T, size_t N>
class SpscRing {
    static_assert(N > 0 && (N & (N - 1)) == 0, "the capacity must be a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "items are copied in and out as plain bytes");
    static_assert(std::atomic<uint64_t>::is_always_lock_free);

public:
    static constexpr size_t capacity = N; // items the ring holds when full

    // Producer: copies the item in and publishes it; false, with nothing changed, when full.
    bool push(const T& item);
    // Consumer: copies the oldest item out and frees its cell; false when empty, `out` untouched.
    bool pop(T& out);

    // Producer: whether the next push would be refused.
    bool full() const {
        return write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire) == N;
    }
    // Consumer: whether nothing waits.
    bool empty() const {
        return read_.load(std::memory_order_relaxed) == write_.load(std::memory_order_acquire);
    }

    // Any thread: items ever pushed.
    uint64_t writeCount() const { return write_.load(std::memory_order_acquire); }
    // Any thread: items ever popped.
    uint64_t readCount() const { return read_.load(std::memory_order_acquire); }
    // Any thread: items waiting, 0..N. Exact on either side; a snapshot from a third thread.
    size_t size() const;

    // Consumer: the storage cell at index 0..N-1, for inspection. Only the cells of the counters
    // from readCount() up to writeCount() hold items.
    const T& slot(size_t index) const { return items_[index]; }

private:
    static constexpr size_t lineSize = 64;

    alignas(lineSize) std::atomic<uint64_t> write_{0}; // producer's counter
    alignas(lineSize) std::atomic<uint64_t> read_{0};  // consumer's counter
    alignas(lineSize) T items_[N]{};
};

template <class T, size_t N>
bool SpscRing<T, N>::push(const T& item) {
    const uint64_t write = write_.load(std::memory_order_relaxed);
    const uint64_t read = read_.load(std::memory_order_acquire);
    if (write - read == N) return false;
    items_[write & (N - 1)] = item;
    write_.store(write + 1, std::memory_order_release);
    return true;
}

template <class T, size_t N>
bool SpscRing<T, N>::pop(T& out) {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t write = write_.load(std::memory_order_acquire);
    if (read == write) return false;
    out = items_[read & (N - 1)];
    read_.store(read + 1, std::memory_order_release);
    return true;
}

template <class T, size_t N>
size_t SpscRing<T, N>::size() const {
    // The read counter first: it can only have grown up to the write counter loaded after it.
    const uint64_t read = read_.load(std::memory_order_acquire);
    const uint64_t write = write_.load(std::memory_order_acquire);
    const uint64_t waiting = write - read;
    return static_cast<size_t>(waiting < N ? waiting : N);
}

} // namespace se
