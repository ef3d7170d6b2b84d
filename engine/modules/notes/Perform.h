// The Player's node: it passes its notes on unchanged. Its settings (feel, dynamics, voicing, pedal,
// rubato, phrase, seed) are for the engine's performer, which is to play the notes that reach a
// voice through the Player as a pianist would; the performer is not built yet, so today the settings
// change nothing and the notes sound as they arrive.
#pragma once

#include "modules/notes/NoteModule.h"

namespace se::graph {

// "perform@1".
class Perform : public NoteModule {
public:
    // Port indices, in registry order.
    enum Input { In };
    enum Output { Out };
    // Setting indices, in registry order; for the performer, not read by this class.
    enum Setting { Feel, Dynamics, Voicing, Pedal, Rubato, Phrase, Seed };

    // Audio thread: appends every incoming note to the output unchanged and in order.
    void makeNotes(const NoteContext& context) override;
};

} // namespace se::graph
