/*
 * Turns clips into one sorted list of note steps and walks that list against the engines' sample
 * clock. makePattern cleans each clip's notes, repeats them across the loop and merges the clips'
 * runs stably. The scheduler maps ticks to samples from the single timeline anchor, using floor
 * and ceiling division that widens to 128 bits when needed. advance alternates emitSteps and
 * applyPendingChange up to each change that comes due. noteStarted and noteEnded keep started_,
 * startedNumbers_ and open_ in step, so releaseAll can silence what still sounds. Each change
 * queues a segment for takeSegments, and rebase re-anchors the timeline.
 */
#include "app/clips/ClipScheduler.h"

#include "app/clips/ClipValidation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vl {
namespace {

using Wide = __int128;
using Kind = ClipScheduler::Kind;
using Step = ClipScheduler::Pattern::Step;

constexpr std::int64_t tpb = ClipScheduler::ticksPerBeat;
// 60 seconds a minute times 100 for the hundredths of a BPM.
constexpr std::int64_t centiSecondsPerMinute = 6000;

// Saturates instead of wrapping: a 128-bit result above the int64 range becomes its maximum, and
// one below becomes its minimum.
std::int64_t narrow(Wide value) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    return value > most ? most : value < least ? least : std::int64_t(value);
}

// Divisions rounded towards minus and plus infinity, for a positive divisor.
template <class Int>
Int floorDiv(Int a, Int b) {
    // C++ division truncates towards zero, so an inexact negative quotient steps down by one:
    // floorDiv(-7, 2) gives q = -3 with remainder -1, so the result is -4.
    const Int q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

template <class Int>
Int ceilDiv(Int a, Int b) {
    // An inexact positive quotient steps up by one: ceilDiv(7, 2) gives 4, while ceilDiv(-7, 2)
    // stays -3.
    const Int q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// to + (value − from) × num ÷ den, the division rounded down or up (den above 0). In 64 bits when
// the product fits, else in 128: no playback is too long for the conversions.
std::int64_t convert(std::int64_t value, std::int64_t from, std::int64_t to, std::int64_t num,
                     std::int64_t den, bool up) {
    // Fast path: the builtins report overflow, and only when both the difference and the product
    // fit does the division run in 64 bits. Adding `to` is still done in 128 bits and then
    // narrowed.
    std::int64_t since = 0, product = 0;
    if (!__builtin_sub_overflow(value, from, &since) && !__builtin_mul_overflow(since, num, &product))
        return narrow(Wide(to) + (up ? ceilDiv(product, den) : floorDiv(product, den)));
    // Fallback: neither the difference nor a product of two int64 values can overflow 128 bits.
    const Wide wide = (Wide(value) - from) * num;
    return narrow(Wide(to) + (up ? ceilDiv(wide, Wide(den)) : floorDiv(wide, Wide(den))));
}

std::int64_t saturatedMultiply(std::int64_t a, std::int64_t b) {
    return narrow(Wide(a) * Wide(b));
}

// The order of Pattern::steps. Kind::noteOff is 0, so a note-off at a tick comes before a note-on
// at that tick, and a repeated pitch ends before it starts again.
bool stepBefore(const Step& a, const Step& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.part != b.part) return a.part < b.part;
    return a.pitch < b.pitch;
}

// One note of a clip in ticks of the clip: [on, off).
struct ClipNote {
    std::int64_t on = 0;
    std::int64_t off = 0;
    std::uint8_t pitch = 0;
    float velocity = 0;
};

// The notes of a clip that fit it, after the overlap repair.
std::vector<ClipNote> clipNotes(const Clip& clip, std::int64_t clipTicks) {
    std::vector<ClipNote> notes;
    const std::vector<Clip::Note> fixed = fixOverlaps(clip.notes).notes;
    notes.reserve(fixed.size());
    const double end = double(clipTicks);
    for (const Clip::Note& note : fixed) {
        // Pitches outside the MIDI range are dropped before the uint8_t cast.
        if (note.pitch < 0 || note.pitch > 127) continue;
        const double onTicks = note.start * double(tpb);
        // Checked before rounding, so that no value out of range (nor NaN) reaches llround.
        if (!(onTicks > -1 && onTicks < end + 1)) continue;
        const std::int64_t on = std::llround(onTicks);
        // The check before rounding lets values just outside the clip through, so rounding to a
        // tick below 0 or at or past the clip's end is rejected here.
        if (on < 0 || on >= clipTicks) continue;
        const double offTicks = (note.start + note.length) * double(tpb);
        // The default is one tick long. An end at or past the clip's end snaps to that end, and an
        // end is rounded only when it lies beyond on + 1. Example: on = 960 with offTicks 960.48
        // keeps 961. A NaN end fails both tests and also keeps on + 1.
        std::int64_t off = on + 1;
        if (offTicks >= end)
            off = clipTicks;
        else if (offTicks > double(on + 1))
            off = std::llround(offTicks);
        off = std::clamp(off, on + 1, clipTicks);
        float velocity = float(note.velocity);
        // NaN becomes 0 before the clamp, which cannot order it.
        velocity = std::isnan(velocity) ? 0.0f : std::clamp(velocity, 0.0f, 1.0f);
        notes.push_back({on, off, std::uint8_t(note.pitch), velocity});
    }
    return notes;
}

// The steps of notes shifted by `at`, the note-ons before `end` only and every note-off at `end`
// at the latest, appended to steps in order.
void appendPass(const std::vector<ClipNote>& notes, std::int64_t at, std::int64_t end, int part,
                std::vector<Step>& steps) {
    // Only the steps this call appends are sorted, so earlier clips' runs already in `steps` stay
    // as they are.
    const std::size_t first = steps.size();
    for (const ClipNote& note : notes) {
        // A note starting at or past `end` belongs to a pass that is cut off.
        if (note.on >= end - at) continue;
        steps.push_back({at + note.on, Kind::noteOn, note.pitch, note.velocity, part});
        // A note that runs past `end` gets its note-off at `end`, so nothing sounds across the
        // cut.
        steps.push_back({std::min(at + note.off, end), Kind::noteOff, note.pitch, 0.0f, part});
    }
    std::sort(steps.begin() + std::ptrdiff_t(first), steps.end(), stepBefore);
}

} // namespace

