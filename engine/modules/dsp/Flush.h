// Denormal protection without the processor's flush-to-zero mode: a value in a recursion or a delay
// line whose magnitude falls below 1e-15 is written as 0, so a dying tail ends in exact zeros.
#pragma once

#include <cmath>

namespace se::dsp {

[[gnu::always_inline]] inline float flushed(float x) { return std::fabs(x) < 1e-15f ? 0.0f : x; }

} // namespace se::dsp
