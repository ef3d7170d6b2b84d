/*
 * Outputs one control value per call that eases between random targets at each segment boundary, a
 * segment being the Bars setting in bars from the timeline origin; as a function of the step tick
 * alone, it repeats wherever the song returns.
 */
#include "modules/notes/Drift.h"

#include "modules/notes/NoteMaths.h"

#include <algorithm>

namespace se::graph {

using namespace notemath;

namespace {
constexpr uint64_t targetSalt = 0x44524946;
} // namespace

void Drift::makeNotes(const NoteContext& context) {
    const float* settings = context.settings;
    const NoteClock& clock = *context.clock;
    const EngineTimeline& timeline = *clock.timeline;

    const int64_t length = barTicks(timeline) * whole(settings[Bars], 1, 64);
    const int64_t x = clock.stepTick - timeline.origin;
    const int64_t k = floorDiv(x, length);
    const double t = double(x - k * length) / double(length);

    const double centre = settings[Centre];
    const double depth = settings[Depth];
    const uint64_t base = mix(step(clock.seed, uint64_t(whole(settings[Seed], 0, 999))) + golden);
    const auto target = [&](int64_t j) {
        return centre + depth * (2 * unit(mix((base ^ uint64_t(j)) + golden) ^ targetSalt) - 1);
    };

    // Smoothstep weight: 0 at t 0, 0.5 at t 0.5, 1 at t 1, with zero slope at both ends.
    const double w = t * t * (3 - 2 * t);
    const double from = target(k);
    const double value = from + (target(k + 1) - from) * w;
    context.outputValues[Out] = float(std::clamp(value, 0.0, 1.0));
}

} // namespace se::graph
