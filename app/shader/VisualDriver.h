// The visual driver: fills the uniform block every display frame from the music. The output level
// smoothed (fast attack, slow release), an onset pulse that jumps to a new note's velocity and decays,
// the running time, the last eight notes with their ages and key states, the next notes of the song
// and the bound signals. The visuals renderer owns one and steps it once a frame. Main thread.
#pragma once

#include "app/shader/VisualUniforms.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vl {

struct UpcomingNote;

class VisualDriver {
public:
    // One note the driver is told about, in playing order.
    struct NoteEvent {
        std::uint8_t note = 0; // MIDI note number
        float velocity = 0;    // 0..1
        int part = 0;          // the part engine that played it
        bool on = true;        // note-on, else note-off
        bool operator==(const NoteEvent&) const = default;
    };

    // One listed note.
    struct Recent {
        std::uint8_t note = 0;
        float velocity = 0;
        float age = 0; // seconds since its note-on
        int part = 0;
        bool held = true;   // until its note-off arrives
        float released = 0; // seconds since its note-off; 0 while held
        bool operator==(const Recent&) const = default;
    };

    static constexpr std::size_t maxRecent = VisualUniforms::slotCount;
    static constexpr float stuckKeySeconds = 60; // a held note older than this is dropped

    // Time constants and lifetimes, in seconds.
    float attack = 0.01f;
    float release = 0.3f;
    float onsetDecay = 0.25f;
    float noteLifetime = 3.0f; // how long a released note stays listed

    VisualUniforms uniforms;             // the block being built
    double beat = 0;                     // the beat counter; the renderer advances it
    std::vector<Recent> recent;          // oldest first; at most eight after every step
    std::array<float, 8> trackOnsets{};  // one onset value per part 0..7
    std::array<float, 8> boundSignals{}; // the eased values of the visual's first eight bindings

    // Zero block but for aspect 1, tempo 120 and 4 beats a bar; nothing listed.
    VisualDriver();

    // One frame: `events` in playing order, `dt` the frame step in seconds (a negative or NaN step
    // counts as 0), `level` the output level, `aspect` the drawable's width / height. Never fails.
    void step(std::span<const NoteEvent> events, float dt, float level, float aspect);

    // The next notes of the song, soonest first: the first four fill `uniforms.upcoming`, the other
    // slots become 0.
    void setUpcoming(std::span<const UpcomingNote> notes);

private:
    void applyEvent(const NoteEvent& event);
    void writeSlots();
};

} // namespace vl
