// Turns a phase in cycles into a sine wave.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "osc.sine@1": out = sin(2π × phase) per frame, in double precision. Stateless; any phase is accepted.
class PhaseSine : public Module {
public:
    // Port indices, in registry order.
    enum Input { Phase };
    enum Output { Out };

    // Audio thread.
    void process(const ProcessBlock& block) override;
};

} // namespace se::graph
