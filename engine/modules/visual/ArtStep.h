// One step of the shader-art chain (kaleidoscope, turn, repeat, rings, glow, colour, layers).
#pragma once

#include "modules/Module.h"

namespace se::graph {

// The class of the seven "art.*" kinds. The application renders the chain from the patch; in the
// engine the step only gives the graph a node with the kind's ports and settings.
class ArtStep : public Module {
public:
    // Audio thread: returns at once.
    void process(const ProcessBlock& block) override;
};

} // namespace se::graph