std::string ClipScheduler::Event::text() const {
    std::string out = kind == Kind::noteOn ? "on " : "off ";
    out += std::to_string(int(pitch)) + " @" + std::to_string(sampleTime);
    if (part != 0) out += " p" + std::to_string(part);
    return out;
}

std::int64_t ClipScheduler::loopBars(std::span<const int> clipBars, int minimumBars) {
    // Example: minimum 4 with clips of 3 and 7 bars. lcm(4, 3) = 12 fits, lcm(12, 7) = 84 does
    // not, so max(12, 7) keeps 12 and the 7-bar clip is cut at bar 12.
    std::int64_t bars = std::clamp<std::int64_t>(minimumBars, 1, maxLoopBars);
    for (const int length : clipBars) {
        const std::int64_t own = std::max(length, 1);
        const std::int64_t common = std::lcm(bars, own);
        bars = common <= maxLoopBars ? common : std::max(bars, own);
    }
    return bars;
}

ClipScheduler::Pattern ClipScheduler::makePattern(const std::vector<std::pair<Clip, int>>& clips,
                                                  int beatsPerBar, int minimumBars) {
    Pattern pattern;
    // A bar count below 1 counts as 1. Four beats give 3840 ticks.
    pattern.barTicks = std::int64_t(std::max(beatsPerBar, 1)) * tpb;
    for (const auto& [clip, part] : clips) pattern.parts.push_back(part);
    std::sort(pattern.parts.begin(), pattern.parts.end());
    // The parts are sorted and listed once each, as Pattern::parts requires.
    pattern.parts.erase(std::unique(pattern.parts.begin(), pattern.parts.end()), pattern.parts.end());

    std::vector<int> clipBars;
    clipBars.reserve(clips.size());
    for (const auto& [clip, part] : clips) clipBars.push_back(clip.lengthBars);
    pattern.lengthTicks = saturatedMultiply(loopBars(clipBars, minimumBars), pattern.barTicks);

    // Each clip's steps repeated across the loop, in order; then the clips' runs merged.
    std::vector<std::vector<ClipNote>> notes;
    std::size_t total = 0;
    for (const auto& [clip, part] : clips) {
        const std::int64_t clipTicks = saturatedMultiply(std::max(clip.lengthBars, 1), pattern.barTicks);
        notes.push_back(clipNotes(clip, clipTicks));
        // The reservation estimate is two steps per note per repetition, with the repetition count
        // rounded up.
        total += 2 * notes.back().size() * std::size_t(ceilDiv(pattern.lengthTicks, clipTicks));
    }
    pattern.steps.reserve(total);
    std::vector<std::size_t> runs{0};
    for (std::size_t c = 0; c < clips.size(); ++c) {
        const auto& [clip, part] = clips[c];
        const std::int64_t clipTicks = saturatedMultiply(std::max(clip.lengthBars, 1), pattern.barTicks);
        // One pass of the clip, sorted once; whole repetitions are copies of it shifted, in order
        // too (no note-off falls on a pass's first tick); the last repetition may be cut.
        std::vector<Step> pass;
        appendPass(notes[c], 0, clipTicks, part, pass);
        // Example: a 7-bar clip in a 12-bar loop is copied whole at bar 0, then the pass at bar 7
        // is rebuilt by appendPass with the loop's end as the cut.
        for (std::int64_t at = 0; at < pattern.lengthTicks; at += clipTicks) {
            if (pattern.lengthTicks - at < clipTicks) {
                appendPass(notes[c], at, pattern.lengthTicks, part, pattern.steps);
                break;
            }
            for (Step step : pass) {
                step.tick += at;
                pattern.steps.push_back(step);
            }
            if (pattern.lengthTicks - at == clipTicks) break;
        }
        // Each clip's steps form a sorted run from runs[c] to runs[c + 1].
        runs.push_back(pattern.steps.size());
    }
    // Adjacent runs merged pairwise: stable, so equal steps keep the clips' order.
    for (std::size_t width = 1; width + 1 < runs.size(); width *= 2) {
        for (std::size_t i = 0; i + width < runs.size() - 1; i += 2 * width) {
            const auto begin = pattern.steps.begin();
            const std::size_t last = std::min(i + 2 * width, runs.size() - 1);
            std::inplace_merge(begin + std::ptrdiff_t(runs[i]), begin + std::ptrdiff_t(runs[i + width]),
                               begin + std::ptrdiff_t(runs[last]), stepBefore);
        }
    }
    return pattern;
}

