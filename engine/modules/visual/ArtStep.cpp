/*
 * Does nothing when processed; the node only carries ports and settings.
 */
#include "modules/visual/ArtStep.h"

namespace se::graph {

void ArtStep::process(const ProcessBlock& block) {
    (void)block;
}

} // namespace se::graph
