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

#include "SynthEngine/patch/PluginIdentity.h"
#include "synthengine.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vl {

class HostedInstrument {
public:
    // The module types of hosted nodes: one that plays an instrument plug-in (takes notes, gives
    // stereo) and one that runs an effect plug-in on a stereo signal.
    static constexpr std::string_view instrumentType = HostedType::instrument;
    static constexpr std::string_view effectType = HostedType::effect;

    // Whether a module type is one of the two above ("au.instrument" without its version is not).
    static bool isHostedType(std::string_view type);
    // Whether a component type code makes an effect: 'aufx' and 'aumf'; every other is an instrument.
    static bool isEffectType(std::uint32_t componentType);

    // Plug-ins that the packaged plug-in collections install (lv2-examples, mda-lv2): sounds and
    // lessons name them by these descriptions.
    struct Packaged {
        static constexpr ComponentDescription sampler =
            ComponentDescription::lv2(ComponentType::musicDevice, "http://lv2plug.in/plugins/eg-sampler");
        static constexpr ComponentDescription synth =
            ComponentDescription::lv2(ComponentType::musicDevice, "http://drobilla.net/plugins/mda/JX10");
        static constexpr ComponentDescription piano =
            ComponentDescription::lv2(ComponentType::musicDevice, "http://drobilla.net/plugins/mda/Piano");
    };
    struct PackagedEffect {
        static constexpr ComponentDescription delay =
            ComponentDescription::lv2(ComponentType::effect, "http://drobilla.net/plugins/mda/Delay");
        static constexpr ComponentDescription lowPass =
            ComponentDescription::lv2(ComponentType::effect, "http://drobilla.net/plugins/mda/RezFilter");
        static constexpr ComponentDescription peakLimiter =
            ComponentDescription::lv2(ComponentType::effect, "http://drobilla.net/plugins/mda/Limiter");
        static constexpr ComponentDescription distortion =
            ComponentDescription::lv2(ComponentType::effect, "http://drobilla.net/plugins/mda/Overdrive");
    };

    // What the audio thread did with the plug-in: counters that only grow until resetStats, and the
    // time spent in render calls.
    struct Stats {
        std::int64_t calls = 0;          // render calls that ran the plug-in
        std::int64_t frames = 0;         // frames they rendered
        std::int64_t notes = 0;          // events handed to those calls, of any kind
        std::int64_t settingMoves = 0;   // parameter changes handed to the plug-in
        std::int64_t failures = 0;       // calls whose output was unusable (not finite)
        std::int64_t failuresInARow = 0; // failures since the last call that succeeded
        double totalSeconds = 0;         // time spent in render calls
        double maxSeconds = 0;           // the longest render call
        bool operator==(const Stats&) const = default;

        // Seconds per render call; 0 before the first.
        double averageSeconds() const { return calls > 0 ? totalSeconds / double(calls) : 0; }
        // Seconds per 512 frames rendered; 0 before the first frame.
        double secondsPer512Frames() const { return frames > 0 ? totalSeconds / double(frames) * 512 : 0; }
    };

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

    // Any thread but the audio thread: a snapshot of the counters (each read whole, so a snapshot
    // may mix two calls), and setting them to 0. An instrument without counters reports zeros.
    virtual Stats stats() const { return {}; }
    virtual void resetStats() {}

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
