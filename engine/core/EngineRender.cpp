// One rendered buffer: the graph handover, the event heap, the timeline, the graph rendered in
// pieces cut at the samples of events, the clamp, the readings and the voice count. Audio thread.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Engine.h"

namespace se {

void Engine::takeOverGraph() {
    if (pending_ == nullptr) graphs_.pop(pending_);
    if (pending_ == nullptr || retired_.full()) return;
    graph::Graph& old = *current_;
    graph::Graph& incoming = *pending_;
    incoming.takeStateFrom(old);
    const bool oldHosted = old.global().hasHosted();
    const bool newHosted = incoming.global().hasHosted();
    if (oldHosted) old.global().flushRemovedInstruments(incoming.global(), flushLeft_, flushRight_, 64);
    if (oldHosted || newHosted) remapNoteSinks(old, incoming);
    retired_.push(current_);
    current_ = pending_;
    pending_ = nullptr;
    // Release: a host that sees the new count may free what only the old graph used.
    taken_.fetch_add(1, std::memory_order_release);
}

void Engine::drainEvents(int64_t start) {
    Event event;
    for (size_t i = 0; i < eventRingSize && events_.pop(event); ++i) {
        event.sampleTime = std::max(event.sampleTime, start);
        if (!heap_.insert(event)) countDropped();
    }
}

void Engine::insertEvent(const Event& event) {
    if (!heap_.insert(event)) countDropped();
}

void Engine::fillTransport(int64_t pieceTime, bool changed) {
    se_host_transport& transport = current_->transport();
    const EngineTimeline& t = timeline_;
    transport.sample_time = double(pieceTime);
    transport.tempo = double(t.centiBPM) / 100.0;
    double tick = double(t.tick);
    if (t.playing && t.sampleRate > 0)
        tick += double(pieceTime - t.sample) * double(t.centiBPM) * 960.0 / (double(t.sampleRate) * 6000.0);
    transport.beat = (tick - double(t.origin)) / 960.0;
    transport.beats_per_bar = t.beatsPerBar < 2 ? 1 : t.beatsPerBar;
    transport.bar_beat = std::floor(transport.beat / transport.beats_per_bar) * transport.beats_per_bar;
    transport.playing = t.playing;
    transport.changed = changed;
}

template <class SpanRenderer>
void Engine::eventLoop(int64_t start, int32_t frames, bool dispatchAtEnd, SpanRenderer&& renderSpan) {
    int32_t p = 0;
    while (true) {
        const Event* next = heap_.top();
        const int64_t due = next ? next->sampleTime : std::numeric_limits<int64_t>::max();
        const int32_t end = due >= start + frames ? frames : int32_t(std::max<int64_t>(due - start, p));
        if (end > p) {
            renderSpan(p, end);
            p = end;
        }
        if (!dispatchAtEnd && p == frames) return;
        const int64_t at = start + p;
        Event event;
        while ((next = heap_.top()) != nullptr && next->sampleTime <= at) {
            heap_.pop(event);
            dispatch(event, at, NoteStream::Main, allReceivers);
        }
        if (p >= frames) return;
    }
}

void Engine::renderPiece(float* left, float* right, int32_t offset, int32_t frames, int64_t pieceTime) {
    graph::Graph& graph = *current_;
    std::fill_n(scratchLeft_, frames, 0.0f);
    std::fill_n(scratchRight_, frames, 0.0f);
    graph.readings().clearCaptures(frames);
    if (graph.clocked()) fillTransport(pieceTime, false);
    graph.renderVoices(scratchLeft_, scratchRight_, frames, 0, uint64_t(pieceTime));
    graph.renderGlobal(scratchLeft_, scratchRight_, left + offset, right ? right + offset : monoRight_, frames,
                       uint64_t(pieceTime));
    graph.readings().captureScopes(graph.topology(), scopes_, frames);
    graph.readings().captureXy(graph.topology(), plots_, frames, pieceTime);
}

void Engine::renderSegmented(float* left, float* right, uint32_t frames, int64_t start) {
    eventLoop(start, int32_t(frames), true, [&](int32_t from, int32_t to) {
        for (int32_t d = from; d < to;) {
            const int32_t n = std::min(to - d, graph::maxBlockFrames);
            renderPiece(left, right, d, n, start + d);
            d += n;
        }
    });
}

void Engine::renderChunked(float* left, float* right, uint32_t frames, int64_t start) {
    graph::Graph& graph = *current_;
    for (int32_t d = 0; d < int32_t(frames);) {
        const int32_t n = std::min(int32_t(frames) - d, graph::maxBlockFrames);
        const int64_t chunk = start + d;
        chunkStart_ = chunk;
        std::fill_n(scratchLeft_, n, 0.0f);
        std::fill_n(scratchRight_, n, 0.0f);
        graph.readings().clearCaptures(n);
        if (stopFlush_ && stopFlushAt_ < chunk + n) {
            const uint32_t offset = uint32_t(std::max<int64_t>(stopFlushAt_ - chunk, 0));
            if (!graph.global().queueHostEvent(graph::HostEventKind::AllNotesOff, 0, offset, allReceivers, 0))
                countDropped();
            stopFlush_ = false;
        }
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
    if (right == left) right = nullptr;
    const int64_t start = clock_;
    const int64_t end = start + int64_t(frames);

    takeOverGraph();
    drainEvents(start);
    current_->readings().clearPublished();
    advanceTimeline(start, end);

    graph::Graph& graph = *current_;
    chunkStart_ = start;
    if (graph.global().hasHosted()) {
        renderChunked(left, right, frames, start);
    } else {
        stopFlush_ = false;
        renderSegmented(left, right, frames, start);
    }

    graph.readings().publishPorts(ports_);
    int32_t sounding = 0;
    for (int v = 0; v < graph::voiceCount; ++v) sounding += graph.voices().busy(v);
    activeVoices_.store(sounding, std::memory_order_relaxed);

    // The device gets -1..1; a value that is not a number (a module gone wrong) becomes silence.
    for (float* channel : {left, right}) {
        if (channel == nullptr) continue;
        for (uint32_t i = 0; i < frames; ++i) {
            const float x = channel[i];
            channel[i] = std::isnan(x) ? 0.0f : x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
        }
    }
    clock_ = end;
    clockPublished_.store(end, std::memory_order_relaxed);
}

} // namespace se
