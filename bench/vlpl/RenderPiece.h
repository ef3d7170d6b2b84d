// What the module language's benchmarks render: eight voices at 48 kHz, in pieces of 256 frames.
#pragma once

#include <cstdint>

namespace vlbench {

inline constexpr double sampleRate = 48000;
inline constexpr std::int32_t piece = 256;
inline constexpr std::int32_t voices = 8;

} // namespace vlbench
