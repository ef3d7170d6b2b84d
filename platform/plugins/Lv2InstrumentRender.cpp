// An LV2 plug-in on the audio thread: events into MIDI, the transport into a time:Position, the
// stereo signal into and out of its ports, and the counters. Nothing here locks, allocates or waits.
#include "platform/plugins/Lv2InstrumentParts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vl {

namespace {

// A note on's velocity byte: 0..1 as 1..127, rounded half away from zero; NaN plays at 127.
std::uint8_t velocityByte(float velocity) {
    // A NaN velocity would pass through the clamp below unchanged, so it is caught here and plays
    // at full velocity.
    if (std::isnan(velocity)) return 127;
    const double scaled = std::round(double(velocity) * 127.0);
    // The lower bound keeps a note on from ever carrying velocity 0, which MIDI reads as a note
    // off. For example, 0.5 gives 63.5, which rounds to 64, and 0 gives 0, which becomes 1.
    return static_cast<std::uint8_t>(std::clamp(scaled, 1.0, 127.0));
}

// Writes one three-byte MIDI event at a frame of the sequence being forged. Each forge call
// returns 0 when the buffer has no room left, and the event is then dropped.
void writeMidi(LV2_Atom_Forge& forge, std::uint32_t frame, std::uint8_t status, std::uint8_t data1,
               std::uint8_t data2, LV2_URID midiEvent) {
    const std::uint8_t message[3] = {status, data1, data2};
    if (lv2_atom_forge_frame_time(&forge, frame) == 0) return; // the buffer is full
    if (lv2_atom_forge_atom(&forge, 3, midiEvent) == 0) return;
    lv2_atom_forge_write(&forge, message, 3);
}

void writeEvents(LV2_Atom_Forge& forge, std::span<const se_host_event> events, std::uint32_t base,
                 std::uint32_t frames, LV2_URID midiEvent) {
    for (const se_host_event& event : events) {
        // The frame is relative to this piece: earlier offsets go to 0 and later ones to the last
        // frame. For example, with base 512 and 512 frames, offset 1100 gives 588, which becomes
        // 511. The caller must pass at least one frame, or frames - 1 wraps.
        const std::uint32_t frame = std::min(event.offset >= base ? event.offset - base : 0, frames - 1);
        // Only the low seven bits of the note survive, so 130 is sent as 2. The status bytes 0x90,
        // 0x80 and 0xB0 are note on, note off and control change on channel 1.
        const auto note = static_cast<std::uint8_t>(event.note & 0x7F);
        switch (event.kind) {
        case 1:
            writeMidi(forge, frame, 0x90, note, velocityByte(event.velocity), midiEvent);
            break;
        case 2:
            writeMidi(forge, frame, 0x80, note, 0, midiEvent);
            break;
        case 4: // all sound off: sustain off, all sound off, all notes off
            writeMidi(forge, frame, 0xB0, 64, 0, midiEvent);
            writeMidi(forge, frame, 0xB0, 120, 0, midiEvent);
            writeMidi(forge, frame, 0xB0, 123, 0, midiEvent);
            break;
        default: // all notes off, and any kind this host does not know: sustain off, all notes off
            writeMidi(forge, frame, 0xB0, 64, 0, midiEvent);
            writeMidi(forge, frame, 0xB0, 123, 0, midiEvent);
            break;
        }
    }
}

// The position goes at frame 0, ahead of any notes in the same sequence, so the sequence stays in
// frame order. Without a tempo only the frame and the speed are sent.
void writePosition(LV2_Atom_Forge& forge, const se_host_transport& transport, double rate, const Lv2Urids& u) {
    if (lv2_atom_forge_frame_time(&forge, 0) == 0) return;
    LV2_Atom_Forge_Frame object;
    if (lv2_atom_forge_object(&forge, &object, 0, u.timePosition) == 0) return;
    const bool tempo = transport.tempo > 0;
    // With a tempo the frame follows from the beat. For example, beat 8 at 120 BPM and 48000 Hz
    // gives 8 * 60 / 120 * 48000 = 192000.
    const double frame = tempo ? std::round(transport.beat * 60.0 / transport.tempo * rate) : transport.sample_time;
    lv2_atom_forge_key(&forge, u.timeFrame);
    lv2_atom_forge_long(&forge, static_cast<std::int64_t>(frame));
    lv2_atom_forge_key(&forge, u.timeSpeed);
    lv2_atom_forge_float(&forge, transport.playing != 0 ? 1.0f : 0.0f);
    if (tempo) {
        // At least 1 beat per bar, so the bar division below never divides by zero. For example,
        // bar_beat 8 with 4 beats per bar gives bar 2, and beat 9.5 gives a bar beat of 1.5.
        const std::int32_t beatsPerBar = std::max(transport.beats_per_bar, 1);
        lv2_atom_forge_key(&forge, u.timeBar);
        lv2_atom_forge_long(&forge, static_cast<std::int64_t>(std::floor(transport.bar_beat / beatsPerBar)));
        lv2_atom_forge_key(&forge, u.timeBarBeat);
        lv2_atom_forge_float(&forge, static_cast<float>(transport.beat - transport.bar_beat));
        lv2_atom_forge_key(&forge, u.timeBeat);
        lv2_atom_forge_double(&forge, transport.beat);
        lv2_atom_forge_key(&forge, u.timeBeatUnit);
        // The beat unit is always sent as a quarter note.
        lv2_atom_forge_int(&forge, 4);
        lv2_atom_forge_key(&forge, u.timeBeatsPerBar);
        lv2_atom_forge_float(&forge, static_cast<float>(beatsPerBar));
        lv2_atom_forge_key(&forge, u.timeBeatsPerMinute);
        lv2_atom_forge_float(&forge, static_cast<float>(transport.tempo));
    }
    lv2_atom_forge_pop(&forge, &object);
}

// Sets the atom size to just the sequence header, which the plug-in reads as a sequence holding no
// events.
void emptySequence(void* buffer, LV2_URID sequence) {
    auto* const atom = static_cast<LV2_Atom_Sequence*>(buffer);
    atom->atom.size = sizeof(LV2_Atom_Sequence_Body);
    atom->atom.type = sequence;
    atom->body.unit = 0;
    atom->body.pad = 0;
}

// Whether no sample is NaN or infinite (an exponent field of all ones). Integer operations without
// branches, which the compiler vectorises.
bool allFinite(const float* samples, std::uint32_t count) {
    // An IEEE float has an all-ones exponent only for infinity or NaN. 1.0f is 0x3F800000, whose
    // exponent does not match, while infinity is 0x7F800000, which does.
    constexpr std::uint32_t exponent = 0x7F800000u;
    std::uint32_t bad = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        bad |= (bits & exponent) == exponent ? 1u : 0u;
    }
    return bad == 0;
}

