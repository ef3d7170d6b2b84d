// One rendered buffer: the graph handover, the event heap, the timeline, the graph rendered in
// pieces cut at the samples of events, the clamp, the readings and the voice count. Audio thread.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Engine.h"
#include "modules/notes/Perform.h"

namespace se {

// A graph popped from `graphs_` stays in `pending_` across buffers while `retired_` is full, so it
// is retried next buffer instead of another being popped. The running state is moved into the
// incoming graph before the old one is retired.
void Engine::takeOverGraph() {
    if (pending_ == nullptr) graphs_.pop(pending_);
    // The old graph has nowhere to go when the retired queue is full, so the current graph keeps
    // running this buffer.
    if (pending_ == nullptr || retired_.full()) return;
    graph::Graph& old = *current_;
    graph::Graph& incoming = *pending_;
    incoming.takeStateFrom(old);
    const bool oldHosted = old.global().hasHosted();
    const bool newHosted = incoming.global().hasHosted();
    if (oldHosted) old.global().flushRemovedInstruments(incoming.global(), flushLeft_, flushRight_, 64);
    // Note sinks are remapped whenever either graph has hosted instruments.
    if (oldHosted || newHosted) remapNoteSinks(old, incoming);
    retired_.push(current_);
    current_ = pending_;
    pending_ = nullptr;
    // Release: a host that sees the new count may free what only the old graph used.
    taken_.fetch_add(1, std::memory_order_release);
}

// Reads the Player node's settings once per buffer. Negative values become 0, and `phrase` is at
// least 1. The lookahead is derived from feel, voicing and the sample rate.
void Engine::takePerformerSnapshot() {
    const graph::Graph& graph = *current_;
    const int32_t node = graph.notes().playerNode();
    hasPlayer_ = node >= 0;
    PerformerSettings& s = performerSettings_;
    if (!hasPlayer_) {
        s = PerformerSettings{};
        // While the performer still has work, the previous receiver mask is kept, so its remaining
        // output still reaches the receivers it fed.
        if (performer_.idle()) performerMask_ = 0;
        return;
    }
    using graph::Perform;
    const float* values = graph.topology().values(size_t(node));
    s.feel = std::max(values[Perform::Feel], 0.0f);
    s.dynamics = std::max(values[Perform::Dynamics], 0.0f);
    s.voicing = std::max(values[Perform::Voicing], 0.0f);
    s.pedal = std::max(values[Perform::Pedal], 0.0f);
    s.rubato = std::max(values[Perform::Rubato], 0.0f);
    s.phrase = std::max(values[Perform::Phrase], 1.0f);
    s.seed = std::max(values[Perform::Seed], 0.0f);
    s.lookahead = PerformerSettings::lookaheadFor(s.feel, s.voicing, sampleRate_);
    performerMask_ = graph.notes().playerReceivers();
}

// At most `eventRingSize` events are taken per buffer. Untimed (-1) and late events move to the
// buffer's first sample.
void Engine::drainEvents(int64_t start) {
    Event event;
    const int64_t lookahead = hasPlayer_ ? performerSettings_.lookahead : 0;
    for (size_t i = 0; i < eventRingSize && events_.pop(event); ++i) {
        const bool timed = event.sampleTime != -1;
        event.sampleTime = std::max(event.sampleTime, start);
        // Timed notes reach the performer ahead of time so that it can place them, earlier too.
        if (hasPlayer_ && timed && (event.kind == EventKind::noteOn || event.kind == EventKind::noteOff) &&
            event.sampleTime - lookahead >= start) {
            event.sampleTime -= lookahead;
            event.early = EventEarly::moved;
            event.lookahead = uint32_t(lookahead);
        }
        // When the heap is full, the event is lost and counted as dropped.
        if (!heap_.insert(event)) countDropped();
    }
}

void Engine::routeToPerformer(const Event& event, int64_t at) {
    // Stepping the performer first drains its input so that this event fits.
    if (performer_.inputFull()) performer_.step(at, performerSettings_, timeline_);
    performer_.input(event);
}

// Non-note events and generated releases go to the performer and, for notes, also to the
// non-Player receivers. Played and generated notes are routed by the mask of their source key. A
// note-on goes directly to the masked receivers the Player does not feed, while a note-off goes
// directly to every receiver the Player does not feed. The performer gets the notes whose mask
// includes the Player, plus note-offs for notes it still holds. After the heap is drained, the
// performer steps and its due output goes only to the Player's receivers.
void Engine::routeDue(int64_t at) {
    const graph::NoteSection& notes = current_->notes();
    const uint16_t player = performerMask_;
    const uint16_t others = uint16_t(notes.allReceivers() & ~player);
    Event event;
    while (heap_.top() != nullptr && heap_.top()->sampleTime <= at) {
        heap_.pop(event);
        const bool isNote = event.kind == EventKind::noteOn || event.kind == EventKind::noteOff;
        if (!isNote || event.source == EventSource::generatedRelease) {
            routeToPerformer(event, at);
            if (isNote && others != 0) dispatch(event, at, NoteStream::Main, others);
            continue;
        }
        // Notes from any other source are discarded here.
        if (event.source != EventSource::played && event.source != EventSource::generated) continue;
        const bool on = event.kind == EventKind::noteOn;
        const uint16_t mask = notes.routeMask(uint32_t(event.sourceKey));
        const uint16_t direct = on ? uint16_t(mask & others) : others;
        // This is the second half of a split moved note; it goes only to the direct targets.
        if (event.early == EventEarly::direct) {
            if (direct != 0) dispatch(event, at, NoteStream::Main, direct);
            continue;
        }
        if ((mask & player) != 0 || (!on && performer_.holds(event.note & 0x7f))) routeToPerformer(event, at);
        if (direct == 0) continue;
        // A moved note is split: this copy went to the performer early, and a copy marked direct
        // is requeued at the original time for the other targets.
        if (event.early == EventEarly::moved && event.lookahead > 0) {
            // The targets the Player does not feed hear the note at its own time.
            Event own = event;
            own.sampleTime += int64_t(event.lookahead);
            own.early = EventEarly::direct;
            own.lookahead = 0;
            insertEvent(own);
            continue;
        }
        dispatch(event, at, NoteStream::Main, direct);
    }
    performer_.step(at, performerSettings_, timeline_);
    while (performer_.popDue(at, event)) dispatch(event, at, NoteStream::Performer, player);
}

void Engine::insertEvent(const Event& event) {
    if (!heap_.insert(event)) countDropped();
}

// Ticks advance by samples × centiBPM × 960 / (sampleRate × 6000). For example, at 120 BPM (12000
// centiBPM) and 48000 Hz, 24000 samples give 960 ticks, which is one beat.
void Engine::fillTransport(int64_t pieceTime, bool changed) {
    se_host_transport& transport = current_->transport();
    const EngineTimeline& t = timeline_;
    transport.sample_time = double(pieceTime);
    transport.tempo = double(t.centiBPM) / 100.0;
    double tick = double(t.tick);
    if (t.playing && t.sampleRate > 0)
        tick += double(pieceTime - t.sample) * double(t.centiBPM) * 960.0 / (double(t.sampleRate) * 6000.0);
    transport.beat = (tick - double(t.origin)) / 960.0;
    // A bar of fewer than 2 beats counts as 1. `bar_beat` is the beat at which the current bar
    // starts; for example, beat 9.5 in 4/4 gives 8.
    transport.beats_per_bar = t.beatsPerBar < 2 ? 1 : t.beatsPerBar;
    transport.bar_beat = std::floor(transport.beat / transport.beats_per_bar) * transport.beats_per_bar;
    transport.playing = t.playing;
    transport.changed = changed;
}

// Renders the spans between due times and dispatches the due events at each cut. The span end is
// the next due time, never earlier than `p`, so late events dispatch at the current position. With
// `dispatchAtEnd` false, events due exactly at the end are left for the next call.
template <class SpanRenderer>
void Engine::eventLoop(int64_t start, int32_t frames, bool dispatchAtEnd, SpanRenderer&& renderSpan) {
    int32_t p = 0;
    while (true) {
        const Event* next = heap_.top();
        int64_t due = next ? next->sampleTime : std::numeric_limits<int64_t>::max();
        // The performer's next output time cuts spans too, so its notes start on their exact
        // sample.
        if (performerActive_) due = std::min(due, performer_.nextTime());
        const int32_t end = due >= start + frames ? frames : int32_t(std::max<int64_t>(due - start, p));
        if (end > p) {
            renderSpan(p, end);
            p = end;
        }
        if (!dispatchAtEnd && p == frames) return;
        const int64_t at = start + p;
        if (performerActive_) {
            routeDue(at);
        } else {
            Event event;
            while ((next = heap_.top()) != nullptr && next->sampleTime <= at) {
                heap_.pop(event);
                // When no performer is active, a moved note is requeued at its original time.
                if (event.early == EventEarly::moved) {
                    // Moved for a Player that is gone: the note sounds at its own time.
                    event.sampleTime += int64_t(event.lookahead);
                    event.early = EventEarly::none;
                    event.lookahead = 0;
                    insertEvent(event);
                    continue;
                }
                dispatch(event, at, NoteStream::Main, allReceivers);
            }
        }
        if (p >= frames) return;
    }
}

// Clears the scratch buffers and captures for this piece. It renders the voices into scratch, then
// the global section mixes into the output at `offset`. For mono output, the right channel is
// written into `monoRight_`.
void Engine::renderPiece(float* left, float* right, int32_t offset, int32_t frames, int64_t pieceTime) {
    graph::Graph& graph = *current_;
    std::fill_n(scratchLeft_, frames, 0.0f);
    std::fill_n(scratchRight_, frames, 0.0f);
    graph.readings().clearCaptures(frames);
    if (graph.clocked()) fillTransport(pieceTime, false);
    graph.renderVoices(scratchLeft_, scratchRight_, frames, 0, uint64_t(pieceTime));
    graph.renderGlobal(scratchLeft_, scratchRight_, left + offset, right ? right + offset : monoRight_, frames,
                       uint64_t(pieceTime));
    // Captures are taken after the render, so they hold this piece's signals.
    graph.readings().captureScopes(graph.topology(), scopes_, frames);
    graph.readings().captureXy(graph.topology(), plots_, frames, pieceTime);
}

// Spans between events are split further into pieces of at most `graph::maxBlockFrames`.
void Engine::renderSegmented(float* left, float* right, uint32_t frames, int64_t start) {
    eventLoop(start, int32_t(frames), true, [&](int32_t from, int32_t to) {
        for (int32_t d = from; d < to;) {
            const int32_t n = std::min(to - d, graph::maxBlockFrames);
            renderPiece(left, right, d, n, start + d);
            d += n;
        }
    });
}

// For graphs with hosted instruments, the buffer is cut into fixed chunks. Events cut only the
// voice render; the global section, which holds the hosted instruments, renders each chunk whole.
void Engine::renderChunked(float* left, float* right, uint32_t frames, int64_t start) {
    graph::Graph& graph = *current_;
    for (int32_t d = 0; d < int32_t(frames);) {
        const int32_t n = std::min(int32_t(frames) - d, graph::maxBlockFrames);
        const int64_t chunk = start + d;
        chunkStart_ = chunk;
        std::fill_n(scratchLeft_, n, 0.0f);
        std::fill_n(scratchRight_, n, 0.0f);
        graph.readings().clearCaptures(n);
        // The all-notes-off from a stop is queued in the chunk that contains the stop sample, at
        // its offset. A stop that falls before the chunk is clamped to offset 0.
        if (stopFlush_ && stopFlushAt_ < chunk + n) {
            const uint32_t offset = uint32_t(std::max<int64_t>(stopFlushAt_ - chunk, 0));
            if (!graph.global().queueHostEvent(graph::HostEventKind::AllNotesOff, 0, offset, allReceivers, 0))
                countDropped();
            stopFlush_ = false;
        }
        // The transport reports `changed` once for each chunk after a timeline jump.
        fillTransport(chunk, jumps_ != jumpsSeen_);
        jumpsSeen_ = jumps_;
        eventLoop(chunk, n, false, [&](int32_t from, int32_t to) {
            graph.renderVoices(scratchLeft_ + from, scratchRight_ + from, to - from, from, uint64_t(chunk + from));
        });
        graph.renderGlobal(scratchLeft_, scratchRight_, left + d, right ? right + d : monoRight_, n, uint64_t(chunk));
        graph.readings().captureScopes(graph.topology(), scopes_, n);
        graph.readings().captureXy(graph.topology(), plots_, n, chunk);
        d += n;
    }
}

void Engine::render(float* left, float* right, uint32_t frames) {
    // The same pointer for both channels is treated as mono.
    if (right == left) right = nullptr;
    const int64_t start = clock_;
    const int64_t end = start + int64_t(frames);

    // The takeover comes before the snapshot because the snapshot reads the current graph. Events
    // are drained before the timeline advances because both feed the same heap.
    takeOverGraph();
    takePerformerSnapshot();
    drainEvents(start);
    current_->readings().clearPublished();
    advanceTimeline(start, end);
    performerActive_ = hasPlayer_ || !performer_.idle();
    // With the pedal off (or the Player gone) the notes it held end now, not at their next event.
    if (performerActive_ && performerSettings_.pedal <= 0) performer_.pedalUp(start);

    graph::Graph& graph = *current_;
    chunkStart_ = start;
    if (graph.global().hasHosted()) {
        renderChunked(left, right, frames, start);
    } else {
        // A stop recorded for the chunked path would otherwise linger and be applied in some later
        // buffer.
        stopFlush_ = false;
        renderSegmented(left, right, frames, start);
    }

    if (const uint32_t refused = performer_.takeRefusals()) countDropped(refused);
    graph.readings().publishPorts(ports_);
    int32_t sounding = 0;
    // Counts the busy voices of the current graph.
    for (int v = 0; v < graph::voiceCount; ++v) sounding += graph.voices().busy(v);
    activeVoices_.store(sounding, std::memory_order_relaxed);

    // The device gets -1..1; a value that is not a number (a module gone wrong) becomes silence.
    for (float* channel : {left, right}) {
        if (channel == nullptr) continue;
        for (uint32_t i = 0; i < frames; ++i) {
            const float x = channel[i];
            // NaN becomes 0, and infinities are clamped to ±1 like any other out-of-range value.
            channel[i] = std::isnan(x) ? 0.0f : x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
        }
    }
    clock_ = end;
    // Readers on other threads see the clock only through this relaxed store.
    clockPublished_.store(end, std::memory_order_relaxed);
}

} // namespace se
