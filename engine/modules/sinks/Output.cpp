/*
 * Leaves process empty; the runtime reads this sink's inputs directly.
 */
#include "modules/sinks/Output.h"

namespace se::graph {

void Output::process(const ProcessBlock& block) {
    (void)block;
}

} // namespace se::graph