std::int64_t since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

void add(std::atomic<std::int64_t>& counter, std::int64_t amount) {
    // One writer, the audio thread: a plain load and store instead of a locked add.
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

} // namespace

void Lv2Instrument::render(std::span<const se_host_event> events, const se_host_transport& transport, float* left,
                           float* right, std::uint32_t frames) noexcept {
    // Without both buffers nothing is rendered, and the counters are left as they were.
    if (left == nullptr || right == nullptr) return;
    // Marks this thread so that plug-in log lines written during the render are dropped.
    renderingOnThisThread = true;
    // The engine renders at most maximumFrames a call; longer calls go in pieces.
    std::size_t next = 0;
    // For example, 1200 frames go as pieces of 512, 512 and 176. The events must be sorted by
    // offset, because the scan only moves forward. Events at or beyond `frames` fall into no
    // piece.
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t piece = std::min(frames - done, maximumFrames);
        const std::size_t first = next;
        while (next < events.size() && events[next].offset < done + piece) ++next;
        renderPiece(events.subspan(first, next - first), done, transport, left + done, right + done, piece);
        done += piece;
    }
    renderingOnThisThread = false;
}

void Lv2Instrument::renderPiece(std::span<const se_host_event> events, std::uint32_t base,
                                const se_host_transport& transport, float* left, float* right,
                                std::uint32_t frames) noexcept {
    const auto start = std::chrono::steady_clock::now();
    int expected = 0;
    // Takes the gate from free to rendering. It fails while a state or rate change holds the gate
    // at 2. A skipped piece leaves an effect's input in place as its output, and it is not
    // counted.
    if (!gate_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        // A state or rate change holds the plug-in: skip it rather than wait.
        if (!isEffect()) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
        }
        return;
    }
    const bool finite = runPlugin(events, base, transport, left, right, frames);
    // The gate is released before the counters are updated, so a waiting change is held up only
    // for the plug-in's run itself.
    gate_.store(0, std::memory_order_release);

    RenderState& r = *renderState_;
    if (finite) {
        r.failuresInARow.store(0, std::memory_order_relaxed);
    } else {
        add(r.failures, 1);
        add(r.failuresInARow, 1);
    }
    add(r.calls, 1);
    add(r.frames, frames);
    add(r.notes, std::int64_t(events.size()));
    const std::int64_t spent = since(start);
    add(r.nanoseconds, spent);
    // Not an atomic maximum: it is correct only because the audio thread is the sole writer.
    if (spent > r.longestNanoseconds.load(std::memory_order_relaxed))
        r.longestNanoseconds.store(spent, std::memory_order_relaxed);
}

