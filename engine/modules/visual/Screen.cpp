/*
 * Processing does nothing; drawing happens outside the engine.
 */
#include "modules/visual/Screen.h"

namespace se::graph {

void Screen::process(const ProcessBlock& block) {
    (void)block;
}

} // namespace se::graph
