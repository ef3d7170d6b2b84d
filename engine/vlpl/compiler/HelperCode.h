// The module's two helper functions, whole bodies (local declarations, code, end), written apart from
// any plan so that a test can put them in a module of its own.
#pragma once

#include "vlpl/compiler/WasmBytes.h"

#include <cstdint>

namespace se::dsp_level {

// readDelay(address of the line's sample 0, write position, size - 1, delay in samples as f64, longest
// delay as f64, lane) -> f32: the line's value `delay` samples back for the lane, exactly as
// readDelayLine (DelayLine.h) reads it: one sample back for a delay that is NaN, infinite or below 1,
// linear below 2, the Catmull-Rom curve from there, at most `longest` back. Sample p of lane l is the
// f32 at address + 32p + 4l, and the newest sample is one behind the write position.
void readDelayBody(Bytes& body);

// sineHalf(v128 of two f64) -> v128: the sine of both lanes, bit for bit what fdlibm's sin gives, with
// the argument reduction of its small multiples of pi/2 done for both lanes at once. A lane beyond 9pi/4
// (infinities and NaN included), or near a multiple of pi/2 where that reduction cancels, calls the
// imported function `sinFunction` instead.
void sineHalfBody(Bytes& body, uint32_t sinFunction);

} // namespace se::dsp_level