std::int64_t ClipScheduler::centiBPM(double tempo) {
    // A non-finite tempo (NaN or infinity) gets the default. Otherwise the tempo is clamped to
    // 20..300 and rounded, so 120.004 gives 12000.
    if (!std::isfinite(tempo)) return defaultCentiBPM;
    return std::llround(std::clamp(tempo, minTempo, maxTempo) * 100);
}

ClipScheduler::ClipScheduler(Pattern pattern, std::int64_t start, double tempo, double sampleRate,
                             bool looping)
    : pattern_(std::move(pattern)) {
    // Every division stays defined: a rate of at least 1 Hz.
    const double rate = std::isfinite(sampleRate) ? std::clamp(sampleRate, 1.0, 1e12) : 48000.0;
    timeline_ = {0, start, centiBPM(tempo), std::llround(rate)};
    // lastLoop_ = 0 makes the first pass the last one.
    if (!looping) lastLoop_ = 0;
    segments_.push_back(currentSegment(start));
}

std::int64_t ClipScheduler::sampleForTick(std::int64_t tick) const {
    // Samples per tick = rate × 6000 ÷ (centiBPM × 960). At 120 BPM and 48 kHz, one beat of 960
    // ticks is 960 × 288,000,000 ÷ 11,520,000 = 24,000 samples. Rounding down gives the last
    // sample at or before the tick.
    return convert(tick, timeline_.tick, timeline_.sample, timeline_.sampleRate * centiSecondsPerMinute,
                   timeline_.centiBPM * tpb, false);
}

std::int64_t ClipScheduler::tickForSample(std::int64_t sample) const {
    // Rounding up gives the first tick at or after the sample. At 120 BPM and 48 kHz, sample 1
    // past the anchor maps to 0.04 ticks, which rounds up to tick 1.
    return convert(sample, timeline_.sample, timeline_.tick, timeline_.centiBPM * tpb,
                   timeline_.sampleRate * centiSecondsPerMinute, true);
}

