// The factory sounds that draw XY plots (ids beginning "factory.xy-"). The factory list of the sound
// library appends them last. Built once, on first use. Any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <vector>

namespace vl {

// The XY plot sounds, in their order; none until the plots are written.
const std::vector<Patch>& xyPlotPatches();

} // namespace vl
