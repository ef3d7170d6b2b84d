// The factory sounds: built-in, read-only sounds whose ids all begin with "factory.". First the
// eleven starter sounds, small patches of plain modules made in code; then the designed presets of
// the sound designs; then the XY plot sounds. Every list is built once, on first use, and never
// changes. Any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <string_view>
#include <vector>

namespace vl {

// The prefix of every factory sound's id.
inline constexpr std::string_view factoryIDPrefix = "factory.";

// The eleven starters, "factory.acid-starter" first.
const std::vector<Patch>& starterPatches();

// Every factory sound: the starters, then designedPatches(), then xyPlotPatches().
const std::vector<Patch>& factoryPatches();

} // namespace vl
