// What an output renders, written into a WAV file (two channels of 32-bit floats) without ever
// holding up the thread that renders: that thread only copies each buffer into a ring of two
// seconds, and a writer thread of the recording's own moves the ring into the file every 10 ms.
//
// Threads: made and destroyed on one thread (the output's); append() on the render thread, one
// thread at a time; the counts from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE

namespace vl {

class OutputRecording {
public:
    // Creates the file for sound at sampleRate Hz (above 0), replacing what is there, and starts the
    // writer. Throws AudioOutputError with the library's words when the file cannot be made.
    OutputRecording(const std::filesystem::path& path, double sampleRate);
    // Writes what is still in the ring and finishes the file. Nothing may append meanwhile.
    ~OutputRecording();
    OutputRecording(const OutputRecording&) = delete;
    OutputRecording& operator=(const OutputRecording&) = delete;

    double sampleRate() const { return sampleRate_; }

    // Render thread: copies frames of left and right (right null: left on both channels) into the
    // ring. Frames that do not fit, because the writer fell two seconds behind, are dropped and
    // counted. Never locks, allocates, waits or writes to a file.
    void append(const float* left, const float* right, std::uint32_t frames) noexcept;

    // Any thread: frames the ring can take now without dropping any. A renderer that may wait (one
    // paced by hand, not a device's audio thread) waits for room before it appends.
    std::uint64_t room() const {
        return mask_ + 1 - (head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire));
    }

    // Frames in the file so far, and frames dropped.
    std::uint64_t framesWritten() const { return written_.load(std::memory_order_acquire); }
    std::uint64_t framesDropped() const { return dropped_.load(std::memory_order_acquire); }

private:
    void run() noexcept;
    // Writer thread: moves every frame in the ring into the file.
    void drain() noexcept;

    double sampleRate_;
    sf_private_tag* file_ = nullptr;
    std::vector<float> ring_; // interleaved left, right; a power-of-two count of frames
    std::uint64_t mask_ = 0;  // frames in the ring - 1
    // Running frame counts: the render thread advances head_, the writer tail_.
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> tail_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<bool> stopping_{false};
    std::thread writer_;
};

} // namespace vl
