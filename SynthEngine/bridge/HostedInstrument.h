// A plug-in instrument or effect that plays inside the engine's graph. The engine bridge binds it to
// a hosted node ("au.instrument@1" or "au.effect@1") of the patches it loads; from then on the
// engine's audio thread renders it once per processing chunk of that node and hands it the plug-in
// settings that moved. Plug-in hosting implements this interface; the bridge needs nothing more.
//
// Lifetime: an instrument stays alive while it is bound and, after that, until the audio thread has
// taken a graph newer than the last one that used it (SynthEngine keeps it until then). When a
// hosted node leaves the graph, the engine renders it once more, during the swap, for 64 frames with
// a single all-notes-off event, so that it lets go of its notes.
#pragma once

#include "synthengine.h"

#include <cstdint>
#include <span>

namespace vl {

class HostedInstrument {
public:
    virtual ~HostedInstrument() = default;

    // The rate in Hz the plug-in is set up for. Main thread; an engine only binds an instrument of
    // its own rate.
    virtual double sampleRate() const = 0;

    // Main thread, while no engine renders the instrument: sets the plug-in up for another rate.
    // False when it cannot play at that rate; it keeps its rate then. The default plays only at
    // its own rate.
    virtual bool setSampleRate(double rate) { return rate == sampleRate(); }

    // Main thread: how late the plug-in's output comes, in seconds (0 by default).
    virtual double latency() const { return 0; }
    // Main thread: latency() at sampleRate() in frames, rounded half away from zero.
    std::int64_t latencyFrames() const;

    // Audio thread: renders `frames` frames (1 to 512; 64 for the farewell render) into left and
    // right. An instrument finds both buffers zeroed and gets the node's events, sorted by offset
    // (kinds: 1 note on with the velocity 0..1 as value, 2 note off, 3 sustain off and all notes
    // off, 4 all sound off as well); an effect finds its input signal in the buffers, processes it
    // in place and gets no events. Never locks, allocates, frees, logs or waits.
    virtual void render(std::span<const se_host_event> events, const se_host_transport& transport,
                        float* left, float* right, std::uint32_t frames) noexcept = 0;

    // Audio thread: applies 1 to 16 plug-in parameter changes before a chunk renders; a parameter
    // that can ramp may glide to its value over rampFrames frames. Same rules as render.
    virtual void setParameters(std::span<const se_host_param_change> changes,
                               std::uint32_t rampFrames) noexcept = 0;

    // The C functions that the bridge gives the engine's patch builder, with renderState() as their
    // user data. They forward to render and setParameters; a call without user data, without an
    // output buffer or with no frames does nothing. Audio thread.
    static void renderCallback(void* state, const se_host_event* events, std::uint32_t eventCount,
                               const se_host_transport* transport, float* left, float* right,
                               std::uint32_t frames) noexcept;
    static void parameterCallback(void* state, const se_host_param_change* changes, std::uint32_t count,
                                  std::uint32_t rampFrames) noexcept;

    // The user data of both C functions: this object, which never moves while it lives.
    void* renderState() noexcept { return this; }
};

} // namespace vl
