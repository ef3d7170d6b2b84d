// The performer's step: melody detection, note placement with drift, bell-shaped timing and rubato,
// velocity shaping, the automatic pedal, legato melody releases, and all notes off.
#include "core/Performer.h"

#include <algorithm>
#include <cmath>

namespace se {
namespace {

// Turns timed note input into note events placed at chosen samples in an output heap. Each step
// first ends deferred releases and pedal rings that are due. It then works out which notes the
// whole input list leaves held, to find the melody (highest) and the bass (lowest) notes, and
// passes each event to noteOn, noteOff or reset. Per-note state in notes_ persists across steps,
// and raisedFlags_ counts the notes whose pedalHeld or deferred flag is set, so scans are skipped
// at zero. Note ons carry generation stamps, which popDue uses to drop those made out of date by
// all notes off or a generated release.
constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;

// llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t roundHalfAway(double y) {
    return std::llround(y);
}

bool isNote(const Event& event) {
    return event.kind == EventKind::noteOn || event.kind == EventKind::noteOff;
}

// A beats-per-bar of zero or less counts as a bar of one beat.
int64_t barTicks(const EngineTimeline& timeline) {
    return timeline.beatsPerBar > 0 ? int64_t(timeline.beatsPerBar) * ticksPerBeat : ticksPerBeat;
}

// Rounds toward negative infinity: floorDiv(-1, 4) is -1 where -1 / 4 is 0, so positions before
// the origin fall in bar -1 rather than sharing bar 0.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

} // namespace

// Worked example: feel 1 and voicing 1 at 48000 Hz give (0.046 + 0.018) * 48000 = 3072 samples.
int64_t PerformerSettings::lookaheadFor(float feel, float voicing, double sampleRate) {
    return std::llround((double(feel) * 0.046 + double(voicing) * 0.018) * sampleRate);
}

Performer::Performer(double sampleRate) : sampleRate_(sampleRate) {
    seedFrom(0);
}

// Seed 0 gives the state the constructor sets; any other seed is scrambled by xor-shift and
// multiply rounds before the final xor.
void Performer::seedFrom(int64_t seed) {
    if (seed == 0) {
        random_ = golden;
        return;
    }
    uint64_t z = uint64_t(seed) + golden;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    random_ = z ^ golden;
}

// Advances the linear congruential state and keeps its top 53 bits, divided by 2^53, so the result
// lies in [0, 1).
double Performer::uniform() {
    random_ = random_ * 6364136223846793005ull + 1442695040888963407ull;
    return double(random_ >> 11) / 9007199254740992.0;
}

void Performer::reseed() {
    seedFrom(lastSeed_);
    drift_ = 0;
}

void Performer::input(const Event& event) {
    // Input past capacity is dropped silently, so callers check inputFull and step first.
    if (inputCount_ < inputCapacity) inputs_[inputCount_++] = event;
}

bool Performer::holds(uint8_t note) const {
    const NoteState& s = notes_[note & 0x7f];
    return s.played || s.generated > 0 || s.pedalHeld || s.deferred;
}

int64_t Performer::nextTime() const {
    int64_t next = std::numeric_limits<int64_t>::max();
    if (const Event* top = output_.top()) next = top->sampleTime;
    // With no flag raised, no note can have a ring end or check time, so only the heap top counts.
    if (raisedFlags_ == 0) return next;
    for (const NoteState& s : notes_) {
        if (s.pedalHeld) next = std::min(next, s.ringEnd);
        if (s.deferred) next = std::min(next, s.checkTime);
    }
    return next;
}

bool Performer::popDue(int64_t g, Event& out) {
    // Out-of-date note ons are popped and thrown away inside the loop; note offs are never
    // skipped, so held notes still end.
    for (const Event* top; (top = output_.top()) != nullptr && top->sampleTime <= g;) {
        output_.pop(out);
        if (out.kind == EventKind::noteOn &&
            (out.performerStamps[0] != generation_ ||
             (out.source == EventSource::generated && out.performerStamps[1] != generatedGeneration_)))
            continue;
        return true;
    }
    return false;
}