ClipScheduler::Segment ClipScheduler::currentSegment(std::int64_t fromSample) const {
    return {timeline_,
            origin_,
            fromSample,
            pattern_.parts,
            pattern_.barTicks / tpb,
            pattern_.lengthTicks / pattern_.barTicks,
            pattern_.seeds};
}

std::optional<std::int64_t> ClipScheduler::changeTick() const {
    std::optional<std::int64_t> at;
    const std::int64_t since = nextTick_ - origin_;
    // Ceiling division from the origin. With origin 0 and nextTick 1000, a tempo comes due at 1920
    // and a pattern in 4/4 at 3840, and the earlier of the two is taken. A nextTick already on a
    // beat or bar makes the change due at once.
    if (pendingTempo_) at = origin_ + ceilDiv(since, tpb) * tpb;
    if (pendingPattern_) {
        const std::int64_t bar = origin_ + ceilDiv(since, pattern_.barTicks) * pattern_.barTicks;
        at = at ? std::min(*at, bar) : bar;
    }
    return at;
}

std::vector<ClipScheduler::Event> ClipScheduler::advance(std::int64_t until) {
    std::vector<Event> events;
    for (;;) {
        // This is recomputed on every turn because an applied tempo moves the timeline.
        const std::int64_t untilTick = tickForSample(until);
        const std::optional<std::int64_t> change = changeTick();
        // When the last pass ends before the change, the change never comes due, so scheduling
        // stops at `until`.
        const bool endsBefore = change && lastLoop_ &&
                                origin_ + saturatedMultiply(*lastLoop_ + 1, pattern_.lengthTicks) < *change;
        if (!change || endsBefore || *change >= untilTick) {
            emitSteps(untilTick, events);
            return events;
        }
        // Steps in [nextTick, change) go out on the old timeline, and steps at the change tick go
        // out on the next turn under the new one.
        emitSteps(*change, events);
        applyPendingChange(*change, events);
    }
}

void ClipScheduler::emitSteps(std::int64_t tick, std::vector<Event>& events) {
    // This is a no-op when the tick is not ahead, so repeated calls emit nothing twice.
    if (nextTick_ >= tick) return;
    const std::int64_t from = nextTick_;
    nextTick_ = tick;
    const std::int64_t length = pattern_.lengthTicks;
    // The pass before the one holding `from` too: its note-offs on the loop's end fall on the
    // first tick of the next pass.
    const std::int64_t first = std::max<std::int64_t>(floorDiv(from - origin_, length) - 1, 0);
    // The pass holding tick − 1. Example: length 3840, from 3840 and tick 4800 give first = 0 and
    // last = 1, so pass 0 yields its steps at tick 3840 and pass 1 yields those in [0, 960).
    std::int64_t last = floorDiv(tick - 1 - origin_, length);
    if (lastLoop_) last = std::min(last, *lastLoop_);
    if (last < first) return;

    const auto tickBelow = [](const Step& step, std::int64_t t) { return step.tick < t; };
    // The passes' slices follow one another in time, and a pass has no note-off on its first tick,
    // so the events come out in the order of the steps: by tick, note-offs first, part, pitch.
    for (std::int64_t pass = first; pass <= last; ++pass) {
        const std::int64_t base = origin_ + pass * length;
        // Binary search on tick alone finds the pass's slice [from − base, tick − base) of the
        // steps, which are sorted by tick first.
        const auto begin =
            std::lower_bound(pattern_.steps.begin(), pattern_.steps.end(), from - base, tickBelow);
        const auto end = std::lower_bound(begin, pattern_.steps.end(), tick - base, tickBelow);
        for (auto step = begin; step != end; ++step) {
            const std::int64_t sample = sampleForTick(base + step->tick);
            events.push_back({step->kind, step->pitch, step->velocity, sample, step->part});
            if (step->kind == Kind::noteOn)
                noteStarted(step->part, step->pitch, sample);
            else
                noteEnded(step->part, step->pitch, sample);
        }
    }
    // The end sample is learned once the scheduled range passes the last pass's end. With one
    // 4-bar pass at 120 BPM and 48 kHz, the end is tick 3840, which is sample 96,000.
    if (lastLoop_ && !endSample_) {
        const std::int64_t end = origin_ + (*lastLoop_ + 1) * length;
        if (end < tick) endSample_ = sampleForTick(end);
    }
}

