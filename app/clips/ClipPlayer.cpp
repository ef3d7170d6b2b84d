/*
 * Drives a clip pattern on the synth engines, one engine per part, from the engine-control queue.
 * play posts start to that queue, and start builds a ClipScheduler whose clock begins a little
 * ahead of the first engine's sample time. From then on, pump runs on each timer tick: it asks the
 * scheduler for the events up to a look-ahead and sends them as timed note-ons and note-offs. It
 * also passes on timeline segments, the end of a one-shot playback and the harmony, then publishes
 * a Status under statusLock_ for any thread. When the engines pass the end, pump halts and calls
 * the end handler; halt is also what stop and start use to release notes and clear the playback
 * state.
 */
#include "app/clips/ClipPlayer.h"

#include "SynthEngine/bridge/AudioLog.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vl {
namespace {

using Event = ClipScheduler::Event;
using Kind = ClipScheduler::Kind;

// Whole samples of a number of seconds at a rate.
std::int64_t samplesOf(double seconds, double rate) {
    // Rounded to the nearest sample, so 0.05 s at 44100 Hz gives 2205.
    return std::llround(seconds * rate);
}

// The engine queue's own timer, stopped by the function returned.
ClipPlayer::TimerSource queueTimer(EngineControl& control) {
    // The timer sits in a shared_ptr that the returned cancel function captures, so it lives as
    // long as that function or any copy of it.
    return [&control](std::chrono::milliseconds period, std::chrono::milliseconds leeway,
                      std::function<void()> cycle) -> ClipPlayer::Cancel {
        auto timer = std::make_shared<SerialQueue::Timer>(
            control.queue().startTimer(period, leeway, std::move(cycle)));
        return [timer] { timer->cancel(); };
    };
}

} // namespace

std::shared_ptr<ClipPlayer> ClipPlayer::create(EngineControl& control, bool usesTimer,
                                               TimerSource timerSource) {
    // The player is always owned by a shared_ptr, which play's shared_from_this and the timer's
    // weak_from_this depend on.
    return std::make_shared<ClipPlayer>(Passkey{}, control, usesTimer, std::move(timerSource));
}

ClipPlayer::ClipPlayer(Passkey, EngineControl& control, bool usesTimer, TimerSource timerSource)
    : control_(control), usesTimer_(usesTimer),
      timerSource_(timerSource ? std::move(timerSource) : queueTimer(control)) {}

ClipPlayer::~ClipPlayer() {
    // Stops the cycle, so the timer holds no callback into a player that no longer exists.
    cancelTimer();
}

void ClipPlayer::requireOnQueue(const char* what) const {
    require(control_.queue().isCurrent(), what);
}

// ---- Playing ---------------------------------------------------------------------------------

void ClipPlayer::play(Pattern pattern, bool looping, std::optional<Harmony> harmony, double tempo) {
    // The captured shared_ptr keeps the player alive until the queued start has run.
    control_.perform([self = shared_from_this(), pattern = std::move(pattern), looping,
                      harmony = std::move(harmony), tempo](SynthEngine&) mutable {
        self->start(std::move(pattern), looping, std::move(harmony), tempo);
    });
}

void ClipPlayer::start(Pattern pattern, bool looping, std::optional<Harmony> harmony, double tempo) {
    requireOnQueue("the clip player starts only on the engine-control queue");
    const Parts engines = control_.currentParts();
    // Releases the notes of any earlier playback and resets the scheduler before the new one is
    // built.
    halt(engines);
    const SynthEngine& first = *engines.front();
    const double rate = first.sampleRate();
    // The first events land ahead of the engine's clock rather than in samples it has already
    // rendered.
    const std::int64_t start = first.sampleTime() + samplesOf(startAhead, rate);
    scheduler_.emplace(std::move(pattern), start, tempo, rate, looping);
    parts_ = engines;
    postedEnd_.reset();
    // Without a new harmony, the previous one is kept and pushed to the new parts again.
    if (harmony) harmony_ = std::move(harmony);
    pushHarmony(parts_);
    lengthBeats_ = double(scheduler_->pattern().lengthTicks) / double(ClipScheduler::ticksPerBeat);
    pump();
    // pump may already have halted the playback, so the timer starts only while a scheduler
    // remains.
    if (usesTimer_ && scheduler_) startTimer();
}

void ClipPlayer::stop() {
    requireOnQueue("the clip player stops only on the engine-control queue");
    halt(control_.currentParts());
}

void ClipPlayer::setHarmony(const Harmony& harmony) {
    requireOnQueue("the clip player's harmony changes only on the engine-control queue");
    if (harmony_ == harmony) return;
    harmony_ = harmony;
    if (scheduler_) pushHarmony(parts_);
}

