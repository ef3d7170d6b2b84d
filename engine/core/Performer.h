// The engine's performer: it plays the notes that reach their targets through a Player module
// (perform@1) as a pianist would. The render hands it notes ahead of time (by the lookahead); it
// places each note with human timing and a slowly wandering drift, shapes velocities into a
// pianist's range, brings out the melody, holds released notes with an automatic sustain pedal that
// changes on each new bass note, and slows phrase ends with rubato while the song plays. Its notes
// come back out of a time-ordered heap at the samples it chose. With every setting at 0 notes pass
// unchanged.
//
// Audio thread only. Fixed tables: nothing here allocates. The randomness depends only on the seed
// and the notes, so a take replays identically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/Event.h"
#include "core/EventHeap.h"
#include "core/Timeline.h"

namespace se {

// The Player's settings for one buffer, with the lookahead they ask for.
struct PerformerSettings {
    float feel = 0;        // 0..1.5: human timing, velocity variation and a legato melody
    float dynamics = 0;    // 0..1: louder up high, every note in a pianist's range
    float voicing = 0;     // 0..1.5: the top note louder and a little ahead
    float pedal = 0;       // 0..1: automatic sustain pedal; released notes ring up to 8 s
    float rubato = 0;      // 0..1.5: phrases slow at their ends while the song plays
    float phrase = 4;      // bars, at least 1
    float seed = 0;        // another take
    int64_t lookahead = 0; // samples by which the render hands timed notes over early

    // The lookahead these settings need at a sample rate: room for the earliest a note may start.
    static int64_t lookaheadFor(float feel, float voicing, double sampleRate);
};

class Performer {
public:
    static constexpr size_t inputCapacity = 256;
    static constexpr size_t outputCapacity = 4096;
    // The rubato curve's minimum over a phrase, reached near 82 % of it.
    static constexpr double rubatoMinimum = -0.012264625776268195;

    explicit Performer(double sampleRate);

    // ---- Input ----------------------------------------------------------------------------------
    bool inputFull() const { return inputCount_ == inputCapacity; }
    // Appends an event for the next step (the caller steps first when the list is full).
    void input(const Event& event);

    // Works through the input list at sample t and empties it.
    void step(int64_t t, const PerformerSettings& settings, const EngineTimeline& timeline);

    // ---- Output ---------------------------------------------------------------------------------
    // The earliest sample at which the performer has something to do: its next output, a pedal-held
    // note's ring end or a deferred release's check time; the largest int64 when none.
    int64_t nextTime() const;
    // Moves the next output due at or before g into `out`, skipping note ons made out of date by all
    // notes off or by the release of generated notes; false when nothing more is due.
    bool popDue(int64_t g, Event& out);

    // ---- Transport ------------------------------------------------------------------------------
    // The transport started: the random state starts again from the last seed and the drift is 0.
    void reseed();
    // Lets go of every note the pedal holds, at t (the transport stopped, or the pedal is off).
    void pedalUp(int64_t t);

    // ---- State ----------------------------------------------------------------------------------
    // Nothing waiting, nothing to output and no note held by the pedal or a deferred release.
    bool idle() const { return inputCount_ == 0 && output_.empty() && raisedFlags_ == 0; }
    // Whether a note off of this note must come through the performer: it holds the note.
    bool holds(uint8_t note) const;
    // Events refused by a full output heap since the last call.
    uint32_t takeRefusals() {
        const uint32_t refused = refusals_;
        refusals_ = 0;
        return refused;
    }

private:
    struct NoteState {
        bool played = false;   // held by a played note on
        uint8_t generated = 0; // generated note ons holding it
        bool melody = false;   // of its latest note on
        bool pedalHeld = false;
        uint8_t pedalSource = 0; // source of the note off the pedal will send
        int64_t ringEnd = 0;
        bool deferred = false; // a melody note's release, waiting for a legato successor
        uint8_t deferredSource = 0;
        int64_t checkTime = 0;
        int64_t offTime = 0;
        int64_t trueStart = 0; // the note's sample without the lookahead
        int64_t scheduledStart = 0;
        int64_t lastEnd = std::numeric_limits<int64_t>::min(); // the latest note off scheduled
    };

    // Random numbers: a 64-bit linear congruential state.
    double uniform();
    double bell() { return uniform() + uniform() + uniform() - 1.5; }
    void seedFrom(int64_t seed);

    int64_t rubatoDelay(int64_t at) const;
    void noteOn(const Event& event, int64_t t, bool melody);
    void noteOff(const Event& event, int64_t t);
    void release(uint8_t n, int64_t t, int64_t trueTime, int64_t trueOff, bool early, uint8_t source);
    void scheduleEnd(uint8_t n, int64_t at, uint8_t source);
    void unheldOff(uint8_t n, int64_t t, int64_t trueOff, uint8_t source);
    void reset(int64_t t);
    // Puts a note off of note n at `at` into the output heap and raises the note's last end.
    void emitOff(uint8_t n, int64_t at, uint8_t source);
    void emit(Event event, int64_t at);
    bool lowerPedalHeld(uint8_t n);
    bool lowerDeferred(uint8_t n);

    const double sampleRate_;
    uint64_t random_ = 0;
    int64_t lastSeed_ = 0;
    double drift_ = 0;

    NoteState notes_[128];
    int32_t raisedFlags_ = 0;
    bool pedalEngaged_ = false;
    int32_t lastBass_ = -1;
    int64_t lastPedalBar_ = std::numeric_limits<int64_t>::min();
    uint16_t generation_ = 0;          // raised by all notes off
    uint16_t generatedGeneration_ = 0; // raised by the release of all generated notes

    // This step's settings and timeline.
    PerformerSettings settings_;
    const EngineTimeline* timeline_ = nullptr;

    Event inputs_[inputCapacity];
    size_t inputCount_ = 0;
    EventHeap<outputCapacity> output_;
    uint32_t refusals_ = 0;
};

} // namespace se
