// The patch syntax of the module language: lines that place instances of a module text's modules with
// their settings (env = Envelope(attack: 5 ms)), and wire lines between instances, the voice's signals
// and its sound (voice.gate -> env -> amp.gain, osc -> out, dly' -> mix.x).
#pragma once

#include "vlpl/Module.h"
#include "vlpl/ModulePatch.h"
#include "vlpl/Problem.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace se::dsp_level {

// The most wires one patch text may make. A line a, b, c -> x, y wires every end on its left to every
// end on its right, so without a limit a short text could ask for unbounded memory.
inline constexpr size_t maxPatchWires = 100000;

// Reads `text` against `modules` (looked up by name; they must outlive `patch`) into `patch`, which must
// be empty, checks every name, port and setting value, and orders the instances feed-forward. On false
// `problem` holds the first fault and `patch` what was read before it, in declaration order, for the
// caller to discard. Any thread.
bool parsePatch(std::string_view text, const std::vector<Module>& modules, ModulePatch& patch,
                Problem& problem);

} // namespace se::dsp_level
