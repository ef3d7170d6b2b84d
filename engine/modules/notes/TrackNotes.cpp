/*
 * Makes no notes itself; the engine delivers the track's notes along its output's links.
 */
#include "modules/notes/TrackNotes.h"

namespace se::graph {

void TrackNotes::makeNotes(const NoteContext& context) {
    (void)context;
}

} // namespace se::graph