void ClipScheduler::applyPendingChange(std::int64_t tick, std::vector<Event>& events) {
    // The change sample comes from the old timeline. Both `before` and `previous` are taken before
    // anything changes, so the playhead reads the old mapping until `at`.
    const std::int64_t at = sampleForTick(tick);
    const Segment before = currentSegment(at);
    const Previous previous{timeline_, origin_, pattern_.lengthTicks, at};

    if (pendingTempo_) {
        // The new anchor sits at (tick, at), so every earlier tick keeps its sample.
        timeline_ = {tick, at, *pendingTempo_, timeline_.sampleRate};
        pendingTempo_.reset();
    }
    // The pattern change waits for a bar measured from the current origin. When a tempo beat came
    // due first, the pattern stays pending for a later turn.
    if (pendingPattern_ && (tick - origin_) % pattern_.barTicks == 0) {
        // No note of the old pattern outlasts the change.
        for (Started& note : started_) {
            if (note.off) continue;
            events.push_back({Kind::noteOff, note.pitch, 0.0f, at, note.part});
            note.off = at;
        }
        // The numbers are cleared so that the new pattern's note-offs do not end notes of the old
        // pattern.
        for (auto& [key, numbers] : open_) numbers.clear();
        PendingPattern next = std::move(*pendingPattern_);
        pendingPattern_.reset();
        if (next.centiBPM != timeline_.centiBPM) timeline_ = {tick, at, next.centiBPM, timeline_.sampleRate};
        pattern_ = std::move(next.pattern);
        // With keepPhase the old origin stays, so the new pattern resumes at the position that
        // origin gives it.
        if (!next.keepPhase) origin_ = tick;
        // Without looping the new pattern plays out the pass it enters: from its start, or, keeping
        // the phase, the pass of its own that holds the change (which may lie past its first).
        if (lastLoop_) lastLoop_ = floorDiv(tick - origin_, pattern_.lengthTicks);
        // The end sample is forgotten so that it is learned again for the new last pass.
        endSample_.reset();
    }
    previous_ = previous;
    Segment after = currentSegment(at);
    if (after != before) segments_.push_back(std::move(after));
}

void ClipScheduler::noteStarted(int part, std::uint8_t pitch, std::int64_t sample) {
    started_.push_back({part, pitch, sample, std::nullopt});
    startedNumbers_.push_back(nextNumber_);
    // Pitches are below 128, so part × 128 + pitch is a distinct key for each part and pitch.
    open_[std::int64_t(part) * 128 + pitch].push_back(nextNumber_);
    ++nextNumber_;
}

void ClipScheduler::noteEnded(int part, std::uint8_t pitch, std::int64_t sample) {
    const auto found = open_.find(std::int64_t(part) * 128 + pitch);
    // A note-off whose note-on was never recorded is still sent, but matches no started note.
    if (found == open_.end() || found->second.empty()) return; // sent all the same, recorded nowhere
    const std::uint64_t number = found->second.front();
    found->second.erase(found->second.begin());
    // The binary search relies on startedNumbers_ staying ascending. Every number in open_ belongs
    // to a note without a note-off, which forgetEnded keeps, so the number is always found.
    const auto at = std::lower_bound(startedNumbers_.begin(), startedNumbers_.end(), number);
    started_[std::size_t(at - startedNumbers_.begin())].off = sample;
}

void ClipScheduler::forgetStarted() {
    started_.clear();
    startedNumbers_.clear();
    for (auto& [key, numbers] : open_) numbers.clear();
}

