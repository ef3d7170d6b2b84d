// The global section of a graph: the nodes that run once per patch after the voices are mixed (the
// voice mix, the effects, hosted plug-ins and the master), in one section record, and the output
// step that renders them. It also holds the hosted plug-in instruments' note queues. Built by the
// compile; rendered on the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GraphReadings.h"
#include "core/SectionRecord.h"
#include "core/Topology.h"
#include "synthengine.h"

namespace se::graph {

class HostedInstrumentModule;

// What a hosted instrument is told (se_host_event.kind).
enum class HostEventKind : uint8_t {
    NoteOn = SE_HOST_NOTE_ON,
    NoteOff = SE_HOST_NOTE_OFF,
    AllNotesOff = SE_HOST_ALL_NOTES_OFF,
    AllSoundOff = SE_HOST_ALL_SOUND_OFF,
};

class GlobalSection {
public:
    // Loading thread: the global record, when some node is global, with every global node's module
    // prepared and seeded, and the hosted modules bound to what the host gave the builder. Returns
    // whether a module follows the song clock (`transport`). The record's port buffers are those of
    // `recordLayout` (layRecordBuffers of the global nodes), or shared as it shares them by default.
    bool build(const Topology& topology, GraphReadings& readings, se_host_transport* transport, double sampleRate,
               const RecordLayout* recordLayout = nullptr);

    // ---- Rendering (audio thread) ---------------------------------------------------------------
    // The output step of one piece: the voice mix into voices@1, the effects, and master@1 out. A
    // patch without a master sends the voice mix out as it is (and drops the plug-ins' events).
    void render(const float* voiceLeft, const float* voiceRight, float* outLeft, float* outRight, int32_t frames,
                uint64_t sampleTime);

    // ---- Hosted plug-ins (audio thread) ---------------------------------------------------------
    // Whether the patch has a hosted instrument or effect.
    bool hasHosted() const { return !hostedInstruments_.empty() || !hostedEffects_.empty(); }
    size_t instrumentCount() const { return hostedInstruments_.size(); }
    size_t effectCount() const { return hostedEffects_.size(); }
    // Queues an event for every hosted instrument whose receiver bit (k + 1 for instrument k, the
    // last bit shared from the 15th on) is in mask; false when a queue refused it.
    bool queueHostEvent(HostEventKind kind, uint8_t note, uint32_t offset, uint16_t mask, float velocity);
    void clearHostEvents();
    // The user data the n-th hosted instrument renders with, or null: it names the plug-in.
    void* instrumentId(int n) const;
    // Lets every hosted instrument that `incoming` drops release its notes (one render of `frames`
    // frames into the scratch buffers).
    void flushRemovedInstruments(const GlobalSection& incoming, float* scratchLeft, float* scratchRight,
                                 int32_t frames);
    // A live change of plug-in parameter `slot` of hosted node n: NaN is ignored. False when the
    // node is not a hosted module.
    bool setPluginParameter(size_t n, uint32_t slot, float value);

    // Handover: node `mine` takes the module state of the old section's node `theirs`.
    void swapNodeState(GlobalSection& old, size_t mine, size_t theirs);

    // The global record, or null when no node is global.
    SectionRecord* record() const { return record_.get(); }

private:
    HostedInstrumentModule& hosted(int32_t node) const;
    void bindHosted(const Topology& topology, size_t n, se_host_transport* transport);

    const Topology* topology_ = nullptr;
    GraphReadings* readings_ = nullptr;
    std::unique_ptr<SectionRecord> record_;
    std::vector<int32_t> hostedInstruments_; // node indexes, render order
    std::vector<int32_t> hostedEffects_;
};

} // namespace se::graph
