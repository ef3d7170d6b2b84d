// The voice sink: the engine reads a voice's sound from this node's inputs itself.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "out@1". Inputs "in", "pan" and "right" are mixed into the voice sums by the runtime; the module
// does nothing on the audio thread.
class Output : public Module {
public:
    // Port indices, in registry order.
    enum Input { In, Pan, Right };

    // Audio thread: returns at once.
    void process(const ProcessBlock& block) override;
};

} // namespace se::graph
