// The live levels of a sound's wires: for every link, what the engine publishes at the output that
// feeds it (followed into modules of your own to the member that carries the signal). The wire layer
// glows with the levels; a port's tip and the cards show the readings.
//
// Threads: main thread (it reads the model's sound and the selected part's engine).
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace vl {

class SynthModel;

// The reading of one wire: the engine's two published values, rounded to three decimals.
struct FlowReading {
    float peak = 0; // the first value: the largest absolute sample of the last buffer
    float last = 0; // the second value: the value at the buffer's last frame
    bool operator==(const FlowReading&) const = default;
};

// What one read gives.
struct FlowLevels {
    std::unordered_map<std::string, double> activity;     // link id to its level, at most 1 (0: nothing published)
    std::unordered_map<std::string, FlowReading> readings; // link id to its reading; only when asked for
    bool operator==(const FlowLevels&) const = default;
};

// A live reader of wire levels: the patch shown, and whether readings are wanted too.
struct FlowMeters {
    std::function<FlowLevels(const Patch& patch, bool wantsReadings)> read;
};

// The levels of every link of `patch` as the model's selected part plays: each link's source resolved
// in the model's current sound, then read from the audio host's engine. One engine query a link;
// nothing is kept between calls.
FlowLevels readWireLevels(const SynthModel& model, const Patch& patch, bool wantsReadings);
// The reader over a model, which must outlive it.
FlowMeters modelMeters(const SynthModel& model);

// A published first value as a level: below 1 as it is (negatives too), 1 from 1 up and for NaN.
double wireLevel(float first);
// A published value as a reading shows it: three decimals (halves away from zero), 0 when not finite.
float readingValue(float value);

} // namespace vl
