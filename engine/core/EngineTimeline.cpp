// Musical time on the audio thread: timelines applied at their samples, harmonies on bar lines, and
// the tick clock that asks the note modules for their notes, sixteenth by sixteenth.
#include <algorithm>
#include <cmath>

#include "core/Engine.h"

namespace se {

// Tempos of zero or below are refused. Others are clamped to 1–1000 BPM, and the sample rate is
// rounded to an integer. When the ring does not take the command, the timeline goes to
// `pendingTimeline_`, and the call still returns true.
bool Engine::setTimeline(const se_timeline& in) {
    if (in.centi_bpm <= 0) return false;
    Command command;
    command.kind = CommandKind::Timeline;
    EngineTimeline& t = command.timeline;
    t.tick = in.tick;
    t.sample = in.sample;
    t.centiBPM = std::clamp<int64_t>(in.centi_bpm, 100, 100000);
    t.sampleRate = std::llround(sampleRate_);
    t.origin = in.origin;
    t.applyAt = in.apply_at;
    t.beatsPerBar = std::clamp(in.beats_per_bar, 1, 32);
    t.loopBars = std::clamp(in.loop_bars, 0, 4096);
    t.seed = in.seed;
    t.playing = in.playing ? 1 : 0;
    t.muted = in.muted ? 1 : 0;
    // A timeline waiting in the block keeps later ones there too, so that they stay in order.
    if (!pendingTimeline_.hasWaiting() && commands_.push(command)) return true;
    pendingTimeline_.write(t);
    return true;
}

// Keys and roots are reduced modulo 12, interval masks keep 12 bits, and the chord count is
// clamped to 1–64.
bool Engine::setHarmony(const se_harmony& in) {
    Command command;
    command.kind = CommandKind::Harmony;
    se_harmony& h = command.harmony;
    h.key = uint8_t(in.key % 12);
    h.scale = uint16_t(in.scale & 0x0FFF);
    h.chord_count = std::clamp(in.chord_count, 1, 64);
    for (int i = 0; i < 64; ++i) {
        h.chord_roots[i] = uint8_t(in.chord_roots[i] % 12);
        h.chord_intervals[i] = uint16_t(in.chord_intervals[i] & 0x0FFF);
    }
    // A zero or negative count leaves one chord, whose intervals are set to a fixed mask.
    if (in.chord_count <= 0) h.chord_intervals[0] = 0x091;
    // Unlike timelines, a harmony has no fallback when the ring is full; it is counted as dropped.
    if (commands_.push(command)) return true;
    countDropped();
    return false;
}

// A new timeline removes every scheduled timeline applying at or after its time; harmonies stay.
// For example, timelines at 100, 200 and 300 plus a new one at 200 leave 100, then the new 200.
// When the list is full, its oldest entry is dropped and counted.
void Engine::scheduleCommand(const Command& command) {
    if (command.kind == CommandKind::Timeline) {
        int32_t kept = 0;
        for (int32_t i = 0; i < scheduledCount_; ++i)
            if (!(scheduled_[i].kind == CommandKind::Timeline &&
                  scheduled_[i].timeline.applyAt >= command.timeline.applyAt))
                scheduled_[kept++] = scheduled_[i];
        scheduledCount_ = kept;
    }
    if (scheduledCount_ == int32_t(commandRingSize)) {
        std::copy(scheduled_ + 1, scheduled_ + scheduledCount_, scheduled_);
        --scheduledCount_;
        countDropped();
    }
    scheduled_[scheduledCount_++] = command;
}

void Engine::takeCommands(int64_t at, int& budget) {
    Command command;
    // The budget is shared across the steps of a buffer, limiting how many commands are popped in
    // total.
    while (budget > 0 && scheduledCount_ < int32_t(commandRingSize) && commands_.pop(command)) {
        --budget;
        scheduleCommand(command);
    }
    // The waiting block is read only once the ring is empty, so its timeline follows every ring
    // command already queued.
    if (commands_.empty()) {
        EngineTimeline timeline;
        if (pendingTimeline_.take(timeline)) {
            command.kind = CommandKind::Timeline;
            command.timeline = timeline;
            scheduleCommand(command);
        }
    }
    int32_t walked = 0;
    for (; walked < scheduledCount_; ++walked) {
        const Command& next = scheduled_[walked];
        if (next.kind == CommandKind::Harmony) {
            applyHarmony(next.harmony);
            continue;
        }
        // A timeline not yet due stops the walk, so harmonies queued after it wait too.
        if (next.timeline.applyAt > at) break;
        applyTimeline(next.timeline, at);
    }
    std::copy(scheduled_ + walked, scheduled_ + scheduledCount_, scheduled_);
    scheduledCount_ -= walked;
}

// While playing, a harmony waits for the first bar line at or after `lastTick_`. For example, with
// 4 beats per bar and `lastTick_` 1.5 bars past the origin, it applies at origin plus 2 bars;
// exactly on a bar line, it applies at that line.
void Engine::applyHarmony(const se_harmony& harmony) {
    if (timeline_.playing) {
        const int64_t bar = timeline_.beatsPerBar > 0 ? int64_t(timeline_.beatsPerBar) * ticksPerBeat : ticksPerBeat;
        const int64_t since = lastTick_ - timeline_.origin;
        int64_t bars = since / bar;
        if (since % bar != 0 && since > 0) ++bars;
        pendingHarmony_ = harmony;
        harmonyApplyTick_ = timeline_.origin + bars * bar;
        harmonyPending_ = true;
    } else {
        harmony_ = harmony;
        harmonyPending_ = false;
    }
}

// `jumps_` counts starts and stops, plus tempo or position changes that disagree by 2 or more
// ticks at `at`.
void Engine::applyTimeline(const EngineTimeline& next, int64_t at) {
    const EngineTimeline current = timeline_;
    if (current.playing == next.playing) {
        if (current.playing && current.sampleRate > 0 && next.sampleRate > 0) {
            const int64_t difference = current.tickAt(at) - next.tickAt(at);
            if (difference >= 2 || difference <= -2) ++jumps_;
        }
    } else {
        ++jumps_;
        if (!next.playing) {
            stopFlush_ = true;
            stopFlushAt_ = at;
        }
    }
    // Going from audible play to stopped or muted clears pending generated note-offs and queues
    // one release event in their place.
    if (current.playing && !current.muted && (!next.playing || next.muted)) {
        noteOffCount_ = 0;
        Event release;
        release.sampleTime = at;
        release.kind = EventKind::noteOff;
        release.source = EventSource::generatedRelease;
        insertEvent(release);
    }
    if (!next.playing && current.playing) performer_.pedalUp(at);
    timeline_ = next;
    // On start, the tick restarts from the new timeline, note modules are reset, the performer is
    // reseeded, and a waiting harmony applies at once.
    if (next.playing && !current.playing) {
        lastTick_ = next.tickAt(at);
        current_->notes().reset();
        performer_.reseed();
        if (harmonyPending_) {
            harmony_ = pendingHarmony_;
            harmonyPending_ = false;
        }
    }
}

// Note-offs due before `next` become events, never earlier than `from`. The rest keep their order
// in the compacted list.
void Engine::flushNoteOffs(int64_t from, int64_t next) {
    int32_t kept = 0;
    for (int32_t i = 0; i < noteOffCount_; ++i) {
        const PendingNoteOff& off = noteOffs_[i];
        const int64_t at = std::max(timeline_.sampleAt(off.tick), from);
        if (at >= next) {
            noteOffs_[kept++] = off;
            continue;
        }
        Event event;
        event.sampleTime = at;
        event.kind = EventKind::noteOff;
        event.note = off.note;
        event.source = EventSource::generated;
        event.sourceKey = off.sourceKey;
        insertEvent(event);
    }
    noteOffCount_ = kept;
}

void Engine::insertGeneratedNotes(const graph::NoteBuffer& notes, int64_t start) {
    if (timeline_.muted) return;
    for (uint32_t i = 0; i < notes.count; ++i) {
        const graph::NoteRecord& note = notes.records[i];
        if (heap_.full()) {
            countDropped();
            continue;
        }
        Event on;
        on.sampleTime = std::max(note.sampleTime, start);
        on.kind = EventKind::noteOn;
        on.note = note.note & 0x7f;
        on.value = std::clamp(note.velocity, 0.0f, 1.0f);
        // `std::clamp` passes NaN through unchanged, so it is replaced with 0 separately.
        if (std::isnan(note.velocity)) on.value = 0;
        on.source = EventSource::generated;
        on.sourceKey = int32_t(note.sourceKey);
        heap_.insert(on);
        // A note lasts at least one tick.
        const int64_t endTick = note.tick + std::max(note.length, 1);
        // Up to 512 note-offs wait as ticks. Beyond that, the note-off is placed at the sample of
        // its end tick, at least one sample after the note-on.
        if (noteOffCount_ < 512) {
            noteOffs_[noteOffCount_++] = {endTick, on.note, on.sourceKey};
            continue;
        }
        Event off = on;
        off.kind = EventKind::noteOff;
        off.value = 0;
        off.sampleTime = std::max(on.sampleTime + 1, timeline_.sampleAt(endTick));
        insertEvent(off);
    }
}

// At most 256 steps run per buffer. Each step applies due commands and then stops at the next
// scheduled timeline or, while playing, at the next grid line. Note modules run on the ticks from
// `lastTick_` onward, so no tick runs twice.
void Engine::advanceTimeline(int64_t start, int64_t end) {
    if (start >= end) return;
    graph::NoteSection& notes = current_->notes();
    int budget = int(commandRingSize);
    int64_t t = start;
    for (int step = 0; step < 256; ++step) {
        takeCommands(t, budget);
        int64_t next = end;
        for (int32_t i = 0; i < scheduledCount_; ++i) {
            if (scheduled_[i].kind != CommandKind::Timeline) continue;
            // Clamping to `t + 1` guarantees each step advances at least one sample.
            next = std::clamp(scheduled_[i].timeline.applyAt, t + 1, end);
            break;
        }
        if (timeline_.playing) {
            const int64_t from = std::max(timeline_.tickAt(t), lastTick_);
            const int64_t grid = timeline_.grid(from);
            next = std::max(std::min(next, timeline_.sampleAt(grid + gridTicks)), t + 1);
            flushNoteOffs(t, next);
            const int64_t to = timeline_.tickAt(next);
            if (to > from) {
                if (!notes.empty()) {
                    // A harmony deferred to a bar line takes effect once the ticks reach it.
                    if (harmonyPending_ && harmonyApplyTick_ <= from) {
                        harmony_ = pendingHarmony_;
                        harmonyPending_ = false;
                    }
                    if (const graph::NoteBuffer* made = notes.run(timeline_, harmony_, from, to, grid))
                        insertGeneratedNotes(*made, start);
                    // Flushing again catches the note-offs of notes just made that end within this
                    // step.
                    flushNoteOffs(t, next);
                }
                lastTick_ = to;
            }
        }
        if (next >= end) break;
        t = next;
    }
    // Notes that the note modules could not hold are added to the dropped count.
    if (!notes.empty()) countDropped(notes.takeDroppedNotes());
}

} // namespace se
