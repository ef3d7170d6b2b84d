/*
 * Gives the voice-mix source a process that leaves its outputs untouched.
 */
#include "modules/effects/VoicesSource.h"

namespace se::graph {

void VoicesSource::process(const ProcessBlock& block) {
    (void)block;
}

} // namespace se::graph
