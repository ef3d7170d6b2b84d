// The arithmetic the note modules share: whole-number settings, floor division on ticks, the length
// of a bar, and the hashes behind every random choice. Random choices are pure
// hashes of (node seed, seed setting, tick, pitch or segment), so a take repeats exactly and no
// generator state has to be kept or handed over.
#pragma once

#include "core/NodeHash.h"
#include "core/Timeline.h"

#include <cmath>
#include <cstdint>

namespace se::graph::notemath {

// A setting read as a whole number: rounded to nearest, halves away from zero, then clamped to
// lo..hi. NaN reads as lo.
inline int32_t whole(float x, int32_t lo, int32_t hi) {
    if (std::isnan(x)) return lo;
    const double rounded = std::round(double(x));
    if (rounded <= double(lo)) return lo;
    if (rounded >= double(hi)) return hi;
    return int32_t(rounded);
}

// a / b rounded toward minus infinity, and the remainder that goes with it (0..b-1); b > 0.
inline int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t floorMod(int64_t a, int64_t b) {
    return a - floorDiv(a, b) * b;
}
// a / b rounded toward plus infinity; b > 0.
inline int64_t ceilDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// Ticks in one bar: 960 a beat; 960 when the beat count is not positive.
inline int64_t barTicks(const EngineTimeline& timeline) {
    return timeline.beatsPerBar > 0 ? ticksPerBeat * timeline.beatsPerBar : ticksPerBeat;
}

// One hashing step: the SplitMix64 output of h + golden, XOR v.
inline uint64_t step(uint64_t h, uint64_t v) {
    return mix(h + golden) ^ v;
}

// A double in [0, 1) drawn from h.
inline double unit(uint64_t h) {
    return double(mix(h + golden) >> 11) * 0x1.0p-53;
}

// The hash of an incoming note for a module with this node seed and seed setting.
inline uint64_t noteHash(uint64_t nodeSeed, int32_t seedSetting, int64_t tick, uint8_t pitch) {
    return step(step(step(nodeSeed, uint64_t(seedSetting)), uint64_t(tick)), pitch);
}

} // namespace se::graph::notemath
