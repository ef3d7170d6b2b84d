/*
 * Reads the Phase input frame by frame and writes the sine to Out. For example, phase 0.25 gives 1
 * and phase 0.75 gives -1.
 */
#include "modules/oscillators/PhaseSine.h"

#include <cmath>

namespace se::graph {

void PhaseSine::process(const ProcessBlock& block) {
    constexpr double twoPi = 6.283185307179586;
    const float* phase = block.inputs[Phase];
    float* out = block.outputs[Out];
    for (int32_t i = 0; i < block.frames; ++i)
        out[i] = static_cast<float>(std::sin(twoPi * static_cast<double>(phase[i])));
}

} // namespace se::graph
