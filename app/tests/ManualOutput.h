// An audio output that renders only when a test tells it to, on the test's own thread, and keeps
// every frame it rendered. What a host plays through it, and where in the sound each of the test's
// actions lands, depends on the frames asked for alone, never on how busy the machine is: no render
// thread that can be late, no recording ring that can fall behind.
#pragma once

#include "platform/audio/AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vl::fixtures {

class ManualOutput final : public AudioOutput {
public:
    // A device at deviceRate Hz that gives buffers of bufferFrames frames whatever is asked.
    explicit ManualOutput(double deviceRate = 48000, std::uint32_t bufferFrames = 128)
        : deviceRate_(deviceRate), fixedBufferFrames_(bufferFrames) {}
    ~ManualOutput() override { ManualOutput::close(); }

    std::string name() const override { return "manual output"; }
    bool reachesDevice() const override { return false; }
    double deviceSampleRate() override { return deviceRate_; }

    void open(double sampleRate, std::uint32_t, RenderFunction render, void* context) override {
        if (isOpen()) throw AudioOutputError("The manual output is open already.");
        if (!(sampleRate > 0) || render == nullptr)
            throw AudioOutputError("The manual output needs a sample rate above 0 and a render function.");
        sampleRate_ = sampleRate;
        render_ = render;
        context_ = context;
        buffer_.assign(2 * std::size_t(fixedBufferFrames_), 0.0f);
    }
    void start() override {
        if (!isOpen()) throw AudioOutputError("The manual output cannot start: it is not open.");
        if (!running_) origin_ = hostTime();
        running_ = true;
    }
    void stop() override { running_ = false; }
    void close() noexcept override {
        running_ = false;
        render_ = nullptr;
        context_ = nullptr;
        sampleRate_ = 0;
    }

    bool isOpen() const override { return render_ != nullptr; }
    bool isRunning() const override { return running_; }
    std::uint32_t bufferFrames() const override { return isOpen() ? fixedBufferFrames_ : 0; }
    double sampleRate() const override { return sampleRate_; }
    double latency() const override { return 0; }

    // Renders `frames` more frames while running, in device buffers (the last one may be shorter),
    // as the device's thread would, stamping each with the host time at which it would start on a
    // device that started with the first start and never fell behind.
    void render(std::uint64_t frames) {
        if (!running_) throw AudioOutputError("The manual output renders only while running.");
        float* const left = buffer_.data();
        float* const right = left + fixedBufferFrames_;
        for (std::uint64_t done = 0; done < frames;) {
            const auto n = std::uint32_t(std::min<std::uint64_t>(fixedBufferFrames_, frames - done));
            const auto time = origin_ + std::uint64_t(std::llround(double(played_.size()) * 1e9 / sampleRate_));
            render_(context_, left, right, n, time);
            played_.insert(played_.end(), left, left + n);
            playedRight_.insert(playedRight_.end(), right, right + n);
            done += n;
        }
    }
    // Renders that many seconds more, rounded to whole frames.
    void renderSeconds(double seconds) { render(std::uint64_t(std::llround(seconds * sampleRate_))); }

    // Every frame rendered so far, by channel.
    std::span<const float> left() const { return played_; }
    std::span<const float> right() const { return playedRight_; }
    std::uint64_t framesRendered() const { return played_.size(); }

private:
    double deviceRate_;
    std::uint32_t fixedBufferFrames_;
    double sampleRate_ = 0;
    RenderFunction render_ = nullptr;
    void* context_ = nullptr;
    bool running_ = false;
    std::uint64_t origin_ = 0; // host time of the first start
    std::vector<float> buffer_;
    std::vector<float> played_, playedRight_;
};

} // namespace vl::fixtures
