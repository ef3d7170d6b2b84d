// The host's object over exactly one engine of the C interface (synthengine.h). It owns the engine,
// turns a Patch into the calls of the engine's patch builder and commits it, converts a refusal into
// a PatchError, queues notes and controllers with sample times, changes settings of the running
// graph, keeps hosted plug-in instruments alive for as long as the audio thread may call them,
// renders offline, reads back what the audio thread published (played notes, port levels, scope and
// XY points, late links) and sends the musical timeline and harmony.
//
// Threads. The engine's rings are single-producer: every event, setting change, load, timeline and
// harmony of one engine comes from one thread at a time. For the part engines that is the
// engine-control queue (EngineControl); a scratch or offline engine has its one caller. The audio
// thread only ever touches the C engine (directly, or through the mixer); it never reaches this
// object. State and readings may be read from any other thread.
#pragma once

#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/bridge/MidiEngine.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "synthengine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// Two channels of rendered sound, equally long.
struct StereoSamples {
    std::vector<float> left;
    std::vector<float> right;
};

// A MidiEngine: the MIDI router plays on it through the operations of the same names.
class SynthEngine : public MidiEngine {
public:
    // The sample time that means "at the start of the next rendered buffer".
    static constexpr std::int64_t immediately = -1;
    // The module type of the node through which the notes of a track's clip enter a sound.
    static constexpr std::string_view trackNotesType = "notes.in@1";

    // Any thread: an engine rendering at most maxFrames frames a call at sampleRate Hz. It plays
    // silence until a patch is loaded. An engine that cannot be made stops the program.
    SynthEngine(std::uint32_t maxFrames, double sampleRate);
    // Not on the audio thread, and only once nothing renders the engine any more.
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    double sampleRate() const { return sampleRate_; }
    std::uint32_t maxFrames() const { return maxFrames_; }

    // ---- Notes and controllers (the engine's producer thread) ---------------------------------
    // Each queues one event on the engine's 1024-entry ring. A false result (nothing for noteOn and
    // noteOff) means the ring was full: the event is dropped and counted in droppedEvents. Notes
    // keep their low 7 bits; velocities and modulation are limited to 0..1, bends to -48..48
    // semitones, NaN counting as 0. Sample times are on the engine's clock; `immediately` is the
    // start of the next buffer.

    void noteOn(std::uint8_t note, float velocity);
    void noteOff(std::uint8_t note);
    bool allNotesOff();
    bool noteOnAt(std::uint8_t note, std::int64_t sampleTime, float velocity);
    bool noteOffAt(std::uint8_t note, std::int64_t sampleTime);
    bool pitchBendAt(float semitones, std::int64_t sampleTime);
    bool modWheelAt(float amount, std::int64_t sampleTime);

    // ---- State (any thread, lock-free) ----------------------------------------------------------

    // TimeStamp (MidiEngine's): the pair that the audio callback stamped on a render.

    std::int64_t sampleTime() const;                // frames rendered so far
    std::int32_t activeVoices() const;              // voices sounding after the last buffer
    std::uint64_t droppedEvents() const;            // events and commands refused by a full ring; only grows
    std::optional<TimeStamp> lastTimeStamp() const; // none before the first stamped render

    // ---- Patches and plug-ins (the loading thread: the engine's producer thread) --------------

    // Flattens the patch, builds it node by node (settings in name order, hosted instruments and
    // plug-in knobs) and link by link, and hands the compiled graph to the audio thread, which
    // takes it on its next buffer. Throws the PatchError of the engine's refusal; then nothing here
    // changes and the previous graph keeps playing. busy means that graphs still wait to be taken
    // over, or that the patch fits the sound memory budget only once they are: try again after a
    // render. tooLarge names, by its path, the node at which the patch passes the budget beside the
    // patch it replaces.
    void load(const Patch& patch);
    // The same, for a caller that needs the patch no more: it is let go as soon as the engine has
    // what it needs of it (after flattening, or once built), so that it is not held while the
    // engine compiles. The patch is left empty, whatever the outcome.
    void load(Patch&& patch);

    // Any thread: the engine's node name of a node path of the last patch loaded with success. A
    // path without "/", and one the patch lacks, is its own name.
    std::string engineName(std::string_view path) const;

    // Binds the instrument that the next loads give to the hosted node of this path (or id), or
    // unbinds the node's instrument when given none. The instrument's rate must equal the engine's
    // (a different one stops the program). The instrument is kept alive from here on until
    // releaseRetiredInstruments finds that no graph can call it any more.
    void setHostedInstrument(std::shared_ptr<HostedInstrument> instrument, const std::string& node);

