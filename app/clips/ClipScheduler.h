// The clip scheduler: a looping pattern of notes turned into note events at exact engine samples,
// and into the timeline changes that keep each part engine's tick clock in step with them. A plain
// value without calls into the engine: the clip player owns one while a playback runs, tells it how
// far the engines must have their events, and sends what it returns. makePattern builds the pattern
// from the clips of the tracks that play.
//
// Musical time is in ticks, 960 a beat, at a whole-number tempo in hundredths of a BPM; engine time
// is in samples. Every conversion is exact integer arithmetic (128-bit products) from one anchor,
// the timeline, so rounding never accumulates, however long the playback. Tempo changes wait for
// the next beat, pattern changes for the next bar.
//
// Threads: a value; makePattern is pure and runs anywhere, a scheduler is used by one thread at a
// time (the engine-control queue).
#pragma once

#include "app/clips/Clip.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vl {

class ClipScheduler {
public:
    static constexpr std::int64_t ticksPerBeat = 960;
    static constexpr int maxLoopBars = 64;
    static constexpr double minTempo = 20, maxTempo = 300; // BPM
    static constexpr std::int64_t defaultCentiBPM = 12000; // for a tempo that is not a number

    // The anchor of the tick clock: `tick` falls on engine sample `sample`.
    struct Timeline {
        std::int64_t tick = 0;
        std::int64_t sample = 0;
        std::int64_t centiBPM = defaultCentiBPM; // tempo × 100
        std::int64_t sampleRate = 48000;         // Hz, whole
        bool operator==(const Timeline&) const = default;
    };

    // Ordered so that a note-off sorts before a note-on.
    enum class Kind : std::uint8_t { noteOff = 0, noteOn = 1 };

    // One pass of a song's loop, in ticks from the start of the pass.
    struct Pattern {
        struct Step {
            std::int64_t tick = 0;
            Kind kind = Kind::noteOn;
            std::uint8_t pitch = 0; // MIDI note number
            float velocity = 0;     // 0..1; 0 for a note-off
            int part = 0;           // the part engine that plays it
            bool operator==(const Step&) const = default;
        };

        std::vector<Step> steps;            // by tick, then kind (note-off first), part, pitch
        std::int64_t lengthTicks = 4 * 960; // a whole number of bars
        std::int64_t barTicks = 4 * 960;    // beats a bar × 960
        std::vector<int> parts;             // the parts that play, ascending, once each
        std::map<int, std::uint64_t> seeds; // by part index; filled by makePattern's caller
        bool operator==(const Pattern&) const = default;
    };

    // A note for one part engine at one of its samples.
    struct Event {
        Kind kind = Kind::noteOn;
        std::uint8_t pitch = 0;
        float velocity = 0;
        std::int64_t sampleTime = 0;
        int part = 0;
        bool operator==(const Event&) const = default;
        // "on 60 @24000", "off 60 @48000 p3" (the part only when not 0; no velocity).
        std::string text() const;
    };

    // A note sent to an engine that may still sound.
    struct Started {
        int part = 0;
        std::uint8_t pitch = 0;
        std::int64_t on = 0;             // the sample of its note-on
        std::optional<std::int64_t> off; // the sample of its note-off, once sent
        bool operator==(const Started&) const = default;
    };

    // A timeline change for the part engines, applying from fromSample on.
    struct Segment {
        Timeline timeline;
        std::int64_t origin = 0;
        std::int64_t fromSample = 0;
        std::vector<int> parts;
        std::int64_t beatsPerBar = 4;
        std::int64_t loopBars = 1;
        std::map<int, std::uint64_t> seeds;
        bool operator==(const Segment&) const = default;
    };

    // A pattern waiting for the next bar, with the tempo it brings.
    struct PendingPattern {
        Pattern pattern;
        std::int64_t centiBPM = defaultCentiBPM;
        bool keepPhase = false; // continue at the position the old origin gives it
    };

    // What was in force before the last applied change, until the sample at which the change took
    // over: the playhead reads it while the change is scheduled but not yet heard.
    struct Previous {
        Timeline timeline;
        std::int64_t origin = 0;
        std::int64_t lengthTicks = 0;
        std::int64_t until = 0;
    };

    // The pattern of the clips of several parts, in the caller's order. The loop starts at
    // `minimumBars` (limited to 1..64) and takes the least common multiple with each clip's bars
    // while that stays at most 64, else the longer of the two. Each clip repeats across the loop;
    // its last repetition is cut at the loop's end, where a note cut short gets its note-off. Notes
    // outside 0..127 or starting outside the clip are left out; a note lasts at least one tick and
    // ends at the clip's end at the latest; velocities are limited to 0..1 (NaN gives 0).
    static Pattern makePattern(const std::vector<std::pair<Clip, int>>& clips, int beatsPerBar,
                               int minimumBars);
    // The loop's length in bars that makePattern gives clips of these lengths in bars (a length
    // below 1 counts as 1), without building the pattern.
    static std::int64_t loopBars(std::span<const int> clipBars, int minimumBars);