void ClipPlayer::setPattern(Pattern pattern, bool keepPhase, double tempo) {
    requireOnQueue("the clip player's pattern changes only on the engine-control queue");
    if (!scheduler_) return;
    lengthBeats_ = double(pattern.lengthTicks) / double(ClipScheduler::ticksPerBeat);
    scheduler_->requestPattern(std::move(pattern), tempo, keepPhase);
}

void ClipPlayer::setTempo(double tempo) {
    requireOnQueue("the clip player's tempo changes only on the engine-control queue");
    if (scheduler_) scheduler_->requestTempo(tempo);
}

void ClipPlayer::setLooping(bool looping) {
    requireOnQueue("the clip player's looping changes only on the engine-control queue");
    if (scheduler_) scheduler_->setLooping(looping);
}

const ClipScheduler* ClipPlayer::scheduler() const {
    requireOnQueue("the clip player's scheduler is read only on the engine-control queue");
    return scheduler_ ? &*scheduler_ : nullptr;
}

// ---- The cycle -------------------------------------------------------------------------------

void ClipPlayer::pump() {
    requireOnQueue("the clip player's cycle runs only on the engine-control queue");
    if (!scheduler_) return;
    const Parts engines = control_.currentParts();
    const SynthEngine& first = *engines.front();
    // The engines count as replaced when the first one is a different object; identity, not
    // content, is compared.
    if (parts_.empty() || parts_.front() != engines.front()) {
        // New engines (the audio host rebuilt its mixer): the playback goes on from the next tick
        // to schedule, 50 ms ahead of their clock. Nothing sent to the old engines is repeated.
        const double rate = first.sampleRate();
        scheduler_->rebase(first.sampleTime() + samplesOf(startAhead, rate), rate);
        parts_ = engines;
        postedEnd_.reset();
        refusedNoteOffs_.clear();
        pushHarmony(parts_);
    }
    const std::int64_t now = first.sampleTime();
    const std::optional<std::int64_t> end = scheduler_->endSample();
    if (!end || now < *end) {
        // The scheduler is trimmed before advance, which returns only what is due by now plus
        // lookAhead.
        scheduler_->forgetEnded(now);
        const std::vector<Event> events = scheduler_->advance(now + samplesOf(lookAhead, first.sampleRate()));
        sendEvents(events, parts_, now);
        pushTimeline(scheduler_->takeSegments(), parts_);
        // Must follow advance, because that step can set or withdraw the end sample that postEnd
        // compares.
        postEnd();
        publish(now);
        return;
    }
    // The engines have rendered past the end of a playback that does not loop.
    halt(engines);
    std::function<void()> handler;
    {
        const std::lock_guard lock(endLock_);
        // The handler is copied under endLock_ and called after the lock is released, so it never
        // runs while endLock_ is held.
        handler = endHandler_;
    }
    if (handler) handler();
}

void ClipPlayer::halt(const Parts& engines) {
    cancelTimer();
    // Notes are released only on the engines that were sent them; releaseAll's note-offs are timed
    // at their current sample.
    if (scheduler_ && !engines.empty() && !parts_.empty() && engines.front() == parts_.front()) {
        const std::int64_t now = engines.front()->sampleTime();
        sendEvents(scheduler_->releaseAll(now), engines, now);
        for (const auto& engine : engines) engine->setTimeline(SynthEngine::Timeline::stopped(now));
    }
    // Otherwise the engines were replaced: the new ones never had the notes.
    scheduler_.reset();
    parts_.clear();
    postedEnd_.reset();
    refusedNoteOffs_.clear();
    const std::lock_guard lock(statusLock_);
    status_.isPlaying = false;
}

void ClipPlayer::startTimer() {
    cancelTimer();
    // The callback holds only a weak reference, so the timer never keeps the player alive. Once
    // the player is gone, a tick does nothing.
    cancelTimer_ = timerSource_(period, leeway, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->pump();
    });
}

void ClipPlayer::cancelTimer() {
    if (!cancelTimer_) return;
    // The function is moved out and the member is nulled before the call, so a nested cancelTimer
    // finds nothing to cancel.
    const Cancel cancel = std::move(cancelTimer_);
    cancelTimer_ = nullptr;
    cancel();
}

