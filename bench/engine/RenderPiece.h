// What the engine's benchmarks render: 48 kHz, in pieces of 256 frames (about 5 ms) as a device asks
// for them.
#pragma once

#include <cstdint>

namespace vlbench {

inline constexpr double sampleRate = 48000;
inline constexpr std::int32_t piece = 256;

} // namespace vlbench
