/*
 * Fills the eight-slot knob and signal arrays from spans of any length. It also builds the fixed
 * sample block that a scene's test frame is drawn with.
 */
#include "app/shader/VisualUniforms.h"

#include <algorithm>

namespace vl {

namespace {

// Copies at most eight values and zeroes the rest, so a short or empty span clears stale values.
// Three values, for example, leave slots 3..7 at 0.
void copyEightSlots(std::array<float, VisualUniforms::slotCount>& slots, std::span<const float> values) {
    const std::size_t n = std::min(values.size(), slots.size());
    std::copy_n(values.begin(), n, slots.begin());
    std::fill(slots.begin() + static_cast<std::ptrdiff_t>(n), slots.end(), 0.0f);
}

} // namespace

void VisualUniforms::setParams(std::span<const float> values) {
    copyEightSlots(params, values);
}

void VisualUniforms::setSignals(std::span<const float> values) {
    copyEightSlots(signals, values);
}

VisualUniforms VisualUniforms::sample() {
    VisualUniforms u;
    u.time = 12.5f;
    u.level = 1;
    u.onset = 1;
    u.aspect = 0.45995423f; // 1206 / 2622
    for (std::size_t i = 0; i < slotCount; ++i) {
        const float fi = static_cast<float>(i);
        // Pitches climb three semitones from 48 and ages by 0.2 s a slot, so slot 7 is (69/127,
        // 0.9, 1.4, 1).
        u.notes[i] = {(48 + 3 * fi) / 127, 0.9f, 0.2f * fi, 1};
        const float part = static_cast<float>(i % 4) * 0.125f;
        // Even slots are held and odd slots were released 0.3 s ago, with parts cycling 0..3 as 0,
        // 0.125, 0.25, 0.375.
        u.noteState[i] = i % 2 == 0 ? Float4{1, 0, part, 1} : Float4{0, 0.3f, part, 1};
    }
    u.tempo = 120;
    u.beat = 24.02f;
    u.beatsPerBar = 4;
    u.playing = 1;
    u.upcoming = {Float4{0.5f, 0.8f, 0.25f, 1}, Float4{0.55f, 0.7f, 0.5f, 1}, Float4{0.6f, 0.9f, 1.0f, 1},
                  Float4{0.4f, 0.6f, 1.5f, 1}};
    u.signals = {0.8f, 0.5f, 0.3f, 1.0f, 0.2f, 0.6f, 0.9f, 0.1f};
    return u;
}

} // namespace vl
