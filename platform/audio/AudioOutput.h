// A stereo output stream of 32-bit float samples on a sound device: opened at a sample rate with a
// buffer size asked for and the size the device really gives read back, started and stopped, and a
// render function called once per device buffer on the device's real-time thread. When the device
// or its configuration changes (another default device, another rate, a stream that failed), the
// output reports it on the thread that made it, through Qt's event loop.
//
// Two implementations: RtAudioOutput (the default device through RtAudio) and NullAudioOutput (no
// device: a thread of its own calls the render function at a device's pace).
//
// Threads. Every member function belongs to the thread that made the output (the main thread, with
// Qt's event loop) unless it says otherwise. The render function runs on the audio thread; it never
// locks, allocates, frees, logs or waits.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace vl {

// What an output could not do, with a text for people (the device's or the library's own words).
class AudioOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AudioOutput {
public:
    // Audio thread: fills `frames` frames into left, and into right when it is not null (then both
    // channels are wanted). hostTime is hostTime() at the start of the device buffer. Never locks,
    // allocates, frees, logs or waits.
    using RenderFunction = void (*)(void* context, float* left, float* right, std::uint32_t frames,
                                    std::uint64_t hostTime) noexcept;

    AudioOutput();
    // Closes the stream; reports not yet delivered are dropped.
    virtual ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // What plays the sound, for people: the audio system and its device ("PulseAudio: Built-in
    // Audio"), or "null output".
    virtual std::string name() const = 0;
    // Whether the sound reaches a device (false for the null output).
    virtual bool reachesDevice() const = 0;
    // The rate the default device runs at now, in Hz; 0 when it cannot be told.
    virtual double deviceSampleRate() = 0;

    // Opens a stereo stream at sampleRate Hz, asking for buffers of bufferFrames frames; from start()
    // on, render is called with context for every device buffer. Throws AudioOutputError when no
    // device can be opened, when the output is open already, or for a rate of 0 or less.
    virtual void open(double sampleRate, std::uint32_t bufferFrames, RenderFunction render,
                      void* context) = 0;
    // Starts calling the render function. Nothing happens when running. Throws AudioOutputError
    // when the output is not open or the device will not start.
    virtual void start() = 0;
    // Stops calling the render function (a call in progress may still finish). Nothing happens when
    // not running. Throws AudioOutputError when the device will not stop (it is closed then).
    virtual void stop() = 0;
    // Stops and closes the stream. When it returns the render function is not running and will not
    // be called again, so its context may go. Nothing happens when closed. Never throws.
    virtual void close() noexcept = 0;

    virtual bool isOpen() const = 0;
    virtual bool isRunning() const = 0;
    // The buffer size the device gave when the stream opened, in frames; 0 when closed.
    virtual std::uint32_t bufferFrames() const = 0;
    // The open stream's rate in Hz; 0 when closed.
    virtual double sampleRate() const = 0;
    // The device's own delay from render to speaker in seconds, beyond one buffer; 0 when closed or
    // when the device does not tell.
    virtual double latency() const = 0;

    // Sets the function called on this output's thread after the device or its configuration
    // changed; read deviceSampleRate() there. Reports that arrive while one waits are merged into it.
    // An empty function stops the reports.
    void onConfigurationChange(std::function<void()> handler);

    // Any thread, the audio thread included (no lock, no allocation): the host clock in nanoseconds
    // (CLOCK_MONOTONIC), the time stamp given to the render function.
    static std::uint64_t hostTime() noexcept;

protected:
    // Any thread but the audio thread: queues one configuration-change report to this output's thread.
    void postConfigurationChange();
    // The object whose thread is this output's thread, for timers of the implementations.
    QObject& context() { return context_; }

private:
    QObject context_;
    std::function<void()> handler_;
    std::atomic<bool> reportPending_{false};
};

} // namespace vl
