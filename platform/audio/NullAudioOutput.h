// An output without a device: a thread of its own calls the render function at the pace a device
// would (one buffer every bufferFrames / rate seconds, on an absolute clock so that the pace does not
// drift) and throws the sound away, or records it into a WAV file. It stands in when no device can be
// opened, and in tests, which can also change its device, make its next open or start fail, watch
// its render thread and listen to what it played in the recording.
//
// Threads: as AudioOutput. The render thread is made by start() and ended by stop() and close().
#pragma once

#include "platform/audio/AudioOutput.h"
#include "platform/audio/OutputRecording.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vl {

class NullAudioOutput final : public AudioOutput {
public:
    // A device running at deviceRate Hz (0: a rate that cannot be told) that gives the buffer size
    // asked for, or always fixedBufferFrames when that is above 0.
    explicit NullAudioOutput(double deviceRate = 48000, std::uint32_t fixedBufferFrames = 0);
    ~NullAudioOutput() override;

    std::string name() const override { return "null output"; }
    bool reachesDevice() const override { return false; }
    double deviceSampleRate() override { return deviceRate_; }

    void open(double sampleRate, std::uint32_t bufferFrames, RenderFunction render, void* context) override;
    void start() override;
    void stop() override;
    void close() noexcept override;

    bool isOpen() const override { return render_ != nullptr; }
    bool isRunning() const override { return thread_.joinable() || pacedRunning_; }
    std::uint32_t bufferFrames() const override { return isOpen() ? bufferFrames_ : 0; }
    double sampleRate() const override { return isOpen() ? sampleRate_ : 0; }
    double latency() const override { return 0; }

    // The device now runs at rate Hz (0: cannot be told); a configuration change is reported. The
    // open stream keeps its own rate until it is opened again.
    void changeDevice(double rate);
    // The next open, or the next start, fails with this text (once).
    void failNextOpen(std::string text) { openFailure_ = std::move(text); }
    void failNextStart(std::string text) { startFailure_ = std::move(text); }
    // Functions that the render thread runs when it starts, before its first buffer, and when it
    // ends, after its last one. Set them while not running.
    void setRenderThreadHooks(std::function<void()> started, std::function<void()> ending);

    // Paced by its caller rather than by a thread of its own (an offline run on a clock of its own):
    // start() only marks the stream running, and renderFrames renders it on the calling thread, which
    // then stands for the audio thread. Set while not running.
    void setPacedByCaller(bool paced) { pacedByCaller_ = paced; }
    bool isPacedByCaller() const { return pacedByCaller_; }
    // While running paced by the caller: renders that many frames now, a buffer at a time, into the
    // recording when there is one. Nothing otherwise.
    void renderFrames(std::uint64_t frames);

    // Any thread: frames rendered since the stream opened.
    std::uint64_t framesRendered() const { return framesRendered_.load(std::memory_order_acquire); }

    // Also writes what the output renders from now on into a WAV file of two channels of 32-bit
    // floats at the device's rate, replacing an earlier recording. Streams opened later carry on the
    // same file while they run at its rate; the first stream at another rate finishes it. Call while
    // not running. Throws AudioOutputError when the file cannot be made or the device's rate cannot
    // be told.
    void recordTo(const std::filesystem::path& path);
    // Finishes the file: it holds what was rendered until now. Call while not running; the output's
    // end does it too.
    void finishRecording();
    // The recording in progress (none before recordTo and after it finished), for its counts.
    const OutputRecording* recording() const { return recording_.get(); }

private:
    void run() noexcept;

    double deviceRate_;
    std::uint32_t fixedBufferFrames_;
    std::optional<std::string> openFailure_, startFailure_;
    std::function<void()> threadStarted_, threadEnding_;

    // Set by open, read by the render thread; they do not change while it runs.
    RenderFunction render_ = nullptr;
    void* renderContext_ = nullptr;
    double sampleRate_ = 0;
    std::uint32_t bufferFrames_ = 0;
    std::vector<float> left_, right_; // the buffers rendered into, made by open

    bool pacedByCaller_ = false, pacedRunning_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> framesRendered_{0};
    std::unique_ptr<OutputRecording> recording_; // set while not running, appended to by the thread
    std::thread thread_;
};

} // namespace vl