void Performer::emit(Event event, int64_t at) {
    event.sampleTime = at;
    event.early = 0;
    event.lookahead = 0;
    event.performerStamps[0] = generation_;
    event.performerStamps[1] = generatedGeneration_;
    // A full heap drops the event, and the drop is counted for takeRefusals.
    if (!output_.insert(event)) ++refusals_;
}

void Performer::emitOff(uint8_t n, int64_t at, uint8_t source) {
    Event off;
    off.kind = EventKind::noteOff;
    off.note = n;
    off.source = source;
    emit(off, at);
    // noteOn starts a note no earlier than lastEnd, so a repeated note never begins before its
    // previous off.
    notes_[n].lastEnd = std::max(notes_[n].lastEnd, at);
}

bool Performer::lowerPedalHeld(uint8_t n) {
    if (!notes_[n].pedalHeld) return false;
    notes_[n].pedalHeld = false;
    // Decrements only when the flag was set, which keeps raisedFlags_ equal to the number of
    // raised flags.
    --raisedFlags_;
    return true;
}

bool Performer::lowerDeferred(uint8_t n) {
    if (!notes_[n].deferred) return false;
    notes_[n].deferred = false;
    --raisedFlags_;
    return true;
}

int64_t Performer::rubatoDelay(int64_t at) const {
    const EngineTimeline& timeline = *timeline_;
    if (settings_.rubato <= 0 || !timeline.playing) return 0;
    const int64_t phrase = std::max<int64_t>(roundHalfAway(settings_.phrase), 1);
    const int64_t c = phrase * barTicks(timeline);
    // Position inside the phrase in ticks, wrapped into 0..c-1 even for ticks before the origin.
    int64_t position = (timeline.tickAt(at) - timeline.origin) % c;
    if (position < 0) position += c;
    // v runs 0..1 over the phrase. Subtracting rubatoMinimum from g later keeps the delay at zero
    // or above.
    const double v = double(position) / double(c);
    double g = -0.04466666666666667 * v;
    if (v < 0.66) {
        const double w = 1 - v / 0.66;
        g += 0.022000000000000002 * (1 - w * w * w);
    } else {
        const double w = (v - 0.66) / 0.33999999999999997;
        g += 0.022000000000000002 + 0.022666666666666665 * w * w * w;
    }
    // Scales the curve by the phrase's length in time from centiBPM. The delay is capped at 0.5 s
    // before conversion to samples.
    const double seconds = double(settings_.rubato) * (g - rubatoMinimum) * double(c) * 6000.0 /
                           (double(timeline.centiBPM) * 960.0);
    return roundHalfAway(std::min(seconds, 0.5) * sampleRate_);
}

void Performer::pedalUp(int64_t t) {
    pedalEngaged_ = false;
    lastBass_ = -1;
    lastPedalBar_ = std::numeric_limits<int64_t>::min();
    if (raisedFlags_ == 0) return;
    for (uint8_t n = 0; n < 128; ++n)
        if (lowerPedalHeld(n)) emitOff(n, std::max(notes_[n].scheduledStart, t), notes_[n].pedalSource);
}

void Performer::reset(int64_t t) {
    pedalUp(t);
    for (uint8_t n = 0; n < 128; ++n) {
        NoteState& s = notes_[n];
        if (lowerDeferred(n)) emitOff(n, std::max(s.scheduledStart, t), s.deferredSource);
        s.played = false;
        s.generated = 0;
    }
    // Note ons still queued from before this carry the old generation, and popDue drops them.
    ++generation_;
}

