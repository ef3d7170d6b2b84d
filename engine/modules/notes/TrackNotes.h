// Where the track's played notes (keys, MIDI, clips) enter a patch. The engine delivers them to
// whatever the "notes" output is linked to; the node itself only marks that routing.
#pragma once

#include "modules/notes/NoteModule.h"

namespace se::graph {

// "notes.in@1".
class TrackNotes : public NoteModule {
public:
    // Port indices, in registry order.
    enum Output { Notes };

    // Audio thread: makes nothing.
    void makeNotes(const NoteContext& context) override;
};

} // namespace se::graph