std::vector<ClipScheduler::Event> ClipScheduler::releaseAll(std::int64_t now) {
    std::vector<Event> events;
    for (const Started& note : started_) {
        // A note already sounding at `now` ends at `now` unless its note-off has passed. A note
        // that starts at or after `now` gets a note-off at its own sample.
        if (note.on < now) {
            if (note.off && now >= *note.off) continue; // already over
            events.push_back({Kind::noteOff, note.pitch, 0.0f, now, note.part});
        } else {
            // Still queued in the engine: cancelled at the moment it would start.
            events.push_back({Kind::noteOff, note.pitch, 0.0f, note.on, note.part});
        }
    }
    forgetStarted();
    pendingTempo_.reset();
    pendingPattern_.reset();
    return events;
}

void ClipScheduler::forgetEnded(std::int64_t now) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < started_.size(); ++i) {
        // This compacts in place and keeps the order, so startedNumbers_ stays ascending. A
        // note-off exactly at `now` is kept.
        if (started_[i].off && *started_[i].off < now) continue;
        started_[kept] = started_[i];
        startedNumbers_[kept] = startedNumbers_[i];
        ++kept;
    }
    started_.resize(kept);
    startedNumbers_.resize(kept);
}

double ClipScheduler::beat(std::int64_t sample) const {
    // Before the last change's takeover sample, the old timeline, origin and length apply.
    const bool before = previous_ && sample < previous_->until;
    const Timeline& timeline = before ? previous_->timeline : timeline_;
    const std::int64_t origin = before ? previous_->origin : origin_;
    const std::int64_t length = before ? previous_->lengthTicks : pattern_.lengthTicks;
    // Elapsed ticks = Δsamples × centiBPM × 960 ÷ (rate × 6000). At 120 BPM and 48 kHz, 24,000
    // samples give 960 ticks, which is beat 1.
    const Wide elapsed = Wide(timeline.centiBPM * tpb) * (Wide(sample) - timeline.sample);
    const double ticks = double(elapsed) / double(Wide(timeline.sampleRate) * centiSecondsPerMinute) +
                         double(timeline.tick - origin);
    // Samples before the origin, or a NaN, read as 0.
    if (!(ticks > 0)) return 0;
    // After a non-looping playback ends, the result is the full pass: a 4-bar loop in 4/4 reads
    // 16.
    if (endSample_ && lastLoop_ && sample >= *endSample_) return double(pattern_.lengthTicks) / double(tpb);
    return std::fmod(ticks, double(length)) / double(tpb);
}

void ClipScheduler::rebase(std::int64_t start, double sampleRate) {
    const double rate = std::isfinite(sampleRate) ? std::clamp(sampleRate, 1.0, 1e12) : 48000.0;
    // The tempo is kept, and the next unscheduled tick is anchored on the new clock. The started
    // notes are forgotten because they belonged to the engines being replaced.
    timeline_ = {nextTick_, start, timeline_.centiBPM, std::llround(rate)};
    forgetStarted();
    previous_.reset();
    segments_.assign(1, currentSegment(start));
    if (endSample_ && lastLoop_)
        endSample_ = sampleForTick(origin_ + (*lastLoop_ + 1) * pattern_.lengthTicks);
}

void ClipScheduler::requestTempo(double tempo) {
    const std::int64_t centi = centiBPM(tempo);
    // A request equal to the tempo in force cancels any pending tempo. A pending pattern stays and
    // still brings its own tempo at the bar.
    if (centi == timeline_.centiBPM)
        pendingTempo_.reset();
    else
        pendingTempo_ = centi;
}

void ClipScheduler::requestPattern(Pattern pattern, double tempo, bool keepPhase) {
    pendingPattern_ = PendingPattern{std::move(pattern), centiBPM(tempo), keepPhase};
    pendingTempo_.reset();
}

void ClipScheduler::setLooping(bool on) {
    if (on) {
        lastLoop_.reset();
        endSample_.reset();
    } else if (!lastLoop_) {
        // The last pass becomes the one holding nextTick − 1. With length 3840, nextTick 5000
        // gives pass 1 and nextTick 3840 gives pass 0. An end already set is not moved.
        lastLoop_ = std::max<std::int64_t>(ceilDiv(nextTick_ - origin_, pattern_.lengthTicks) - 1, 0);
    }
}

std::vector<ClipScheduler::Segment> ClipScheduler::takeSegments() {
    std::vector<Segment> taken;
    // The swap hands out the queue and leaves segments_ empty.
    taken.swap(segments_);
    return taken;
}

} // namespace vl
