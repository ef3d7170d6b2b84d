// Small blocks that one thread writes and one other thread reads without locks, guarded by a
// sequence counter: odd while a write is under way, raised by 2 for every completed write.
//
// The value is kept as relaxed atomic 64-bit words, so no access is a data race, and a reader
// accepts a copy only when the counter was even before it and unchanged after it, so it never acts
// on a block that a write was changing. The writer's final store of the counter is a release and
// the reader's loads of it are acquires. Two fences complete the protocol: one after the writer's
// odd store, so that no word of a new write can be seen before the counter turned odd, and one
// before the reader's second load of the counter, so that the word loads cannot slip past it.
//
// SequenceBlock is the mechanism; PendingBlock (a value that waits until the reader takes it once)
// and TimeStampBlock (the newest pair of sample time and host time) are the engine's two uses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// ThreadSanitizer does not model fences. Built for it, the words themselves carry the ordering
// instead (release stores, acquire loads), which gives the same guarantee in a form it checks.
#if defined(__SANITIZE_THREAD__)
#define SE_SEQUENCE_WORDS_ORDERED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SE_SEQUENCE_WORDS_ORDERED 1
#endif
#endif

namespace se {

template <class T>
class SequenceBlock {
    static_assert(std::is_trivially_copyable_v<T>, "the value is copied as plain words");

public:
    // Writer thread: replaces the value; the counter goes from s through s + 1 to s + 2.
    void write(const T& value);

    // Reader thread, one attempt: true with a whole value and the even counter it belongs to, or
    // false (a write was under way or overtook the copy) with `out` and `sequence` untouched.
    bool tryRead(T& out, uint64_t& sequence) const;

    // Reader thread: the copy for a counter value `expected` that the caller loaded with sequence()
    // and found even; true, with `out` filled, when the counter still equals it afterwards.
    bool readAt(uint64_t expected, T& out) const;

    // Any thread: the counter; 0 before the first write, odd while a write is under way.
    uint64_t sequence() const { return counter_.load(std::memory_order_acquire); }

private:
    static constexpr size_t wordCount = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

    std::atomic<uint64_t> counter_{0};
    std::atomic<uint64_t> words_[wordCount]{};
};

// A value that waits for the reader. It waits while the counter / 2 differs from the consumed mark,
// which the reader sets when it takes the value; a new write replaces a value still waiting.
template <class T>
class PendingBlock {
public:
    static constexpr int takeAttempts = 3; // reads one take makes before leaving the value for later

    // Writer thread: makes `value` the waiting one, replacing any value not yet taken.
    void write(const T& value) { block_.write(value); }
    // Writer thread: whether a written value has not been taken yet.
    bool hasWaiting() const { return block_.sequence() / 2 != consumed_.load(std::memory_order_acquire); }
    // Reader thread: takes the waiting value into `out`. False, with `out` untouched, when nothing
    // new waits or when every attempt met a write under way; the value then stays waiting.
    bool take(T& out);

private:
    SequenceBlock<T> block_;
    std::atomic<uint64_t> consumed_{0}; // counter / 2 of the value last taken
};

// The newest (engine sample time, host time) pair.
class TimeStampBlock {
public:
    // Writer thread: publishes a pair.
    void publish(int64_t sampleTime, uint64_t hostTime) { block_.write(Stamp{sampleTime, hostTime}); }
    // Reader thread: copies the newest pair out; false, with both untouched, before the first
    // publish. Retries while a write is under way; the writer stores three words, so the wait is short.
    bool read(int64_t& sampleTime, uint64_t& hostTime) const;

private:
    struct Stamp {
        int64_t sampleTime;
        uint64_t hostTime;
    };
    SequenceBlock<Stamp> block_;
};

// ---------------------------------------------------------------------------------------------

namespace detail {

// The orderings of the value words and the two fences of the protocol (see the top of the file).
#ifdef SE_SEQUENCE_WORDS_ORDERED
inline constexpr std::memory_order wordStore = std::memory_order_release;
inline constexpr std::memory_order wordLoad = std::memory_order_acquire;
inline void fenceAfterOddStore() {}
inline void fenceBeforeRecheck() {}
#else
inline constexpr std::memory_order wordStore = std::memory_order_relaxed;
inline constexpr std::memory_order wordLoad = std::memory_order_relaxed;
inline void fenceAfterOddStore() {
    std::atomic_thread_fence(std::memory_order_release);
}
inline void fenceBeforeRecheck() {
    std::atomic_thread_fence(std::memory_order_acquire);
}
#endif
#undef SE_SEQUENCE_WORDS_ORDERED

} // namespace detail

template <class T>
void SequenceBlock<T>::write(const T& value) {
    uint64_t words[wordCount] = {}; // the padding past sizeof(T) stays 0
    std::memcpy(words, &value, sizeof(T));

    const uint64_t s = counter_.load(std::memory_order_relaxed);
    counter_.store(s + 1, std::memory_order_relaxed);
    detail::fenceAfterOddStore();
    for (size_t i = 0; i < wordCount; ++i) words_[i].store(words[i], detail::wordStore);
    counter_.store(s + 2, std::memory_order_release);
}

template <class T>
bool SequenceBlock<T>::readAt(uint64_t expected, T& out) const {
    uint64_t words[wordCount];
    for (size_t i = 0; i < wordCount; ++i) words[i] = words_[i].load(detail::wordLoad);
    detail::fenceBeforeRecheck();
    if (counter_.load(std::memory_order_acquire) != expected) return false;
    std::memcpy(&out, words, sizeof(T));
    return true;
}

template <class T>
bool SequenceBlock<T>::tryRead(T& out, uint64_t& sequence) const {
    const uint64_t a = counter_.load(std::memory_order_acquire);
    if (a & 1) return false;
    if (!readAt(a, out)) return false;
    sequence = a;
    return true;
}

template <class T>
bool PendingBlock<T>::take(T& out) {
    const uint64_t consumed = consumed_.load(std::memory_order_relaxed);
    for (int attempt = 0; attempt < takeAttempts; ++attempt) {
        const uint64_t a = block_.sequence();
        if (a & 1) continue;
        if (a / 2 == consumed) return false;
        if (block_.readAt(a, out)) {
            consumed_.store(a / 2, std::memory_order_release);
            return true;
        }
    }
    return false;
}

inline bool TimeStampBlock::read(int64_t& sampleTime, uint64_t& hostTime) const {
    for (;;) {
        const uint64_t s = block_.sequence();
        if (s == 0) return false;
        if (s & 1) continue;
        Stamp stamp;
        if (block_.readAt(s, stamp)) {
            sampleTime = stamp.sampleTime;
            hostTime = stamp.hostTime;
            return true;
        }
    }
}

} // namespace se
