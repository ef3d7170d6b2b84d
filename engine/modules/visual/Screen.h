// The visual sink: the application draws the visual chain that ends here, outside the engine.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "screen@1". Does nothing on the audio thread.
class Screen : public Module {
public:
    // Audio thread: returns at once.
    void process(const ProcessBlock& block) override;
};

} // namespace se::graph
