// The factory sounds that draw XY plots ("oscilloscope music"): sine operators at whole-number ratios
// of the note, one of a pair a quarter turn out of phase, trace circles, petals, a lotus, lace and a
// kaleidoscope through an XY Plot, whose picture goes to the Screen; the same signals are what is
// heard, through a delay and a hall. The factory list of the sound library appends them last. Built
// once, on first use; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <vector>

namespace vl {

// "Circle and Knots", "Petals", "Lotus", "Lace", "Kaleidoscope" and "Feedback Gel", in that order.
const std::vector<Patch>& xyPlotPatches();

} // namespace vl
