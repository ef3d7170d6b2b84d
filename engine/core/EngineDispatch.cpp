// Dispatch of one due event: voice allocation with its stealing order, the Mono and Legato modes,
// the hosted instruments' note events and the played-event reports. Audio thread.
#include <algorithm>

#include "core/Engine.h"

namespace se {

// Each played note goes to the one consumer's ring, with a velocity only for a note on. When the
// ring is full, the report is counted as dropped instead of waiting.
void Engine::report(int64_t at, uint8_t kind, uint8_t note, float velocity, bool generated) {
    se_played_event event{};
    event.sample_time = at;
    event.kind = kind;
    event.note = note;
    event.velocity = kind == SE_PLAYED_NOTE_ON ? velocity : 0.0f;
    event.generated = generated ? 1 : 0;
    if (!played_.push(event)) countDropped();
}

// A host event is placed at its offset from chunkStart_, clamped into the block; an event already
// past, such as chunkStart_ - 3, lands at offset 0. A full host queue counts the event as dropped
// and returns false.
bool Engine::postSinkEvent(graph::HostEventKind kind, uint8_t note, int64_t at, uint16_t bits, float velocity) {
    const uint32_t offset = uint32_t(std::clamp<int64_t>(at - chunkStart_, 0, graph::maxBlockFrames - 1));
    if (current_->global().queueHostEvent(kind, note, offset, bits, velocity)) return true;
    countDropped();
    return false;
}

// Picks a voice in this order: one still holding this same note, then any voice not sounding, then
// a stolen one. Each call takes a fresh stamp, so a lower stamp means an earlier allocation.
int Engine::allocateVoice(uint8_t note) {
    const uint64_t stamp = ++lastVoiceStamp_;
    int chosen = -1;
    for (int v = 0; v < graph::voiceCount && chosen < 0; ++v)
        if (voices_[v].held && voices_[v].note == note) chosen = v;
    for (int v = 0; v < graph::voiceCount && chosen < 0; ++v)
        if (!voices_[v].sounding) chosen = v;
    if (chosen < 0) {
        // Steal the oldest released voice, or, when every voice is held, the oldest held one.
        for (bool held : {false, true}) {
            // Released voices are searched first. The break stops the held pass once a released
            // voice has been found.
            for (int v = 0; v < graph::voiceCount; ++v)
                if (voices_[v].held == held && (chosen < 0 || voices_[v].stamp < voices_[chosen].stamp)) chosen = v;
            if (chosen >= 0) break;
        }
    }
    // The chosen voice is overwritten whole: it is held and sounding, with the new stamp.
    voices_[chosen] = {note, true, true, stamp};
    return chosen;
}

// Releases the first held voice playing this note and returns its index. Returns -1 when no voice
// holds the note, for instance after it was stolen. The voice stays sounding until dispatch sees
// its section idle.
int Engine::releaseVoice(uint8_t note) {
    for (int v = 0; v < graph::voiceCount; ++v) {
        if (voices_[v].held && voices_[v].note == note) {
            voices_[v].held = false;
            return v;
        }
    }
    return -1;
}

// Mono and Legato play everything on voice 0, with a stack of up to 16 held notes, newest last. A
// note off of the top note falls back to the newest note still held.
void Engine::monoNote(bool on, uint8_t note, float velocity, int64_t at, bool generated, graph::VoiceMode mode) {
    graph::VoiceSection& voices = current_->voices();
    const bool legato = mode == graph::VoiceMode::Legato;
    // This must be read before the note is removed from the stack below.
    const bool wasTop = !on && monoCount_ > 0 && monoStack_[monoCount_ - 1] == note;
    const auto removeAll = [&](uint8_t n) {
        monoCount_ = int32_t(std::remove(monoStack_, monoStack_ + monoCount_, n) - monoStack_);
    };
    // Removing the note first moves a repeated note on to the top instead of storing it twice.
    removeAll(note);
    if (on) {
        // With 16 notes held, the oldest one is dropped to make room.
        if (monoCount_ == 16) removeAll(monoStack_[0]);
        monoStack_[monoCount_++] = note;
        lastVelocity_ = velocity;
        // In Legato, a new note while the gate is held only retunes voice 0, without a new note
        // on.
        if (legato && voices.gateHeld(0)) voices.retune(0, note, velocity);
        else voices.noteOn(0, note, velocity);
        report(at, SE_PLAYED_NOTE_ON, note, velocity, generated);
        return;
    }
    report(at, SE_PLAYED_NOTE_OFF, note, 0, generated);
    // Releasing a note below the top only takes it off the stack; the sounding pitch stays.
    if (!wasTop) return;
    if (monoCount_ == 0) {
        voices.noteOff(0);
        return;
    }
    const uint8_t top = monoStack_[monoCount_ - 1];
    // Mono replays the fallback note with the last note-on velocity. Holding 60 and then 64, then
    // releasing 64, replays 60 with 64's velocity.
    if (legato) voices.retune(0, top, -1);
    else voices.noteOn(0, top, lastVelocity_);
}

// Mask bit 0 is the built-in voices, and the higher bits are hosted instruments (0xFFFE strips bit
// 0). A note off reaches only the instruments that noteSinks_ records as holding the note, so none
// gets an off for a note it never got.
void Engine::deliverNote(const Event& event, int64_t at, uint16_t mask) {
    graph::Graph& graph = *current_;
    const bool on = event.kind == EventKind::noteOn;
    const uint8_t note = event.note & 0x7f;
    const float velocity = on ? event.value : 0.0f;
    uint16_t bits = 0;
    if (graph.global().hasHosted()) {
        bits = uint16_t((on ? mask : mask & noteSinks_[note]) & graph.notes().allReceivers() & 0xFFFE);
        if (bits != 0)
            postSinkEvent(on ? graph::HostEventKind::NoteOn : graph::HostEventKind::NoteOff, note, at, bits, velocity);
        noteSinks_[note] = on ? uint16_t(noteSinks_[note] | bits) : uint16_t(noteSinks_[note] & ~bits);
    }
    const bool generated = event.source != EventSource::played;
    // A note sent only to hosted instruments is reported once. Its off is reported when the last
    // instrument lets go.
    if (!on && reported_[note] && noteSinks_[note] == 0) {
        reported_[note] = false;
        report(at, SE_PLAYED_NOTE_OFF, note, 0, generated);
    }
    if (mask & 1) {
        const graph::VoiceMode mode = graph.topology().voiceMode();
        if (mode != graph::VoiceMode::Poly) {
            monoNote(on, note, velocity, at, generated, mode);
            return;
        }
        // An off whose voice was stolen or never started is ignored and not reported.
        if (!on) {
            const int voice = releaseVoice(note);
            if (voice < 0) return;
            graph.voices().noteOff(voice);
            report(at, SE_PLAYED_NOTE_OFF, note, 0, generated);
            return;
        }
        const int voice = allocateVoice(note);
        graph.voices().noteOn(voice, note, velocity);
        report(at, SE_PLAYED_NOTE_ON, note, velocity, generated);
        return;
    }
    // A note that reaches hosted instruments but not bit 0 is reported on here, once.
    if (on && bits != 0 && !reported_[note]) {
        reported_[note] = true;
        report(at, SE_PLAYED_NOTE_ON, note, velocity, generated);
    }
}

// Before each event, any voice the graph no longer finds busy is marked free, so allocation treats
// a finished release as silent.
void Engine::dispatch(const Event& event, int64_t at, NoteStream stream, uint16_t mask) {
    graph::Graph& graph = *current_;
    graph.voices().eventDispatched();
    for (int v = 0; v < graph::voiceCount; ++v)
        if (voices_[v].sounding && !graph.voices().busy(v)) voices_[v].held = voices_[v].sounding = false;

    switch (event.kind) {
    case EventKind::settingChange:
        graph.applyLiveSetting(event.nodeHash, event.setting, event.value);
        return;
    case EventKind::pitchBend:
        graph.voices().setBend(event.value);
        return;
    case EventKind::modulation:
        graph.voices().setModulation(event.value);
        return;
    // Sends one AllSoundOff to every receiver, forgets every sink, and reports offs for the notes
    // reported through hosted instruments. The voices of bit 0 are not touched here.
    case EventKind::allNotesOff:
        if (graph.global().hasHosted()) postSinkEvent(graph::HostEventKind::AllSoundOff, 0, at, allReceivers, 0);
        std::fill(std::begin(noteSinks_), std::end(noteSinks_), uint16_t(0));
        for (uint8_t note = 0; note < 128; ++note) {
            if (!reported_[note]) continue;
            reported_[note] = false;
            report(at, SE_PLAYED_NOTE_OFF, note, 0, false);
        }
        return;
    case EventKind::noteOn:
    case EventKind::noteOff:
        break;
    default:
        return;
    }

    // A mask of allReceivers means the event is not yet routed. Performer output and
    // generatedRelease go to all receivers; other events go to their source key's route.
    if (mask == allReceivers)
        mask = stream == NoteStream::Performer || event.source == EventSource::generatedRelease
                   ? graph.notes().allReceivers()
                   : graph.notes().routeMask(uint32_t(event.sourceKey));
    // Each stream keeps its own note set, so performer output and direct events don't release each
    // other's notes.
    NoteSet& notes = noteSets_[size_t(stream)];
    const uint8_t note = event.note & 0x7f;
    const bool on = event.kind == EventKind::noteOn;
    switch (event.source) {
    case EventSource::played:
        notes.heldByPlayer[note] = on;
        deliverNote(event, at, mask);
        return;
    // Generated note ons are counted per note, capped at 255. With two starts of note 60, the
    // first off only brings the count to 1. The second delivers the off, unless the player holds
    // 60.
    case EventSource::generated:
        if (on) {
            if (notes.generated[note] < 255) ++notes.generated[note];
            deliverNote(event, at, mask);
            return;
        }
        if (notes.generated[note] == 0) return;
        if (--notes.generated[note] == 0 && !notes.heldByPlayer[note]) deliverNote(event, at, mask);
        return;
    // Ends every generated note of this stream at once, except the notes the player still holds.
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

// After a graph swap, noteSinks_ bits follow the old graph's instrument order. They are rebuilt so
// each bit follows its instrument, found by id, to its new place; an instrument that is gone loses
// its bit. Only the first 15 old instruments are mapped.
void Engine::remapNoteSinks(const graph::Graph& old, const graph::Graph& incoming) {
    const size_t oldCount = old.global().instrumentCount(), newCount = incoming.global().instrumentCount();
    // With no old instruments, no recorded bit can be valid, so the masks are cleared when the new
    // graph has instruments.
    if (oldCount == 0) {
        if (newCount > 0) std::fill(std::begin(noteSinks_), std::end(noteSinks_), uint16_t(0));
        return;
    }
    uint16_t newBit[15] = {};
    bool unchanged = oldCount == newCount;
    for (size_t i = 0; i < std::min<size_t>(oldCount, 15); ++i) {
        void* id = old.global().instrumentId(int(i));
        for (size_t j = 0; j < newCount; ++j) {
            if (incoming.global().instrumentId(int(j)) != id) continue;
            // New index j takes bit j + 1, so j = 2 gives 8; indexes past 14 share bit 15.
            newBit[i] = uint16_t(2u << std::min<size_t>(j, 14));
            unchanged = unchanged && j == i;
            break;
        }
        unchanged = unchanged && newBit[i] != 0;
    }
    // The same instruments in the same order keep every mask as it is.
    if (unchanged) return;
    for (uint16_t& mask : noteSinks_) {
        uint16_t rebuilt = 0;
        for (int i = 0; i < 15; ++i)
            if (mask & (2u << i)) rebuilt |= newBit[i];
        mask = rebuilt;
    }
}

} // namespace se