bool Lv2Instrument::runPlugin(std::span<const se_host_event> events, std::uint32_t base,
                              const se_host_transport& transport, float* left, float* right,
                              std::uint32_t frames) noexcept {
    Instance& in = *instance_;
    Ports& p = *ports_;
    RenderState& r = *renderState_;
    const Lv2Urids& u = Lv2Urids::shared();

    // Each run copies the wanted values once, so the plug-in reads a steady value for the whole
    // run even while setParameters stores new ones.
    for (const std::uint32_t index : p.controlIns) p.controls[index] = p.wanted[index].load(std::memory_order_relaxed);

    // Events and transport.
    for (const std::uint32_t index : p.atomIns) emptySequence(p.ports[index].buffer, u.atomSequence);
    const bool playing = transport.playing != 0;
    // positionPending starts true, so the first run always sends the transport. After that it is
    // sent only on a move, a start or stop, or a new tempo or metre.
    const bool positionDue = r.positionPending || transport.changed != 0 || playing != r.lastPlaying ||
                             transport.tempo != r.lastTempo || transport.beats_per_bar != r.lastBeatsPerBar;
    // Forges one sequence into an atom port, with the position first and then the notes.
    const auto forgeInto = [&](int index, bool position, bool notes) {
        Ports::Port& port = p.ports[std::size_t(index)];
        LV2_Atom_Forge& forge = in.forge;
        lv2_atom_forge_set_buffer(&forge, static_cast<std::uint8_t*>(port.buffer), port.bytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (position) writePosition(forge, transport, in.rate, u);
        if (notes) writeEvents(forge, events, base, frames, u.midiEvent);
        lv2_atom_forge_pop(&forge, &sequence);
    };
    const bool positionHere = positionDue && p.positionIn >= 0;
    // When one port takes both the transport and the notes, it gets a single sequence, forged on
    // the next line. Otherwise the position port gets its own sequence here.
    if (positionHere && p.positionIn != p.midiIn) forgeInto(p.positionIn, true, false);
    // The MIDI port is forged even when there are no events, which writes an empty sequence.
    if (p.midiIn >= 0) forgeInto(p.midiIn, positionHere && p.positionIn == p.midiIn, !events.empty());
    // The last transport is recorded even when there is no position port, so it is not marked due
    // again on every run.
    if (positionDue) {
        r.positionPending = false;
        r.lastPlaying = playing;
        r.lastTempo = transport.tempo;
        r.lastBeatsPerBar = transport.beats_per_bar;
    }

    // Audio in: an effect's signal, silence everywhere else.
    const auto buffer = [&](std::uint32_t index) { return static_cast<float*>(p.ports[index].buffer); };
    const bool effect = isEffect();
    // A single input gets the average of both sides. For example, L 0.2 and R 0.6 give 0.4.
    if (effect && p.audioIns.size() == 1) {
        float* const mono = buffer(p.audioIns[0]);
        for (std::uint32_t i = 0; i < frames; ++i) mono[i] = 0.5f * (left[i] + right[i]);
    } else {
        for (std::size_t k = 0; k < p.audioIns.size(); ++k) {
            float* const to = buffer(p.audioIns[k]);
            // Only an effect's first two inputs carry its signal. Any further input, and every
            // input of an instrument, gets silence.
            if (effect && k < 2)
                std::memcpy(to, k == 0 ? left : right, frames * sizeof(float));
            else
                std::fill_n(to, frames, 0.0f);
        }
    }
    // Audio inputs left out of the stereo mapping still get silence on every run.
    for (const std::uint32_t index : p.silentIns) std::fill_n(buffer(index), frames, 0.0f);
    for (const std::uint32_t index : p.atomOuts) {
        auto* const atom = static_cast<LV2_Atom*>(p.ports[index].buffer);
        // The size of an output atom tells the plug-in how much room it has, so it is reset to the
        // full capacity before each run.
        atom->size = p.ports[index].bytes - std::uint32_t(sizeof(LV2_Atom));
        atom->type = u.atomChunk;
    }

    lilv_instance_run(in.lilv, frames);
    // The worker's responses are handed to the plug-in here, after its run, on the audio thread.
    in.worker->deliverResponses();

    // Audio out: the first two outputs, or the one on both sides; unusable unless all finite.
    const float* const outLeft = buffer(p.audioOuts[0]);
    const float* const outRight = p.audioOuts.size() > 1 ? buffer(p.audioOuts[1]) : outLeft;
    // The right side is checked only when it is a separate buffer.
    const bool finite = allFinite(outLeft, frames) && (outRight == outLeft || allFinite(outRight, frames));
    if (finite) {
        std::memcpy(left, outLeft, frames * sizeof(float));
        std::memcpy(right, outRight, frames * sizeof(float));
    } else if (!effect) { // an effect's buffers still hold its input, which passes
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
    // Publishes the control outputs the plug-in wrote, so that controlValue can read them from
    // other threads.
    for (const std::uint32_t index : p.controlOuts) p.wanted[index].store(p.controls[index], std::memory_order_relaxed);
    return finite;
}

// Addresses beyond the ports, or ones that name no control input, are ignored. Values are stored
// as given and take effect at the next run.
void Lv2Instrument::setParameters(std::span<const se_host_param_change> changes, std::uint32_t) noexcept {
    // Control ports take a value per block: nothing ramps.
    for (const se_host_param_change& change : changes)
        if (change.address < ports_->ports.size() && ports_->ports[change.address].kind == Ports::Kind::controlIn)
            ports_->wanted[change.address].store(change.value, std::memory_order_relaxed);
    // Every change passed in is counted, including the ignored ones.
    add(renderState_->settingMoves, std::int64_t(changes.size()));
}

} // namespace vl