void ClipPlayer::sendEvents(const std::vector<Event>& events, const Parts& engines, std::int64_t now) {
    // The note-offs refused before go first among the events at their samples, or now when that
    // has passed: a lost note-off would hold its note until the playback stops.
    std::vector<Outgoing> outgoing;
    outgoing.reserve(refusedNoteOffs_.size() + events.size());
    for (const Event& event : refusedNoteOffs_)
        outgoing.push_back({event, std::max(event.sampleTime, now), true});
    for (const Event& event : events) outgoing.push_back({event, event.sampleTime, false});
    // Sorting is needed only when retries are mixed in. stable_sort keeps each retry ahead of a
    // new event at the same sample, because the retries were pushed first.
    if (!refusedNoteOffs_.empty())
        std::stable_sort(outgoing.begin(), outgoing.end(),
                         [](const Outgoing& a, const Outgoing& b) { return a.at < b.at; });

    std::vector<Event> refusedOffs;
    std::vector<Event> sounding; // note-ons accepted in this pass
    const auto sameNote = [](const Event& event) {
        return
            [&event](const Event& other) { return other.part == event.part && other.pitch == event.pitch; };
    };
    long refused = 0;
    for (const Outgoing& item : outgoing) {
        const Event& event = item.event;
        if (event.part < 0 || std::size_t(event.part) >= engines.size()) continue; // no engine: dropped
        SynthEngine& engine = *engines[std::size_t(event.part)];
        if (event.kind == Kind::noteOn) {
            // A refused note-on is only counted and is never retried; only note-offs are kept for
            // the next pass.
            if (engine.noteOnAt(event.pitch, item.at, event.velocity)) {
                // A later note of that pitch takes the voice over: a note-off refused before it would
                // now end the new note instead.
                std::erase_if(refusedOffs, sameNote(event));
                sounding.push_back(event);
            } else {
                ++refused;
            }
            continue;
        }
        // A retried note-off is skipped when a note-on of the same part and pitch was accepted
        // earlier in this pass, since it would end that new note.
        if (item.retry && std::any_of(sounding.begin(), sounding.end(), sameNote(event))) continue;
        if (!engine.noteOffAt(event.pitch, item.at)) {
            ++refused;
            refusedOffs.push_back(event);
        }
    }
    // Only the note-offs refused in this pass are carried to the next call; earlier ones were
    // either sent or dropped here.
    refusedNoteOffs_ = std::move(refusedOffs);
    if (refused > 0) qCCritical(clipsLog, "Clip: %ld events refused, the engine's queue was full", refused);
}

void ClipPlayer::pushTimeline(const std::vector<ClipScheduler::Segment>& segments, const Parts& engines) {
    for (const ClipScheduler::Segment& segment : segments) {
        for (std::size_t i = 0; i < engines.size(); ++i) {
            const int part = int(i);
            const auto seed = segment.seeds.find(part);
            // Parts outside the pattern run the same clock, muted.
            const bool muted = !std::binary_search(segment.parts.begin(), segment.parts.end(), part);
            const SynthEngine::Timeline timeline(
                segment.timeline.tick, segment.timeline.sample, segment.timeline.centiBPM, segment.origin,
                segment.beatsPerBar, segment.loopBars, seed == segment.seeds.end() ? 0 : seed->second, true,
                muted, segment.fromSample);
            // A refused timeline change is logged, not retried.
            if (!engines[i]->setTimeline(timeline))
                qCCritical(clipsLog, "Clip: a timeline change was refused, the engine's queue was full");
        }
    }
}

void ClipPlayer::pushHarmony(const Parts& engines) {
    if (!harmony_) return;
    for (const auto& engine : engines)
        if (!engine->setHarmony(*harmony_))
            qCCritical(clipsLog, "Clip: the harmony was refused, the engine's queue was full");
}

void ClipPlayer::postEnd() {
    if (const std::optional<std::int64_t> end = scheduler_->endSample()) {
        // The stop is sent once for each distinct end sample; later cycles with the same end skip
        // it.
        if (postedEnd_ == end) return;
        // The note modules stop exactly at the end.
        for (const auto& engine : parts_) engine->setTimeline(SynthEngine::Timeline::stopped(*end));
        postedEnd_ = end;
    } else if (postedEnd_) {
        // The end was withdrawn (looping again, or a new pattern): the running clock overrides the
        // stop queued for that sample.
        pushTimeline({scheduler_->currentSegment(*postedEnd_)}, parts_);
        postedEnd_.reset();
    }
}

void ClipPlayer::publish(std::int64_t now) {
    const ClipScheduler::Timeline& timeline = scheduler_->timeline();
    Status status;
    status.isPlaying = true;
    status.beat = scheduler_->beat(now);
    status.sampleTime = now;
    // centiBPM is beats per minute times 100, so 12400 at 48000 Hz gives 124 / 60 / 48000, about
    // 0.0000431 beats per sample.
    status.beatsPerFrame = double(timeline.centiBPM) / 6000.0 / double(timeline.sampleRate);
    status.lengthBeats = lengthBeats_;
    // The playback counts as looping only while the scheduler has no last loop set.
    status.isLooping = !scheduler_->lastLoop().has_value();
    const std::lock_guard lock(statusLock_);
    // The Status is built outside the lock and copied in under it, so status() on another thread
    // sees it whole.
    status_ = status;
}

// ---- Any thread ----------------------------------------------------------------------------

ClipPlayer::Status ClipPlayer::status() const {
    const std::lock_guard lock(statusLock_);
    return status_;
}

void ClipPlayer::setEndHandler(std::function<void()> handler) {
    const std::lock_guard lock(endLock_);
    endHandler_ = std::move(handler);
}

} // namespace vl