void Performer::scheduleEnd(uint8_t n, int64_t at, uint8_t source) {
    NoteState& s = notes_[n];
    // While the pedal is down, the off waits for the ring end: pedal 0.5 at 48000 Hz rings 0.5 * 8
    // * 48000 = 192000 samples past `at`. A second release only moves the ring end.
    if (pedalEngaged_ && settings_.pedal > 0) {
        if (!s.pedalHeld) ++raisedFlags_;
        s.pedalHeld = true;
        s.ringEnd = at + roundHalfAway(double(std::min(settings_.pedal, 1.0f)) * 8.0 * sampleRate_);
        s.pedalSource = source;
        return;
    }
    s.lastEnd = std::max(s.lastEnd, at);
    emitOff(n, at, source);
}

void Performer::step(int64_t t, const PerformerSettings& settings, const EngineTimeline& timeline) {
    settings_ = settings;
    timeline_ = &timeline;

    const int64_t seed = roundHalfAway(settings.seed);
    if (seed != lastSeed_) {
        lastSeed_ = seed;
        reseed();
    }
    // A pedal setting of 0 releases any held notes at once.
    if (settings.pedal <= 0) pedalUp(t);

    // Deferred releases past their check time are ended through scheduleEnd, so the pedal may
    // still take them. Pedal-held notes past their ring end get their offs.
    if (raisedFlags_ > 0) {
        for (uint8_t n = 0; n < 128; ++n) {
            NoteState& s = notes_[n];
            if (s.deferred && s.checkTime <= t) {
                lowerDeferred(n);
                scheduleEnd(n, std::max(t, s.offTime), s.deferredSource);
            }
            if (s.pedalHeld && s.ringEnd <= t) {
                lowerPedalHeld(n);
                emitOff(n, std::max(t, s.scheduledStart), s.pedalSource);
            }
        }
    }
    if (inputCount_ == 0) return;

    // The notes held once this list is done, and the notes it starts.
    bool played[128];
    // The counts are simulated on copies without touching notes_, so melody and bass are judged on
    // the state after the whole list. They saturate at 0..255 like the uint8_t field.
    int32_t generated[128];
    bool started[128] = {};
    for (int n = 0; n < 128; ++n) {
        played[n] = notes_[n].played;
        generated[n] = notes_[n].generated;
    }
    for (size_t i = 0; i < inputCount_; ++i) {
        const Event& e = inputs_[i];
        if (!isNote(e) || e.source == EventSource::generatedRelease) continue;
        const uint8_t n = e.note & 0x7f;
        const bool on = e.kind == EventKind::noteOn;
        if (on) started[n] = true;
        if (e.source == EventSource::played)
            played[n] = on;
        else if (on)
            generated[n] = std::min(generated[n] + 1, 255);
        else
            generated[n] = std::max(generated[n] - 1, 0);
    }
    // When no note is held, highest stays -1 and lowest stays 128.
    int highest = -1, lowest = 128;
    for (int n = 0; n < 128; ++n) {
        if (!played[n] && generated[n] == 0) continue;
        highest = std::max(highest, n);
        lowest = std::min(lowest, n);
    }
    // A note is melody at or above the highest held note, or exactly an octave below it when that
    // top note starts in this list and no note between them starts. For example, 72 and 60 struck
    // together count as melody.
    const auto isMelody = [&](int n) {
        if (n >= highest) return true;
        if (n != highest - 12 || !started[highest]) return false;
        for (int k = n + 1; k < highest; ++k)
            if (started[k]) return false;
        return true;
    };

    for (size_t i = 0; i < inputCount_; ++i) {
        const Event& e = inputs_[i];
        if (e.kind == EventKind::allNotesOff) {
            reset(t);
            emit(e, t);
        } else if (isNote(e) && e.source == EventSource::generatedRelease) {
            for (uint8_t n = 0; n < 128; ++n) {
                NoteState& s = notes_[n];
                if (s.pedalHeld && s.pedalSource == EventSource::generated) lowerPedalHeld(n);
                if (s.deferred && s.deferredSource == EventSource::generated) lowerDeferred(n);
                s.generated = 0;
            }
            ++generatedGeneration_;
            emit(e, t);
        } else if (e.kind == EventKind::noteOff) {
            noteOff(e, t);
        } else if (e.kind == EventKind::noteOn) {
            const int n = e.note & 0x7f;
            // Only a lowest held note of 54 or below can change the pedal. While playing this
            // happens at most once per bar; when stopped, it happens when the bass note differs.
            bool change = settings.pedal > 0 && n <= 54 && n == lowest;
            if (change) {
                const int64_t trueTime = e.early ? e.sampleTime + int64_t(e.lookahead) : e.sampleTime;
                if (timeline.playing) {
                    const int64_t bar =
                        floorDiv(timeline.tickAt(trueTime) - timeline.origin, barTicks(timeline));
                    change = bar != lastPedalBar_;
                    if (change) lastPedalBar_ = bar;
                } else {
                    change = n != lastBass_;
                }
            }
            noteOn(e, t, isMelody(n));
            if (change) {
                lastBass_ = n;
                // Once the new bass note is placed, pedal-held notes not struck again in this list
                // end no earlier than its start.
                for (uint8_t k = 0; k < 128; ++k)
                    if (!started[k] && lowerPedalHeld(k))
                        emitOff(k, std::max(notes_[k].scheduledStart, notes_[n].scheduledStart),
                                notes_[k].pedalSource);
            }
            // Set only after a note on, so releases that come before any note on end without the
            // pedal.
            if (settings.pedal > 0) pedalEngaged_ = true;
        } else {
            emit(e, t);
        }
    }
    inputCount_ = 0;
}

