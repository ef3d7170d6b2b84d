// The note section of a graph: the note modules, which make the notes of a window of ticks from the
// notes arriving at their inputs, the note buffers between them, and the routes by which their notes
// reach the receivers (the voices, bit 0, and hosted instrument k, bit k + 1). Built by the compile;
// run on the audio thread by the engine's tick clock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GraphReadings.h"
#include "core/NoteRecords.h"
#include "core/Timeline.h"
#include "core/Topology.h"
#include "modules/notes/NoteModule.h"

namespace se::graph {

class NoteSection {
public:
    // Loading thread: module instances of the note nodes, their buffers and wiring, and the routes
    // of the builder's note links that leave the section, with the receivers each reaches.
    void build(const Topology& topology, const PatchBuilder& builder, GraphReadings& readings, double sampleRate);

    // ---- Audio thread ---------------------------------------------------------------------------
    // Whether the patch has note modules.
    bool empty() const { return nodes_.empty(); }
    // One note step over ticks [fromTick, toTick): returns the notes routed to the receivers, in
    // time order, each carrying its route's key, or null when the patch has no note modules.
    NoteBuffer* run(const EngineTimeline& timeline, const se_harmony& harmony, int64_t fromTick, int64_t toTick,
                    int64_t gridTick);
    // Clears every note module's running state (the transport started).
    void reset();
    // The notes refused by full buffers since the last call.
    uint32_t takeDroppedNotes();
    // Handover: node `mine` takes the module state of the old section's node `theirs`.
    void swapNodeState(NoteSection& old, size_t mine, size_t theirs);

    // ---- Receivers ------------------------------------------------------------------------------
    // The receivers of a note source: 0 is the track's own notes, else a route's key.
    uint16_t routeMask(uint32_t key) const;
    // Every receiver of the patch: the voices and each hosted instrument.
    uint16_t allReceivers() const { return allReceivers_; }
    // The receivers the track's notes reach (all of them when the patch has no track-notes node).
    uint16_t trackNoteReceivers() const { return trackNoteReceivers_; }
    // The receivers the Player's notes reach, 0 without a Player on a route.
    uint16_t playerReceivers() const { return playerReceivers_; }
    bool hasTrackNotes() const { return hasTrackNotes_; }
    // The Player node with a note route, or -1.
    int32_t playerNode() const { return playerNode_; }
    const std::vector<NoteRoute>& routes() const { return routes_; }

    // ---- Parts (tests) --------------------------------------------------------------------------
    const std::vector<int32_t>& nodes() const { return nodes_; }
    size_t bufferCount() const { return buffers_.size(); }
    // The value of output o of note node n after the last step.
    float valueOutput(size_t n, size_t o) const { return valueOutputs_[n][o]; }

private:
    void buildRoutes(const Topology& topology, const PatchBuilder& builder);

    const Topology* topology_ = nullptr;
    GraphReadings* readings_ = nullptr;
    std::vector<int32_t> nodes_;                          // the note nodes, render order
    std::vector<std::unique_ptr<Module>> modules_;        // per node, or null
    std::vector<NoteBuffer> buffers_;                     // [0] the voices buffer, [1] the empty buffer
    std::vector<std::vector<NoteBuffer*>> noteOutputs_;   // per node and output (null for value outputs)
    std::vector<std::vector<float>> valueOutputs_;        // per node and output
    std::vector<std::vector<NoteBuffer*>> noteInputs_;    // per node and input
    std::vector<std::vector<NoteBuffer*>> mergeBuffers_;  // per node and input, or null
    std::vector<std::vector<float>> inputDefaults_;       // per node and input
    std::vector<std::vector<float>> inputValues_;         // per node and input: this step's values
    std::vector<std::vector<uint8_t>> inputLinked_;       // per node and input
    std::vector<NoteRoute> routes_;
    uint16_t allReceivers_ = 1;
    uint16_t trackNoteReceivers_ = 0;
    uint16_t playerReceivers_ = 0;
    bool hasTrackNotes_ = false;
    int32_t playerNode_ = -1;
};

} // namespace se::graph
