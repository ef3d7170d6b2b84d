// Dispatch of one due event: voice allocation with its stealing order, the Mono and Legato modes,
// the hosted instruments' note events and the played-event reports. Audio thread.
#include <algorithm>

#include "core/Engine.h"

namespace se {

void Engine::report(int64_t at, uint8_t kind, uint8_t note, float velocity, bool generated) {
    se_played_event event{};
    event.sample_time = at;
    event.kind = kind;
    event.note = note;
    event.velocity = kind == 1 ? velocity : 0.0f;
    event.generated = generated ? 1 : 0;
    if (!played_.push(event)) countDropped();
}

bool Engine::postSinkEvent(uint8_t kind, uint8_t note, int64_t at, uint16_t bits, float velocity) {
    const uint32_t offset = uint32_t(std::clamp<int64_t>(at - chunkStart_, 0, graph::maxBlockFrames - 1));
    if (current_->queueHostEvent(kind, note, offset, bits, velocity)) return true;
    countDropped();
    return false;
}

int Engine::allocateVoice(uint8_t note) {
    const uint64_t count = ++allocations_;
    int chosen = -1;
    for (int v = 0; v < graph::voiceCount && chosen < 0; ++v)
        if (voices_[v].held && voices_[v].note == note) chosen = v;
    for (int v = 0; v < graph::voiceCount && chosen < 0; ++v)
        if (!voices_[v].sounding) chosen = v;
    if (chosen < 0) {
        // Steal the oldest released voice, or, when every voice is held, the oldest held one.
        for (bool held : {false, true}) {
            for (int v = 0; v < graph::voiceCount; ++v)
                if (voices_[v].held == held && (chosen < 0 || voices_[v].stamp < voices_[chosen].stamp)) chosen = v;
            if (chosen >= 0) break;
        }
    }
    voices_[chosen] = {note, true, true, count};
    return chosen;
}

int Engine::releaseVoice(uint8_t note) {
    for (int v = 0; v < graph::voiceCount; ++v) {
        if (voices_[v].held && voices_[v].note == note) {
            voices_[v].held = false;
            return v;
        }
    }
    return -1;
}

void Engine::monoNote(bool on, uint8_t note, float velocity, int64_t at, bool generated, int mode) {
    graph::Graph& graph = *current_;
    const bool legato = mode == 2;
    const bool wasTop = !on && monoCount_ > 0 && monoStack_[monoCount_ - 1] == note;
    const auto removeAll = [&](uint8_t n) {
        monoCount_ = int32_t(std::remove(monoStack_, monoStack_ + monoCount_, n) - monoStack_);
    };
    removeAll(note);
    if (on) {
        if (monoCount_ == 16) removeAll(monoStack_[0]);
        monoStack_[monoCount_++] = note;
        lastVelocity_ = velocity;
        if (legato && graph.voices[0].voice.gate > 0.5f) graph.retune(0, note, velocity);
        else graph.noteOn(0, note, velocity);
        report(at, 1, note, velocity, generated);
        return;
    }
    report(at, 2, note, 0, generated);
    if (!wasTop) return;
    if (monoCount_ == 0) {
        graph.noteOff(0);
        return;
    }
    const uint8_t top = monoStack_[monoCount_ - 1];
    if (legato) graph.retune(0, top, -1);
    else graph.noteOn(0, top, lastVelocity_);
}

void Engine::deliverNote(const Event& event, int64_t at, uint16_t mask) {
    graph::Graph& graph = *current_;
    const bool on = event.kind == EventKind::noteOn;
    const uint8_t note = event.note & 0x7f;
    const float velocity = on ? event.value : 0.0f;
    uint16_t bits = 0;
    if (!graph.hostedInstruments.empty() || !graph.hostedEffects.empty()) {
        bits = uint16_t((on ? mask : mask & noteSinks_[note]) & graph.allReceivers & 0xFFFE);
        if (bits != 0) postSinkEvent(on ? 1 : 2, note, at, bits, velocity);
        noteSinks_[note] = on ? uint16_t(noteSinks_[note] | bits) : uint16_t(noteSinks_[note] & ~bits);
    }
    const bool generated = event.source != EventSource::played;
    if (!on && reported_[note] && noteSinks_[note] == 0) {
        reported_[note] = false;
        report(at, 2, note, 0, generated);
    }
    if (mask & 1) {
        if (graph.voiceNode >= 0) {
            const int mode = int(graph.nodes[size_t(graph.voiceNode)].values[0] + 0.5f);
            if (mode != 0) {
                monoNote(on, note, velocity, at, generated, mode);
                return;
            }
        }
        if (!on) {
            const int voice = releaseVoice(note);
            if (voice < 0) return;
            graph.noteOff(voice);
            report(at, 2, note, 0, generated);
            return;
        }
        const int voice = allocateVoice(note);
        graph.noteOn(voice, note, velocity);
        report(at, 1, note, velocity, generated);
        return;
    }
    if (on && bits != 0 && !reported_[note]) {
        reported_[note] = true;
        report(at, 1, note, velocity, generated);
    }
}

void Engine::dispatch(const Event& event, int64_t at, int set, uint16_t mask) {
    graph::Graph& graph = *current_;
    graph.refreshActivity = 1;
    graph.eventPending = 1;
    for (int v = 0; v < graph::voiceCount; ++v)
        if (voices_[v].sounding && !graph.voiceBusy(v)) voices_[v].held = voices_[v].sounding = false;

    switch (event.kind) {
    case EventKind::settingChange:
        graph.applyLiveSetting(event.nodeHash, event.setting, event.value);
        return;
    case EventKind::pitchBend:
        for (auto& record : graph.voices) record.voice.bend = event.value;
        return;
    case EventKind::modulation:
        for (auto& record : graph.voices) record.voice.mod = event.value;
        return;
    case EventKind::allNotesOff:
        if (!graph.hostedInstruments.empty() || !graph.hostedEffects.empty()) postSinkEvent(4, 0, at, allReceivers, 0);
        std::fill(std::begin(noteSinks_), std::end(noteSinks_), uint16_t(0));
        for (uint8_t note = 0; note < 128; ++note) {
            if (!reported_[note]) continue;
            reported_[note] = false;
            report(at, 2, note, 0, false);
        }
        return;
    case EventKind::noteOn:
    case EventKind::noteOff:
        break;
    default:
        return;
    }

    if (mask == allReceivers)
        mask = set == 1 || event.source == EventSource::generatedRelease ? graph.allReceivers
                                                                         : graph.routeMask(uint32_t(event.sourceKey));
    NoteSet& notes = noteSets_[set];
    const uint8_t note = event.note & 0x7f;
    const bool on = event.kind == EventKind::noteOn;
    switch (event.source) {
    case EventSource::played:
        notes.heldByPlayer[note] = on;
        deliverNote(event, at, mask);
        return;
    case EventSource::generated:
        if (on) {
            if (notes.generated[note] < 255) ++notes.generated[note];
            deliverNote(event, at, mask);
            return;
        }
        if (notes.generated[note] == 0) return;
        if (--notes.generated[note] == 0 && !notes.heldByPlayer[note]) deliverNote(event, at, mask);
        return;
    case EventSource::generatedRelease:
        for (uint8_t n = 0; n < 128; ++n) {
            if (notes.generated[n] == 0) continue;
            notes.generated[n] = 0;
            if (notes.heldByPlayer[n]) continue;
            Event off = event;
            off.kind = EventKind::noteOff;
            off.note = n;
            off.value = 0;
            off.source = EventSource::generated;
            deliverNote(off, at, mask);
        }
        return;
    default:
        return;
    }
}

void Engine::remapNoteSinks(const graph::Graph& old, const graph::Graph& incoming) {
    const size_t oldCount = old.hostedInstruments.size(), newCount = incoming.hostedInstruments.size();
    if (oldCount == 0) {
        if (newCount > 0) std::fill(std::begin(noteSinks_), std::end(noteSinks_), uint16_t(0));
        return;
    }
    uint16_t newBit[15] = {};
    bool unchanged = oldCount == newCount;
    for (size_t i = 0; i < std::min<size_t>(oldCount, 15); ++i) {
        void* id = old.hostInstrumentId(int(i));
        for (size_t j = 0; j < newCount; ++j) {
            if (incoming.hostInstrumentId(int(j)) != id) continue;
            newBit[i] = uint16_t(2u << std::min<size_t>(j, 14));
            unchanged = unchanged && j == i;
            break;
        }
        unchanged = unchanged && newBit[i] != 0;
    }
    if (unchanged) return;
    for (uint16_t& mask : noteSinks_) {
        uint16_t rebuilt = 0;
        for (int i = 0; i < 15; ++i)
            if (mask & (2u << i)) rebuilt |= newBit[i];
        mask = rebuilt;
    }
}

} // namespace se
