/*
 * Advances the uniform block one display frame at a time. step eases the level, decays the onset
 * pulses, ages and prunes the note list, applies the frame's events, caps the list at the slot
 * count and rewrites the note slots from it. The list `recent` is the state shared by applyEvent,
 * which grows it or marks notes released, and writeSlots, which mirrors it into the block.
 * setUpcoming writes only the upcoming slots, which step never touches, so they keep their values
 * until it is called again.
 */
#include "app/shader/VisualDriver.h"

#include "app/shader/UpcomingNotes.h"

#include <algorithm>
#include <cmath>

namespace vl {

VisualDriver::VisualDriver() {
    uniforms.aspect = 1;
    uniforms.tempo = 120;
    uniforms.beatsPerBar = 4;
    // Twice the cap is reserved because a frame's events can grow the list past the cap before the
    // trim at the end of step.
    recent.reserve(2 * maxRecent);
}

void VisualDriver::step(std::span<const NoteEvent> events, float dt, float level, float aspect) {
    // `dt >= 0` is false for NaN too: a step of no time.
    const float d = dt >= 0 ? dt : 0.0f;
    uniforms.time += d;
    uniforms.aspect = aspect;

    float target = 0;
    if (level > 0) target = std::min(level, 1.0f); // NaN and negatives give 0
    const float tau = target > uniforms.level ? attack : release;
    // This is one-pole smoothing: each step closes 1 - e^(-dt/tau) of the gap. With dt 0.01 and
    // attack 0.01 it closes about 63% of the gap.
    uniforms.level += (1 - std::exp(-d / tau)) * (target - uniforms.level);

    const float k = std::exp(-d / onsetDecay);
    uniforms.onset *= k;
    for (float& onset : trackOnsets) onset *= k;

    // Ageing and pruning run before the events, so notes begun this frame show age 0 and cannot be
    // pruned in the same step.
    for (Recent& note : recent) {
        note.age += d;
        if (!note.held) note.released += d;
    }
    std::erase_if(recent, [this](const Recent& note) {
        return note.held ? note.age > stuckKeySeconds : note.released > noteLifetime;
    });

    for (const NoteEvent& event : events) applyEvent(event);

    // Over the cap, the oldest released note goes first. Only when every listed note is held does
    // the oldest held one go.
    while (recent.size() > maxRecent) {
        const auto unheld =
            std::find_if(recent.begin(), recent.end(), [](const Recent& n) { return !n.held; });
        recent.erase(unheld != recent.end() ? unheld : recent.begin());
    }
    writeSlots();
}

void VisualDriver::applyEvent(const NoteEvent& event) {
    if (event.on) {
        uniforms.onset = std::max(uniforms.onset, event.velocity);
        if (event.part >= 0 && event.part < static_cast<int>(trackOnsets.size())) {
            float& onset = trackOnsets[static_cast<std::size_t>(event.part)];
            onset = std::max(onset, event.velocity);
        }
        recent.push_back({event.note, event.velocity, 0, event.part, true, 0});
        return;
    }
    // The search runs newest first, so a note-off releases the latest held copy of that note in
    // that part. An unmatched note-off changes nothing.
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        if (it->held && it->note == event.note && it->part == event.part) {
            it->held = false;
            return;
        }
    }
}

void VisualDriver::writeSlots() {
    for (std::size_t i = 0; i < maxRecent; ++i) {
        if (i < recent.size()) {
            const Recent& n = recent[i];
            uniforms.notes[i] = {static_cast<float>(n.note) / 127, n.velocity, n.age, 1};
            uniforms.noteState[i] = {n.held ? 1.0f : 0.0f, n.released, static_cast<float>(n.part) * 0.125f,
                                     1};
        } else {
            uniforms.notes[i] = {};
            uniforms.noteState[i] = {};
        }
    }
}

void VisualDriver::setUpcoming(std::span<const UpcomingNote> notes) {
    for (std::size_t i = 0; i < uniforms.upcoming.size(); ++i) {
        if (i < notes.size()) {
            const UpcomingNote& n = notes[i];
            uniforms.upcoming[i] = {static_cast<float>(n.pitch) / 127, n.velocity,
                                    static_cast<float>(n.beats), 1};
        } else {
            uniforms.upcoming[i] = {};
        }
    }
}

} // namespace vl
