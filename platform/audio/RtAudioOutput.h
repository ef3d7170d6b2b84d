// The default output device through RtAudio: PulseAudio first (on most desktops that is PipeWire or
// PulseAudio, which follow the user's choice of device themselves), then ALSA, then JACK, of those
// the library was built with; the first that opens a stereo float stream plays.
//
// RtAudio tells nothing when the default device or its rate changes, so while a stream is open a
// timer on this output's thread looks at the default device every two seconds and reports a change
// when it became another device or its preferred rate moved. A stream that fails on its own thread
// (its server went away, its card was pulled out) is reported the same way, within a tenth of a
// second. The timer runs only where the thread has Qt's event loop.
//
// The messages that ALSA's library prints on its own are silenced for the whole process: the reasons
// a device cannot be opened come back as error texts instead.
//
// Threads: as AudioOutput.
#pragma once

#include "platform/audio/AudioOutput.h"

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vl {

class RtAudioOutput final : public AudioOutput {
public:
    // How often the default device is looked at while a stream is open, and how often the stream is
    // checked for a failure on its own thread.
    static constexpr std::chrono::milliseconds pollInterval{2000};
    static constexpr std::chrono::milliseconds failureCheckInterval{100};

    // Opens nothing yet.
    RtAudioOutput();
    ~RtAudioOutput() override;

    std::string name() const override;
    bool reachesDevice() const override { return true; }
    // The preferred rate of the default output device of the first audio system that has one.
    double deviceSampleRate() override;

    // The error text names every audio system tried and why it did not open.
    void open(double sampleRate, std::uint32_t bufferFrames, RenderFunction render, void* context) override;
    void start() override;
    void stop() override;
    void close() noexcept override;

    bool isOpen() const override;
    bool isRunning() const override;
    std::uint32_t bufferFrames() const override;
    double sampleRate() const override;
    double latency() const override;

    // Any thread: device buffers that came too late since the stream opened.
    std::uint64_t underruns() const;

private:
    struct Stream; // the open stream, with everything its threads share
    void poll();

    std::unique_ptr<Stream> stream_;
    QTimer pollTimer_;
};

} // namespace vl
