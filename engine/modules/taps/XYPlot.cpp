/*
 * Copies x, y and z unchanged to their three outputs; the other inputs and the visual output go
 * untouched.
 */
#include "modules/taps/XYPlot.h"

#include <algorithm>

namespace se::graph {

void XYPlot::process(const ProcessBlock& block) {
    if (block.frames <= 0) return;
    std::copy_n(block.inputs[X], block.frames, block.outputs[OutX]);
    std::copy_n(block.inputs[Y], block.frames, block.outputs[OutY]);
    std::copy_n(block.inputs[Z], block.frames, block.outputs[OutZ]);
}

} // namespace se::graph
