// The block of per-frame inputs every visual's scene reads: time, level, onset, the recent notes with
// their key states, the knob values, the beat clock, the next notes of the song and the bound signals.
// 416 bytes of 32-bit floats in a fixed order; the shader interface declares the same members as the
// GLSL struct `Uniforms`, and the compiler uploads them member by member from this value. Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace vl {

// Four floats, 16 bytes, 16-byte aligned: GLSL's vec4.
struct alignas(16) Float4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Float4&) const = default;
};

struct alignas(16) VisualUniforms {
    static constexpr std::size_t slotCount = 8;     // notes, note states, params, signals
    static constexpr std::size_t upcomingCount = 4; // upcoming notes

    float time = 0;   // seconds: the sum of the driver's frame steps
    float level = 0;  // output level 0..1, smoothed
    float onset = 0;  // the velocity of the latest strong note-on, decaying
    float aspect = 0; // drawable width / height
    // Recent notes, oldest first: (note / 127, velocity, age in s, 1), or all 0 for an empty slot.
    std::array<Float4, slotCount> notes{};
    std::array<float, slotCount> params{}; // the visual's knob values, 0 past its knobs
    float tempo = 0;                       // BPM
    float beat = 0;                        // beats, counted continuously; the fraction is the phase
    float beatsPerBar = 0;
    float playing = 0; // 1 while the clip plays and the beat follows it
    // For notes[i]: (1 while held, s since release, part / 8, 1), or all 0 for an empty slot.
    std::array<Float4, slotCount> noteState{};
    // The next notes the song plays: (pitch / 127, velocity, beats until it plays, 1); 0 when stopped.
    std::array<Float4, upcomingCount> upcoming{};
    std::array<float, slotCount> signals{}; // bound signals 0..1

    // Copy the first eight values into params (signals); the slots past the given values become 0.
    void setParams(std::span<const float> values);
    void setSignals(std::span<const float> values);

    // The fixed block a new scene's test frame is drawn with: a busy moment of music at the default
    // test frame's aspect (1206 / 2622), every member non-zero somewhere.
    static VisualUniforms sample();

    bool operator==(const VisualUniforms&) const = default;
};

// The byte layout the GPU side relies on.
static_assert(sizeof(Float4) == 16 && alignof(Float4) == 16);
static_assert(offsetof(VisualUniforms, time) == 0);
static_assert(offsetof(VisualUniforms, level) == 4);
static_assert(offsetof(VisualUniforms, onset) == 8);
static_assert(offsetof(VisualUniforms, aspect) == 12);
static_assert(offsetof(VisualUniforms, notes) == 16, "notes must follow the 4 floats");
static_assert(offsetof(VisualUniforms, params) == 144, "params must follow the notes");
static_assert(offsetof(VisualUniforms, tempo) == 176, "the beat clock must follow params");
static_assert(offsetof(VisualUniforms, beat) == 180);
static_assert(offsetof(VisualUniforms, beatsPerBar) == 184);
static_assert(offsetof(VisualUniforms, playing) == 188);
static_assert(offsetof(VisualUniforms, noteState) == 192, "note states must follow the beat clock");
static_assert(offsetof(VisualUniforms, upcoming) == 320, "upcoming notes must follow the note states");
static_assert(offsetof(VisualUniforms, signals) == 384, "signals must follow the upcoming notes");
static_assert(sizeof(VisualUniforms) == 416, "the uniform block is 416 bytes");
static_assert(alignof(VisualUniforms) == 16);

} // namespace vl
