// The factory presets of the sound designs, each compiled into a patch (ids "factory." and the
// design's slug), in the designs' order. The factory list of the sound library appends them after
// the starter sounds. Built once, on first use. Any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <vector>

namespace vl {

// Every factory sound design as a patch; none until the designs are written.
const std::vector<Patch>& designedPatches();

} // namespace vl
