// Keeps each incoming note with a probability, and may vary the velocity of the notes it keeps.
// A value linked into "amount" replaces the knob.
#pragma once

#include "modules/notes/NoteModule.h"

namespace se::graph {

// "chance@1".
class Chance : public NoteModule {
public:
    // Port and setting indices, in registry order.
    enum Input { In, Amount };
    enum Output { Out };
    enum Setting { AmountSetting, Humanise, Seed };

    // Audio thread: the incoming notes that pass, in order. Whether a note passes, and how its
    // velocity moves, follow from the node seed, the seed setting, its tick and its pitch alone.
    void makeNotes(const NoteContext& context) override;
};

} // namespace se::graph