    // Hundredths of a BPM: the tempo limited to 20..300 and rounded; 12000 for a tempo that is not
    // a number.
    static std::int64_t centiBPM(double tempo);

    // A playback of the pattern from sample `start` at the tempo and the engines' rate; one pass
    // when not looping. Queues the first segment.
    ClipScheduler(Pattern pattern, std::int64_t start, double tempo, double sampleRate, bool looping);

    // The last sample at or before a tick, and the first tick at or after a sample, on the timeline
    // in force.
    std::int64_t sampleForTick(std::int64_t tick) const;
    std::int64_t tickForSample(std::int64_t sample) const;

    // Every event up to (not including) sample `until`, in order, with the pending changes that
    // come due on the way applied at their tick. Records the notes started, may learn the end
    // sample and queues segments.
    std::vector<Event> advance(std::int64_t until);
    // Note-offs for every note started and not over at sample `now` (a note whose note-on still
    // lies ahead is cancelled at its own sample); forgets them and drops pending changes.
    std::vector<Event> releaseAll(std::int64_t now);
    // Forgets the notes whose note-off lies before sample `now`.
    void forgetEnded(std::int64_t now);
    // The playhead at a sample, in beats into the loop: the length of the pass once a playback
    // that does not loop has ended.
    double beat(std::int64_t sample) const;
    // Re-anchors at the next tick to schedule, at sample `start` on engines of another rate (new
    // part engines): forgets the notes started and replaces the queued segments by one.
    void rebase(std::int64_t start, double sampleRate);

    // A tempo for the next beat; the tempo in force cancels a pending one.
    void requestTempo(double tempo);
    // A pattern for the next bar, at its tempo; replaces a pending pattern and drops a pending tempo.
    void requestPattern(Pattern pattern, double tempo, bool keepPhase);
    // On: loop for ever. Off: the pass that holds the last tick scheduled is the last.
    void setLooping(bool on);

    // Segments queued since the last take, emptied.
    std::vector<Segment> takeSegments();

    const Timeline& timeline() const { return timeline_; }
    const Pattern& pattern() const { return pattern_; }
    std::int64_t origin() const { return origin_; }                    // the tick of pattern tick 0
    std::int64_t nextTick() const { return nextTick_; }                // the first tick not scheduled
    std::optional<std::int64_t> lastLoop() const { return lastLoop_; } // the last pass; none: loop
    std::optional<std::int64_t> pendingTempo() const { return pendingTempo_; }
    const std::optional<PendingPattern>& pendingPattern() const { return pendingPattern_; }
    const std::vector<Started>& started() const { return started_; } // in the order started
    const std::optional<Previous>& previous() const { return previous_; }
    std::optional<std::int64_t> endSample() const { return endSample_; } // known near the end
    const std::vector<Segment>& segments() const { return segments_; }
    // The segment of what is in force, from a sample on.
    Segment currentSegment(std::int64_t fromSample) const;

private:
    // Events for the steps in [nextTick, tick), and nextTick moved there.
    void emitSteps(std::int64_t tick, std::vector<Event>& events);
    // Applies the pending tempo and, on a bar, the pending pattern at tick.
    void applyPendingChange(std::int64_t tick, std::vector<Event>& events);
    // The tick at which the pending changes come due; none when nothing is pending.
    std::optional<std::int64_t> changeTick() const;
    void noteStarted(int part, std::uint8_t pitch, std::int64_t sample);
    void noteEnded(int part, std::uint8_t pitch, std::int64_t sample);
    void forgetStarted();

    Timeline timeline_;
    Pattern pattern_;
    std::int64_t origin_ = 0;
    std::int64_t nextTick_ = 0;
    std::optional<std::int64_t> lastLoop_;
    std::optional<std::int64_t> pendingTempo_;
    std::optional<PendingPattern> pendingPattern_;
    std::vector<Started> started_;
    std::optional<Previous> previous_;
    std::optional<std::int64_t> endSample_;
    std::vector<Segment> segments_;

    // Each started note's number, parallel to started_ and ascending; and by part and pitch the
    // numbers of the notes without a note-off, oldest first: a note-off finds its note without
    // walking every note that sounds.
    std::vector<std::uint64_t> startedNumbers_;
    std::unordered_map<std::int64_t, std::vector<std::uint64_t>> open_;
    std::uint64_t nextNumber_ = 0;
};

} // namespace vl
