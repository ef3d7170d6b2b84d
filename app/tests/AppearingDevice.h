// A sound device for the audio host's tests that is not there until `present` is set, then plays like
// a device at 48 kHz (a null output inside renders at a device's pace), and can go away again while
// it plays, as a card pulled out or a sound server that stopped.
#pragma once

#include "platform/audio/NullAudioOutput.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vl::fixtures {

class AppearingDevice : public AudioOutput {
public:
    explicit AppearingDevice(std::atomic<bool>& present) : present_(present) {}
    std::string name() const override { return "appearing device"; }
    bool reachesDevice() const override { return true; }
    double deviceSampleRate() override { return present_ ? 48000 : 0; }
    void open(double rate, std::uint32_t frames, RenderFunction render, void* context) override {
        if (!present_)
            throw AudioOutputError("No audio output device could be opened (ALSA: no output device).");
        ++opened;
        inner_.open(rate, frames, render, context);
    }
    void start() override { inner_.start(); }
    void stop() override { inner_.stop(); }
    void close() noexcept override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    bool isRunning() const override { return inner_.isRunning(); }
    std::uint32_t bufferFrames() const override { return inner_.bufferFrames(); }
    double sampleRate() const override { return inner_.sampleRate(); }
    double latency() const override { return 0; }

    // The device goes away while its stream plays: it reports it as a device would (a configuration
    // change), and opens no more until `present` is set again.
    void vanish() {
        present_ = false;
        postConfigurationChange();
    }

    int opened = 0;

private:
    std::atomic<bool>& present_;
    NullAudioOutput inner_{48000};
};

} // namespace vl::fixtures
