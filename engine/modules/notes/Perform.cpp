/*
 * Copies every incoming note to the output in order, leaving each one unchanged.
 */
#include "modules/notes/Perform.h"

namespace se::graph {

void Perform::makeNotes(const NoteContext& context) {
    const NoteBuffer& in = *context.inputNotes[In];
    NoteBuffer& out = *context.outputNotes[Out];
    for (uint32_t i = 0; i < in.count; ++i) out.append(in.records[i]);
}

} // namespace se::graph
