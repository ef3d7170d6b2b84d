// The oscilloscope-music plot: passes x, y and z through; the engine records the points it sees.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "xyplot@1". Inputs 4..15 modulate the settings of the same name when the engine publishes the
// plot; the module itself only copies x, y and z to its outputs and leaves "visual" unwritten.
class XYPlot : public Module {
public:
    // Port indices, in registry order (the inputs after z are the beam and the twelve modulations).
    enum Input { X, Y, Z, Beam };
    enum Output { OutX, OutY, OutZ, Visual };

    // Audio thread.
    void process(const ProcessBlock& block) override;
};

} // namespace se::graph
