/*
 * Keeps the file fed through a ring shared by one producer and one consumer. The constructor opens
 * the file, sizes the ring and starts the writer. append advances head_ on the render thread, and
 * the writer's drain advances tail_ every writeInterval. The destructor stops the writer, then
 * drains the rest itself before closing the file.
 */
#include "platform/audio/OutputRecording.h"

#include "platform/audio/AudioOutput.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <pthread.h>
#include <sndfile.h>
#include <string>

namespace vl {
namespace {

constexpr double ringSeconds = 2;
constexpr std::chrono::milliseconds writeInterval{10};

} // namespace

OutputRecording::OutputRecording(const std::filesystem::path& path, double sampleRate)
    : sampleRate_(sampleRate) {
    // The negated test also rejects NaN, and the upper bound keeps lround within int.
    if (!(sampleRate > 0) || sampleRate > 1e7)
        throw AudioOutputError("A recording needs a sample rate above 0 Hz.");
    SF_INFO info{};
    info.samplerate = int(std::lround(sampleRate));
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr)
        throw AudioOutputError("The recording " + path.string() +
                               " cannot be written: " + sf_strerror(nullptr));
    // At 48000 Hz: 96000 frames round up to 131072, so mask_ is 131071 and the ring holds 262144
    // floats.
    const auto frames = std::bit_ceil(std::uint64_t(std::ceil(sampleRate * ringSeconds)));
    ring_.assign(frames * 2, 0.0f);
    mask_ = frames - 1;
    // Started last, because run reads ring_, mask_ and file_.
    writer_ = std::thread([this] { run(); });
    pthread_setname_np(writer_.native_handle(), "recording");
}

OutputRecording::~OutputRecording() {
    stopping_.store(true, std::memory_order_release);
    // Joined first so that only one thread drains; the drain after it writes frames appended since
    // the writer's last pass.
    writer_.join();
    drain();
    sf_close(file_);
}

void OutputRecording::append(const float* left, const float* right, std::uint32_t frames) noexcept {
    if (left == nullptr) return;
    if (right == nullptr) right = left;
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    // head and tail are running counts, so their difference is the frames held even after
    // wrapping.
    const std::uint64_t room = mask_ + 1 - (head - tail);
    const std::uint64_t taken = std::min<std::uint64_t>(frames, room);
    for (std::uint64_t i = 0; i < taken; ++i) {
        const std::uint64_t at = ((head + i) & mask_) * 2;
        ring_[at] = left[i];
        ring_[at + 1] = right[i];
    }
    head_.store(head + taken, std::memory_order_release);
    if (taken < frames) dropped_.fetch_add(frames - taken, std::memory_order_acq_rel);
}

void OutputRecording::run() noexcept {
    while (!stopping_.load(std::memory_order_acquire)) {
        drain();
        std::this_thread::sleep_for(writeInterval);
    }
}

void OutputRecording::drain() noexcept {
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    while (tail != head) {
        const std::uint64_t at = tail & mask_;
        // Up to the end of the ring at most: the frames there are contiguous.
        const std::uint64_t count = std::min(head - tail, mask_ + 1 - at);
        sf_writef_float(file_, ring_.data() + at * 2, sf_count_t(count));
        tail += count;
        // Advanced only after writing, so append cannot overwrite frames still being written.
        tail_.store(tail, std::memory_order_release);
        written_.fetch_add(count, std::memory_order_acq_rel);
    }
}

} // namespace vl
