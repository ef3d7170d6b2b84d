// The denormal and non-number rule of the string modules' loops and filter states.
#pragma once

#include <cmath>

namespace se::graph {

// Tiny values (denormal territory) and values that are not finite are both stored as 0, so one bad
// input can neither slow a loop down nor poison it for the rest of the note.
inline float flushed(float v) {
    const float a = std::fabs(v);
    return (a >= 1e-15f && a <= 3.4e38f) ? v : 0.0f;
}

} // namespace se::graph
