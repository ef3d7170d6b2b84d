// The smoothing of a voice's bend, modulation and velocity: shared by the per-voice source and its
// lane kernel, so that the two runtimes compute the same steps.
#pragma once

#include <cmath>

namespace se::graph {

// One smoothing step toward the target; settles exactly once within 1e-9.
inline void smoothToward(double& value, double target, double coefficient) {
    if (value == target) return;
    value += (target - value) * coefficient;
    if (std::fabs(target - value) < 1e-9) value = target;
}

} // namespace se::graph
