// The head of the effect section: its outputs carry the mix of all voices.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "voices@1". The runtime writes the voice mix into outputs "left" and "right" before the effects
// run and never calls `process`, which does nothing.
class VoicesSource : public Module {
public:
    // Port indices, in registry order.
    enum Output { Left, Right };

    // Audio thread: returns at once.
    void process(const ProcessBlock& block) override;
};

} // namespace se::graph