    // Drops the kept instruments that are no longer bound and that no graph can call any more (the
    // audio thread has taken a graph newer than the last one that used them, or no load ever used
    // them), and returns how many stay kept. The last reference of a dropped instrument goes here,
    // on the calling thread. Call it after a load and again a little later.
    std::size_t releaseRetiredInstruments();

    // Changes one setting of a node of the running graph at a sample time ("p" and a decimal
    // address names a plug-in knob of a hosted node). Throws missingNode (with the path as given
    // and an empty link), unknownParam, or busy when the event ring is full.
    void setParam(std::string_view path, std::string_view setting, float value, std::int64_t sampleTime);

    // The PatchError of a load-error record: the engine's code with its three texts (an output
    // structure refusal whose detail is SE_LOAD_TEXT_NEEDS_MORE_MEMORY is tooLarge, not noOutput; a
    // section refusal's detail gives the sectionMismatch its crossing, and all but voicesToEffects the
    // node the link goes into).
    // An unknown code, 0 and negative codes included, counts as busy. Any thread.
    static PatchError loadError(const se_load_error& record);

    // ---- Offline rendering (the thread that renders this engine) --------------------------------

    // Renders `frames` frames (0 or more) in calls of at most `chunk` frames (1 to 2^32 - 1) into
    // two new arrays. Other values stop the program. Nothing else may render the engine meanwhile.
    StereoSamples renderOffline(std::int64_t frames, std::int64_t chunk);

    // ---- The module catalogue (any thread) ------------------------------------------------------

    // The engine's catalogue JSON, read once and kept for the life of the program.
    static const std::string& catalogJSON();

    // ---- Readings (any thread but the audio thread) ---------------------------------------------
    // Readings of the last loaded patch by node path (resolved with engineName), except readXY,
    // which takes the engine's node name as it is. A reading waits while a load of the same engine
    // compiles; it never makes the audio thread wait.

    // One note the engine played.
    struct PlayedEvent {
        enum class Kind { noteOn, noteOff };
        Kind kind = Kind::noteOn;
        std::uint8_t note = 0;       // MIDI note number
        float velocity = 0;          // 0..1 for a note-on, 0 for a note-off
        std::int64_t sampleTime = 0; // engine sample time at which the note started or ended
        bool generated = false;      // made by a note module of the patch, not by the player
        bool operator==(const PlayedEvent&) const = default;
    };

    // A link that the engine runs one block late, to break a feedback loop.
    struct LateLink {
        std::string link; // the link's id
        std::string from; // the node it leaves
        std::string to;   // the node it enters
        int loop = 0;     // the engine's number for the loop it closes
        bool operator==(const LateLink&) const = default;
    };

    // An output port over the last rendered buffer.
    struct PortReading {
        float peak = 0; // largest absolute sample
        float last = 0; // the value at the buffer's last frame (0 for a port that publishes none)
        bool operator==(const PortReading&) const = default;
    };

    struct ScopeReading {
        std::size_t copied = 0;  // samples copied, the newest last
        std::uint64_t total = 0; // samples the analyzer has ever written
        bool operator==(const ScopeReading&) const = default;
    };

    // A run of XY points: the points with sample times first .. first + count - 1.
    struct XYRun {
        std::size_t count = 0;
        std::int64_t first = 0;
        bool operator==(const XYRun&) const = default;
    };

    struct XYReading {
        std::vector<std::array<float, 4>> points; // one a frame, from `first` on
        std::int64_t first = 0;
        std::vector<float> display; // the plot's 19 display settings; empty when no point was read
    };

    static constexpr std::size_t xyDisplayCount = 19;  // display settings of an XY plot
    static constexpr std::size_t xyPointFloats = 4;    // floats a point
    static constexpr std::size_t scopeCapacity = 8192; // most samples of one scope reading

