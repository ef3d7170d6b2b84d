// The note section step: every note module, in render order, makes the notes of a window of ticks
// from the notes arriving at its inputs; the notes routed to the voices and hosted instruments are
// gathered into one time-ordered buffer. Audio thread.
#include <cmath>

#include "core/Graph.h"
#include "core/NodeHash.h"
#include "modules/notes/NoteModule.h"

namespace se::graph {

NoteBuffer* Graph::runNoteModules(const EngineTimeline& timeline, const se_harmony& harmony, int64_t fromTick,
                                  int64_t toTick, int64_t gridTick) {
    if (noteNodes.empty()) return nullptr;
    for (int32_t node : noteNodes) {
        const size_t j = size_t(node);
        const ModuleInfo& info = *nodes[j].info;
        float* values = noteInputValues[j].data();
        for (size_t k = 0; k < info.inputs.size(); ++k) {
            const auto& sources = inputs[j][k].sources;
            if (info.inputs[k].type == PortType::Value) {
                float sum = sources.empty() ? noteInputDefaults[j][k] : 0.0f;
                for (const Source& source : sources) sum += valueOutputs[size_t(source.node)][size_t(source.output)];
                values[k] = sum;
            } else if (NoteBuffer* merge = mergeBuffers[j][k]) {
                merge->clear();
                for (const Source& source : sources)
                    if (const NoteBuffer* from = noteOutputs[size_t(source.node)][size_t(source.output)])
                        for (uint32_t e = 0; e < from->count; ++e) merge->append(from->records[e]);
                merge->sortBySampleTime();
            }
        }
        for (NoteBuffer* output : noteOutputs[j])
            if (output) output->clear();
        const NoteClock clock{&timeline, &harmony, fromTick, toTick, gridTick, mix(timeline.seed + golden) ^ idHashes[j]};
        const NoteContext context{noteInputs[j].data(),  values,         noteInputLinked[j].data(),
                                  noteOutputs[j].data(), valueOutputs[j].data(), nodes[j].values.data(), &clock};
        static_cast<NoteModule&>(*notes.modules[j]).makeNotes(context);

        for (size_t o = 0; o < info.outputs.size(); ++o) {
            const int32_t slot = publicationSlot[j][o];
            if (slot < 0) continue;
            if (const NoteBuffer* made = noteOutputs[j][o]) {
                published[slot] += float(made->count);
                if (made->count > 0) publishedSecond[slot] = float(made->records[made->count - 1].note);
                else if (!hasSecond[slot]) publishedSecond[slot] = 0;
            } else {
                const float value = valueOutputs[j][o];
                if (std::fabs(value) > published[slot]) published[slot] = std::fabs(value);
                publishedSecond[slot] = value;
            }
            hasSecond[slot] = 1;
        }
    }

    NoteBuffer& gathered = noteBuffers[0];
    gathered.clear();
    for (const NoteRoute& route : noteRoutes) {
        const NoteBuffer* from = noteOutputs[size_t(route.node)][size_t(route.port)];
        if (from == nullptr) continue;
        for (uint32_t e = 0; e < from->count; ++e) {
            NoteRecord record = from->records[e];
            record.sourceKey = route.key;
            gathered.append(record);
        }
    }
    gathered.sortBySampleTime();
    return &gathered;
}

void Graph::resetNoteModules() {
    for (int32_t node : noteNodes) static_cast<NoteModule&>(*notes.modules[size_t(node)]).reset();
}

uint32_t Graph::takeDroppedNotes() {
    uint32_t dropped = 0;
    for (NoteBuffer& buffer : noteBuffers) {
        dropped += buffer.dropped;
        buffer.dropped = 0;
    }
    return dropped;
}

} // namespace se::graph