void Performer::noteOn(const Event& e, int64_t t, bool melody) {
    const uint8_t n = e.note & 0x7f;
    NoteState& s = notes_[n];
    const bool early = e.early != 0;
    const int64_t trueTime = early ? e.sampleTime + int64_t(e.lookahead) : e.sampleTime;
    const double feel = settings_.feel;
    const double voicing = settings_.voicing;

    if (e.source == EventSource::played)
        s.played = true;
    else if (s.generated < 255)
        ++s.generated;

    // A new early melody note ends the waiting melody releases with an overlap of 20 % of the old
    // note's length, at most 80 ms, times feel. For example, a 0.25 s note with feel 1 overlaps by
    // 50 ms.
    if (melody && early && feel > 0 && raisedFlags_ > 0) {
        for (uint8_t k = 0; k < 128; ++k) {
            if (k == n || !lowerDeferred(k)) continue;
            const NoteState& other = notes_[k];
            const double held = std::max(double(trueTime - other.trueStart) / sampleRate_, 0.0);
            const int64_t overlap = roundHalfAway(std::min(0.2 * held, 0.08) * feel * sampleRate_);
            scheduleEnd(k, other.offTime + overlap, other.deferredSource);
        }
    }

    int64_t start = trueTime;
    double velocityBell = 0;
    if (early) {
        const double u1 = uniform(), u2 = uniform(), u3 = uniform();
        // Drift is a leaky random walk in seconds, clamped to ±25 ms and then scaled by feel with
        // the bell timing.
        drift_ = std::clamp(0.97 * drift_ + (u1 + u2 + u3 - 1.5) * 2 * 0.0012, -0.025, 0.025);
        const double timingBell = bell();
        velocityBell = bell();
        // Melody notes spread less, and voicing moves them 18 ms per unit earlier.
        const double k = melody ? 0.005 : 0.007;
        const double m = melody ? -0.018 * voicing : 0.0;
        start = trueTime + rubatoDelay(trueTime) +
                roundHalfAway((feel * (timingBell * 2 * k + drift_) + m) * sampleRate_);
    }

    // A new note on takes over a pedal or deferred hold. Only a generated holder gets an explicit
    // off; a played note simply continues.
    if (s.pedalHeld || s.deferred) {
        const uint8_t source = s.pedalHeld ? s.pedalSource : s.deferredSource;
        lowerPedalHeld(n);
        lowerDeferred(n);
        if (source == EventSource::generated)
            emitOff(n, std::max(t, s.scheduledStart), EventSource::generated);
    }

    start = std::max({t, start, s.lastEnd});

    float velocity = e.value;
    // Velocity is reshaped only when some setting can change it. Otherwise the input value passes
    // unchanged.
    if (voicing > 0 || settings_.dynamics > 0 || (early && feel > 0)) {
        const double dynamics = settings_.dynamics;
        // On a 0..127 scale, q blends toward c1 (20..d, with d lowered by voicing). Then come
        // 0.375 per semitone from note 60 times dynamics, melody emphasis and feel's bell.
        // Example: 127 with dynamics 1 at note 60 gives 92/127.
        const double f = double(e.value) * 127.0;
        const double q = std::min(dynamics, 1.0);
        const double d = std::max(92.0 - 12.0 * voicing, 20.0);
        const double c1 = f < 20 ? 20.0 : std::min(d, f);
        const double f1 = (c1 - f) * q + f + (int(n) - 60) * dynamics * 0.375 +
                          (melody ? voicing * 12 : 0.0) + (early ? feel * 3 * 2 * velocityBell : 0.0);
        const double f2 = (q * std::clamp(f1, 20.0, 92.0) - q * f1 + f1) / 127.0;
        velocity = float(std::clamp(f2, 1.0 / 127.0, 1.0));
    }

    s.melody = melody;
    s.trueStart = trueTime;
    s.scheduledStart = start;

    Event on = e;
    on.value = velocity;
    emit(on, start);
}