    // One reading thread per engine: every played note waiting, oldest first.
    std::vector<PlayedEvent> drainPlayedEvents();
    // The peak and last value of an output port, or none when the engine publishes no such port.
    std::optional<PortReading> readPort(std::string_view path, std::string_view port) const;
    // The newest samples of an "analyzer@1" node, at most 8192, into destination in time order.
    // An empty destination reads nothing and gives (0, 0).
    ScopeReading readScope(std::string_view path, std::span<float> destination) const;
    // The same into a new array of at most count samples.
    std::vector<float> readScope(std::string_view path, std::size_t count) const;
    // The points of an "xyplot@1" node from sample `from` up to before `to` (at most 4096 a call and
    // never older than the newest 7680), four floats a point, and, when display is not empty (it
    // then holds at least 19 floats), its display settings. Fewer than 4 floats of points read
    // nothing and give (0, to). Continue with first + count as the next `from`.
    XYRun readXY(std::string_view node, std::int64_t from, std::int64_t to, std::span<float> points,
                 std::span<float> display = {}) const;
    // The same into new arrays of at most capacity points.
    XYReading readXY(std::string_view node, std::int64_t from, std::int64_t to, std::size_t capacity) const;
    // The links of the last loaded patch that run one block late.
    std::vector<LateLink> lateLinks() const;

    // ---- Timeline and harmony (the engine's producer thread) ------------------------------------

    // The musical clock's state: the engine ticks it itself (960 ticks a beat) from `applyAt` on.
    struct Timeline {
        std::int64_t tick = 0;         // tick position at `sample`
        std::int64_t sample = 0;       // the engine sample time that `tick` refers to
        std::int64_t centiBPM = 12000; // tempo in hundredths of a beat per minute
        std::int64_t origin = 0;       // tick of the first beat of bar 1
        std::int64_t beatsPerBar = 4;
        std::int64_t loopBars = 0; // bars after which the clock loops
        std::uint64_t seed = 0;    // seed of the note modules' random choices
        bool playing = false;
        bool muted = false;       // the part's track is muted: note modules stay silent
        std::int64_t applyAt = 0; // engine sample time from which the engine takes this state

        Timeline() = default;
        // Every field; applyAt defaults to sample.
        Timeline(std::int64_t tick, std::int64_t sample, std::int64_t centiBPM, std::int64_t origin,
                 std::int64_t beatsPerBar, std::int64_t loopBars, std::uint64_t seed, bool playing,
                 bool muted, std::optional<std::int64_t> applyAt = std::nullopt);
        // A clock at rest at a sample time: tick 0, 120 BPM, 4 beats a bar, no loop.
        static Timeline stopped(std::int64_t sample);
        bool operator==(const Timeline&) const = default;

        // The C record: every field copied, beatsPerBar and loopBars limited to 32-bit integers.
        se_timeline engineRecord() const;
    };

    // Key, scale and chord progression that the note modules follow.
    struct Harmony {
        struct Chord {
            int root = 0;               // pitch class of the root (any integer; reduced modulo 12)
            std::vector<int> intervals; // semitones above the root
            bool operator==(const Chord&) const = default;
        };
        static constexpr std::size_t maxChords = 64; // chords beyond these are not sent

        int key = 0;            // pitch class of the key's root, 0 being C
        std::vector<int> scale; // the scale's pitch classes
        std::vector<Chord> chords;
        bool operator==(const Harmony&) const = default;

        // The pitch class of any integer: 0..11 (-1 gives 11, 25 gives 1).
        static std::uint8_t pitchClass(std::int64_t value);
        // The C record: pitch classes as 12-bit masks, at most 64 chords. Never allocates.
        se_harmony engineRecord() const;
    };

    // True when the engine accepted the timeline: it refuses a tempo of 0 or less and limits the
    // rest; the newest timeline always wins.
    bool setTimeline(const Timeline& timeline);
    // True when the harmony was queued; false (and counted) when the engine's command ring is full.
    bool setHarmony(const Harmony& harmony);

    // The C engine, for renders through the mixer; owned by this object.
    se_engine* handle() const { return handle_; }

private:
    struct Kept {
        std::shared_ptr<HostedInstrument> instrument;
        std::uint64_t lastLoad = 0; // the handed-patch count at the last load that used it; 0: none
    };

    using Instruments = std::map<std::string, std::shared_ptr<HostedInstrument>, std::less<>>;

    // The two loads: owned is the patch itself when the caller gives it up, else null.
    void load(const Patch& patch, Patch* owned);

    const double sampleRate_;
    const std::uint32_t maxFrames_;
    se_engine* const handle_;

    mutable std::mutex namesLock_; // guards engineNames_
    Patch::EngineNames engineNames_;

    mutable std::mutex hostLock_; // guards instruments_ and kept_
    Instruments instruments_;     // by node path or id
    std::vector<Kept> kept_;

    // The engine's readings walk the node list of the last load: a load holds this exclusively
    // while it compiles, readings and setting changes share it.
    mutable std::shared_mutex loadLock_;
};

} // namespace vl
