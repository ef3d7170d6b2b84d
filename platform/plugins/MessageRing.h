// A lock-free ring of byte messages between exactly one writing thread and one reading thread at a
// time: each message is its size and its bytes, written whole or not at all. Neither side ever
// locks, allocates or waits, so either may be the audio thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace vl {

class MessageRing {
public:
    // A ring of `capacity` bytes (rounded up to a power of two), sizes included.
    explicit MessageRing(std::size_t capacity) {
        std::size_t size = 64;
        while (size < capacity) size *= 2;
        bytes_.resize(size);
        mask_ = size - 1;
    }

    // Writer: appends a message; false, with nothing written, when it does not fit.
    bool write(const void* data, std::uint32_t size) noexcept {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        const std::uint64_t tail = tail_.load(std::memory_order_acquire);
        if (bytes_.size() - (head - tail) < sizeof size + std::size_t(size)) return false;
        put(head, &size, sizeof size);
        put(head + sizeof size, data, size);
        head_.store(head + sizeof size + size, std::memory_order_release);
        return true;
    }

    // Reader: the size of the next message, or none when the ring is empty.
    std::optional<std::uint32_t> peekSize() const noexcept {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail) return std::nullopt;
        std::uint32_t size = 0;
        get(tail, &size, sizeof size);
        return size;
    }

    // Reader: takes the next message into `out` (room for `capacity` bytes) and returns its size;
    // none when the ring is empty. A message larger than `capacity` is dropped and reads as none.
    std::optional<std::uint32_t> read(void* out, std::size_t capacity) noexcept {
        const std::optional<std::uint32_t> size = peekSize();
        if (!size) return std::nullopt;
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        const bool fits = *size <= capacity;
        if (fits) get(tail + sizeof *size, out, *size);
        tail_.store(tail + sizeof *size + *size, std::memory_order_release);
        return fits ? size : std::nullopt;
    }

    std::size_t capacity() const { return bytes_.size(); }

private:
    void put(std::uint64_t at, const void* data, std::size_t size) noexcept {
        const auto* from = static_cast<const std::uint8_t*>(data);
        const std::size_t start = std::size_t(at) & mask_;
        const std::size_t first = std::min(size, bytes_.size() - start);
        std::memcpy(bytes_.data() + start, from, first);
        std::memcpy(bytes_.data(), from + first, size - first);
    }
    void get(std::uint64_t at, void* data, std::size_t size) const noexcept {
        auto* to = static_cast<std::uint8_t*>(data);
        const std::size_t start = std::size_t(at) & mask_;
        const std::size_t first = std::min(size, bytes_.size() - start);
        std::memcpy(to, bytes_.data() + start, first);
        std::memcpy(to + first, bytes_.data(), size - first);
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t mask_ = 0;
    std::atomic<std::uint64_t> head_{0}; // bytes ever written
    std::atomic<std::uint64_t> tail_{0}; // bytes ever read
};

} // namespace vl
