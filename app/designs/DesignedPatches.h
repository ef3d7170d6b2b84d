// The factory presets of the sound designs, each compiled into a patch (ids "factory." and the
// design's slug), in the designs' order. The factory list of the sound library appends them after
// the starter sounds. Any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <vector>

namespace vl {

// Every factory sound design compiled afresh, in the order of factoryDesigns().
std::vector<Patch> compileFactoryDesigns();
// The same, compiled once on first use and kept.
const std::vector<Patch>& designedPatches();

} // namespace vl
