// The Player's node: it passes its notes on unchanged. Its settings (feel, dynamics, voicing, pedal,
// rubato, phrase, seed) are read by the engine's performer (core/Performer.h), which plays the notes
// that reach their targets through the Player as a pianist would.
#pragma once

#include "modules/notes/NoteModule.h"

namespace se::graph {

// "perform@1".
class Perform : public NoteModule {
public:
    // Port indices, in registry order.
    enum Input { In };
    enum Output { Out };
    // Setting indices, in registry order; read by the performer, not by this class.
    enum Setting { Feel, Dynamics, Voicing, Pedal, Rubato, Phrase, Seed };

    // Audio thread: appends every incoming note to the output unchanged and in order.
    void makeNotes(const NoteContext& context) override;
};

} // namespace se::graph
