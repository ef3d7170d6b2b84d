/*
 * Implements the output without a device. open() records the rate, buffer size, two zeroed channel
 * buffers and the render function. start() either marks the stream running for a caller who paces
 * it through renderFrames(), when pacedByCaller_ is set, or starts a thread whose run() calls
 * render once per buffer at the rate's pace. Both paths feed the optional recording and add to
 * framesRendered_. A failure held in openFailure_ or startFailure_ is thrown once by the next
 * open() or start(); stop() and close() raise stopping_ and join the thread.
 */
#include "platform/audio/NullAudioOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <pthread.h>

namespace vl {
namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
// A render thread that falls further behind than this (a stopped debugger, an overloaded machine)
// starts its pace again from now rather than rendering the missed buffers in a burst.
constexpr std::int64_t mostLate = nanosecondsPerSecond / 10;

// Splits non-negative nanoseconds into seconds and the rest: 1'500'000'000 gives {1, 500000000}.
timespec asTimespec(std::int64_t nanoseconds) {
    return {time_t(nanoseconds / nanosecondsPerSecond), long(nanoseconds % nanosecondsPerSecond)};
}

} // namespace

// A rate of 0 or less, or NaN, becomes 0, which recordTo() refuses.
NullAudioOutput::NullAudioOutput(double deviceRate, std::uint32_t fixedBufferFrames)
    : deviceRate_(deviceRate > 0 ? deviceRate : 0), fixedBufferFrames_(fixedBufferFrames) {}

NullAudioOutput::~NullAudioOutput() {
    close();
    finishRecording();
}

void NullAudioOutput::open(double sampleRate, std::uint32_t bufferFrames, RenderFunction render,
                           void* context) {
    if (isOpen()) throw AudioOutputError("The null output is open already.");
    // The stored failure is moved out and reset, so it is thrown by one open() only and the next
    // one proceeds.
    if (openFailure_) {
        const std::string text = std::move(*openFailure_);
        openFailure_.reset();
        throw AudioOutputError(text);
    }
    if (!(sampleRate > 0) || render == nullptr)
        throw AudioOutputError("The null output needs a sample rate above 0 and a render function.");
    // A recording holds one rate: a stream at another one ends it.
    if (recording_ && recording_->sampleRate() != sampleRate) finishRecording();
    // A fixed buffer size overrides the request, and a request of 0 becomes 1 frame.
    bufferFrames_ = fixedBufferFrames_ > 0 ? fixedBufferFrames_ : std::max<std::uint32_t>(bufferFrames, 1);
    sampleRate_ = sampleRate;
    left_.assign(bufferFrames_, 0.0f);
    right_.assign(bufferFrames_, 0.0f);
    framesRendered_.store(0, std::memory_order_release);
    renderContext_ = context;
    render_ = render;
}

void NullAudioOutput::start() {
    if (!isOpen()) throw AudioOutputError("The null output cannot start: it is not open.");
    if (isRunning()) return;
    // A stored start failure is thrown only by a start() that would really start.
    if (startFailure_) {
        const std::string text = std::move(*startFailure_);
        startFailure_.reset();
        throw AudioOutputError(text);
    }
    // No thread is made; renderFrames() does the rendering while pacedRunning_ holds.
    if (pacedByCaller_) {
        pacedRunning_ = true;
        return;
    }
    stopping_.store(false, std::memory_order_relaxed);
    // Everything run() reads was written before the thread starts.
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "null-audio");
}

void NullAudioOutput::stop() {
    pacedRunning_ = false;
    if (!isRunning()) return;
    stopping_.store(true, std::memory_order_release);
    thread_.join();
}

// Joins like stop(), then clears the function, context, rate and size; it never throws.
void NullAudioOutput::close() noexcept {
    pacedRunning_ = false;
    if (isRunning()) {
        stopping_.store(true, std::memory_order_release);
        thread_.join();
    }
    render_ = nullptr;
    renderContext_ = nullptr;
    sampleRate_ = 0;
    bufferFrames_ = 0;
}

void NullAudioOutput::changeDevice(double rate) {
    deviceRate_ = rate > 0 ? rate : 0;
    postConfigurationChange();
}

// Any current recording ends first; the new file takes the device rate, and open() ends it when a
// stream runs at another rate.
void NullAudioOutput::recordTo(const std::filesystem::path& path) {
    finishRecording();
    if (!(deviceRate_ > 0)) throw AudioOutputError("The null output cannot record: its rate cannot be told.");
    recording_ = std::make_unique<OutputRecording>(path, deviceRate_);
}

void NullAudioOutput::finishRecording() {
    recording_.reset();
}

void NullAudioOutput::setRenderThreadHooks(std::function<void()> started, std::function<void()> ending) {
    threadStarted_ = std::move(started);
    threadEnding_ = std::move(ending);
}

// Renders in chunks of at most bufferFrames_: 1000 frames with a 256-frame buffer go as 256, 256,
// 256, 232.
void NullAudioOutput::renderFrames(std::uint64_t frames) {
    if (!pacedRunning_ || !isOpen()) return;
    while (frames > 0) {
        const auto count = std::uint32_t(std::min<std::uint64_t>(frames, bufferFrames_));
        render_(renderContext_, left_.data(), right_.data(), count, hostTime());
        if (recording_) {
            // Faster than a device: the file's writer is given time rather than frames dropped.
            while (recording_->room() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            recording_->append(left_.data(), right_.data(), count);
        }
        framesRendered_.fetch_add(count, std::memory_order_acq_rel);
        frames -= count;
    }
}

void NullAudioOutput::run() noexcept {
    if (threadStarted_) threadStarted_();
    // One buffer's length, e.g. 256 frames at 48000 Hz is about 5333333.3 ns; each deadline is
    // computed from origin so rounding does not pile up.
    const double bufferNanoseconds = double(bufferFrames_) * double(nanosecondsPerSecond) / sampleRate_;
    std::int64_t buffers = 0; // since `origin`
    std::int64_t origin = std::int64_t(hostTime());
    while (!stopping_.load(std::memory_order_acquire)) {
        render_(renderContext_, left_.data(), right_.data(), bufferFrames_, hostTime());
        if (recording_) recording_->append(left_.data(), right_.data(), bufferFrames_);
        framesRendered_.fetch_add(bufferFrames_, std::memory_order_acq_rel);
        ++buffers;
        const std::int64_t due = origin + std::llround(double(buffers) * bufferNanoseconds);
        const auto now = std::int64_t(hostTime());
        // More than 100 ms behind: the pace restarts from now and the next buffer renders at once,
        // without sleeping.
        if (now - due > mostLate) {
            origin = now;
            buffers = 0;
            continue;
        }
        const timespec wake = asTimespec(due);
        // Sleeps until the absolute deadline, going back to sleep when a signal interrupts it.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
        }
    }
    if (threadEnding_) threadEnding_();
}

} // namespace vl
