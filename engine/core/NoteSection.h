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
    // of the builder's note links that leave the section, with the receivers each reaches. With
    // `share`, note buffers whose lives do not overlap are one buffer (see build).
    void build(const Topology& topology, const PatchBuilder& builder, GraphReadings& readings, double sampleRate,
               bool share = true);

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
    float valueOutput(size_t n, size_t o) const { return valueOutputs_[ports_[size_t(noteIndex_[n])].outputs + o]; }

private:
    // Where a note node's ports start in the tables of outputs and inputs.
    struct Ports {
        uint32_t outputs = 0;
        uint32_t inputs = 0;
    };

    void buildRoutes(const Topology& topology, const PatchBuilder& builder);
    NoteBuffer* noteOutput(size_t n, size_t o) const { return noteOutputs_[ports_[size_t(noteIndex_[n])].outputs + o]; }

    const Topology* topology_ = nullptr;
    GraphReadings* readings_ = nullptr;
    std::vector<int32_t> nodes_;                   // the note nodes, render order
    std::vector<int32_t> noteIndex_;               // per node: its place in nodes_, or -1
    std::vector<std::unique_ptr<Module>> modules_; // per note node
    std::vector<Ports> ports_;                     // per note node
    std::vector<NoteBuffer> buffers_;              // [0] the voices buffer, [1] the empty buffer
    // Per output of the note nodes:
    std::vector<NoteBuffer*> noteOutputs_; // its buffer (null for a value output)
    std::vector<float> valueOutputs_;
    // Per input of the note nodes:
    std::vector<NoteBuffer*> noteInputs_;   // the notes it reads
    std::vector<NoteBuffer*> mergeBuffers_; // where several sources are merged, or null
    std::vector<float> inputDefaults_;
    std::vector<float> inputValues_; // this step's values
    std::vector<uint8_t> inputLinked_;
    std::vector<NoteRoute> routes_;
    uint16_t allReceivers_ = 1;
    uint16_t trackNoteReceivers_ = 0;
    uint16_t playerReceivers_ = 0;
    bool hasTrackNotes_ = false;
    int32_t playerNode_ = -1;
};

} // namespace se::graph
