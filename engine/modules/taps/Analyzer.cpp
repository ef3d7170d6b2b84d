/*
 * Copies the input block unchanged to the output so the tap can sit inline.
 */
#include "modules/taps/Analyzer.h"

#include <algorithm>

namespace se::graph {

void Analyzer::process(const ProcessBlock& block) {
    if (block.frames <= 0) return;
    std::copy_n(block.inputs[In], block.frames, block.outputs[Out]);
}

} // namespace se::graph
