// A slow random wander of a value: a new random target every "bars" bars from the origin, reached
// along a smooth curve, around "centre" by up to "depth", always within 0..1. The value follows the
// sixteenth that holds the window, so it changes once per sixteenth.
#pragma once

#include "modules/notes/NoteModule.h"

#include <cstdint>

namespace se::graph {

// "drift@1".
class Drift : public NoteModule {
public:
    // Port and setting indices, in registry order.
    enum Output { Out };
    enum Setting { Bars, Centre, Depth, Seed };

    // Audio thread: sets "out" for the sixteenth that holds the window.
    void makeNotes(const NoteContext& context) override;
};

} // namespace se::graph
