/*
 * Builds a euclidean pattern from the settings on every call, then emits one note for each playing
 * step whose start tick falls in the clock window. Steps are counted from the timeline origin.
 * Pattern::plays decides each step and Pattern::accent picks the single louder position. The
 * "step" output reports where the current sixteenth sits in the cycle.
 */
#include "modules/notes/Euclid.h"

#include "modules/notes/NoteMaths.h"

#include <algorithm>
#include <limits>

namespace se::graph {

using namespace notemath;

bool Euclid::Pattern::plays(int32_t p) const {
    if (hits >= steps) return true;
    const int64_t turned = floorMod(int64_t(p) - rotate, steps);
    // Position p plays when (p - rotate) × hits mod steps is below hits. For example, with steps
    // 8, hits 3 and rotate 0 the products mod 8 are 0,3,6,1,4,7,2,5, so positions 0, 3 and 6 play.
    return (turned * hits) % steps < hits;
}

int32_t Euclid::Pattern::accent() const {
    if (hits <= 0) return -1;
    if (hits >= steps) return 0;
    for (int32_t p = 0; p < steps; ++p)
        if (plays(p)) return p;
    return -1;
}

void Euclid::makeNotes(const NoteContext& context) {
    const float* settings = context.settings;
    const NoteClock& clock = *context.clock;
    const EngineTimeline& timeline = *clock.timeline;

    const Pattern pattern{whole(settings[Steps], 1, 32), whole(settings[Hits], 0, 32),
                          whole(settings[Rotate], 0, 31)};
    const int64_t stepLength = stepTicks[whole(settings[Rate], 0, 4)];

    // Clamped at 0, so a sixteenth before the origin reports step 0.
    const int64_t position = std::max<int64_t>(0, floorDiv(clock.stepTick - timeline.origin, stepLength));
    context.outputValues[Step] = float(position % pattern.steps);

    if (pattern.hits <= 0) return;
    const int32_t accented = pattern.accent();
    // The gate scales the step length and is held to at least one tick. For example, 1/16 is 240
    // ticks, and gate 0.5 gives 120.
    const int32_t length = whole(float(stepLength) * settings[Gate], 1, std::numeric_limits<int32_t>::max());
    const auto pitch = uint8_t(whole(settings[Note], 0, 127));
    const float velocity = settings[Velocity];
    const float accentedVelocity = velocity + settings[Accent];

    NoteBuffer& out = *context.outputNotes[Notes];
    // k is the index of the first step at or after windowStart, and never a step before the
    // origin. For example, origin 0, windowStart 250 and stepLength 240 give k = 2 and a first t
    // of 480.
    int64_t k = std::max<int64_t>(0, ceilDiv(clock.windowStart - timeline.origin, stepLength));
    for (int64_t t = timeline.origin + k * stepLength; t < clock.windowEnd; t += stepLength, ++k) {
        const auto p = int32_t(k % pattern.steps);
        if (!pattern.plays(p)) continue;
        NoteRecord note;
        note.tick = t;
        note.sampleTime = timeline.sampleAt(t);
        note.length = length;
        note.note = pitch;
        // Only the accented position gets the extra accent velocity. Both values are then held to
        // 0..1.
        note.velocity = std::clamp(p == accented ? accentedVelocity : velocity, 0.0f, 1.0f);
        note.sourceKey = 0;
        out.append(note);
    }
}

} // namespace se::graph
