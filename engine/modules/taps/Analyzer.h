// The scope tap: passes its input through so that it can sit inline in a chain.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "analyzer@1". The engine records what reaches it for the scope readers; the module copies in to out.
class Analyzer : public Module {
public:
    // Port indices, in registry order.
    enum Input { In };
    enum Output { Out };

    // Audio thread.
    void process(const ProcessBlock& block) override;
};

} // namespace se::graph