void Performer::noteOff(const Event& e, int64_t t) {
    const uint8_t n = e.note & 0x7f;
    NoteState& s = notes_[n];
    const bool early = e.early != 0;
    const int64_t trueTime = early ? e.sampleTime + int64_t(e.lookahead) : e.sampleTime;
    const int64_t trueOff = early ? trueTime + rubatoDelay(trueTime) : trueTime;

    // With no generated holder, the off is unheld. With holders left, an off goes out now; the
    // last holder releases normally.
    if (e.source == EventSource::generated) {
        if (s.generated == 0) {
            unheldOff(n, t, trueOff, e.source);
            return;
        }
        if (--s.generated > 0) {
            emitOff(n, std::max(t, s.scheduledStart), EventSource::generated);
            return;
        }
        release(n, t, trueTime, trueOff, early, e.source);
        return;
    }
    if (s.played) {
        s.played = false;
        release(n, t, trueTime, trueOff, early, e.source);
        return;
    }
    unheldOff(n, t, trueOff, e.source);
}

void Performer::release(uint8_t n, int64_t t, int64_t trueTime, int64_t trueOff, bool early, uint8_t source) {
    NoteState& s = notes_[n];
    // The note keeps its played length, at most 50 ms, after its scheduled start, and ends no
    // earlier than now or its true off. For example, a 10 ms press ends 10 ms after its scheduled
    // start.
    int64_t end = s.scheduledStart + std::min(roundHalfAway(0.05 * sampleRate_), trueTime - s.trueStart);
    end = std::max(end, std::max(t, trueOff));
    const int64_t wait = std::min(roundHalfAway(0.03 * sampleRate_), settings_.lookahead);
    // An early melody release under feel waits up to 30 ms, capped by the lookahead. noteOn then
    // ends it with an overlap, or step ends it at checkTime.
    if (early && s.melody && settings_.feel > 0 && wait > 0) {
        if (!s.deferred) ++raisedFlags_;
        s.deferred = true;
        s.checkTime = t + wait;
        s.offTime = end;
        s.deferredSource = source;
        return;
    }
    scheduleEnd(n, end, source);
}

// Clears any holds without their own offs and sends one off at the latest of now, the true off and
// the scheduled start.
void Performer::unheldOff(uint8_t n, int64_t t, int64_t trueOff, uint8_t source) {
    NoteState& s = notes_[n];
    lowerPedalHeld(n);
    lowerDeferred(n);
    emitOff(n, std::max({t, trueOff, s.scheduledStart}), source);
}

} // namespace se
