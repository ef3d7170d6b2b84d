// A compiled patch, ready to sound: its nodes in render order, a module instance per node and
// section, the buffers between them, and the state of 16 voices. Built on the loading thread by
// `compile`; rendered on the audio thread; destroyed on the loading thread.
#pragma once

#include "modules/dsp/Vectorize.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/LanePlan.h"
#include "core/LoadError.h"
#include "core/NoteRecords.h"
#include "core/PatchBuilder.h"
#include "core/Readings.h"
#include "core/Timeline.h"
#include "modules/ModuleInfo.h"
#include "synthengine.h"

namespace se::graph {

inline constexpr int voiceCount = 16;
inline constexpr int32_t maxBlockFrames = 512;
inline constexpr int activityGrid = 128; // voice activity is re-examined on this grid of the sample clock
inline constexpr int panGrid = 16;       // pans are sampled on this grid

// One voice (16 of them), the global section or the note section.
struct SectionRecord {
    VoiceValues voice{};                                // meaningful in voice records only
    std::vector<std::unique_ptr<Module>> modules;       // per node, or null
    std::vector<std::vector<float>> outputStorage;      // per node: outputs x block size
    std::vector<std::vector<float>> inputSums;          // per node: inputs x block size
    std::vector<std::vector<const float*>> inputPointers;
    std::vector<std::vector<float*>> outputPointers;
};

// A link that closes a one-sample loop, as reported to the host.
struct LateLink {
    std::string linkId;
    std::string fromNode;
    std::string toNode;
    int32_t loop = -1;
};

class Graph {
public:
    using Node = PatchBuilder::Node;

    struct Source {
        int32_t node = -1;
        int32_t output = -1;
    };
    struct Input {
        std::vector<Source> sources; // in link order
        float defaultValue = 0;
    };
    struct SettingWire {
        int32_t setting = -1;
        std::vector<Source> sources;
    };
    // One of the first two XY plots: its capture of a piece and what moves its visual settings.
    struct XyPlot {
        std::vector<float> capture; // x, y, z, beam, voice count: 5 channels of block size
        bool beamWired = false;
        float modSums[12] = {};
        float modCount = 0;
        bool modWired[12] = {};
    };

    Graph();
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // ---- Rendering (audio thread) -------------------------------------------------------------
    // Adds the voice mix of `frames` (1..512) frames into left and right; offset is the span's
    // position in the current piece, sampleTime its first sample.
    void renderVoices(float* left, float* right, int32_t frames, int32_t offset, uint64_t sampleTime);
    // The output step of one piece: the voices into voices@1, the effects, and master@1 out.
    void renderGlobal(const float* voiceLeft, const float* voiceRight, float* outLeft, float* outRight, int32_t frames,
                      uint64_t sampleTime);
    // The classic step of one node for one section record.
    void renderNode(SectionRecord& record, int32_t node, int32_t frames, int32_t offset);
    // The settings a node with setting wires gets for this call (block rate).
    const float* wiredSettings(SectionRecord& record, int32_t node, int32_t frames);
    // Pan law: -1 left .. 1 right, sampled on the 16-frame grid.
    void setPan(int voice, float value);
    // The lane runtime's step for voices 8 x group .. 8 x group + 7.
    void renderLaneGroup(int group, float* left, float* right, int32_t frames, int32_t offset);
    void renderEntry(int32_t entry, int group, int32_t frame, int32_t count, int32_t width, uint32_t mask);

    // ---- Voices and handover (audio thread) ---------------------------------------------------
    bool voiceBusy(int voice);
    void noteOn(int voice, int note, float velocity);
    void noteOff(int voice);
    // A second velocity below 0 leaves that value alone.
    void retune(int voice, int note, float velocity2);
    bool laneBusy(int voice);
    void laneStart(int voice, bool fromSilence);
    // Queues a note event for every hosted instrument whose receiver bit is in mask; false when a
    // queue refused it.
    bool queueHostEvent(uint8_t kind, uint8_t note, uint32_t offset, uint16_t mask, float velocity);
    void clearHostEvents();
    // The user data the n-th hosted instrument renders with, or null.
    void* hostInstrumentId(int n) const;
    // The receivers of a note source (0: the track's own notes).
    uint16_t routeMask(uint32_t key) const;
    // Lets every hosted instrument that the incoming graph drops release its notes (64 frames).
    void flushRemovedInstruments(const Graph& incoming, float* scratchLeft, float* scratchRight, int32_t frames);
    // Takes over the running state of the graph this one replaces.
    void takeStateFrom(Graph& outgoing);
    // A live setting change by node id hash and setting index (0x8000 + k: plug-in parameter k).
    bool applyLiveSetting(uint64_t nodeIdHash, uint32_t index, float value);

    // ---- Note section (audio thread) ---------------------------------------------------------
    // One note step over ticks [fromTick, toTick): returns the notes routed to the receivers, in
    // time order, or null when the patch has no note modules.
    NoteBuffer* runNoteModules(const EngineTimeline& timeline, const se_harmony& harmony, int64_t fromTick,
                               int64_t toTick, int64_t gridTick);
    // Clears every note module's running state (the transport started).
    void resetNoteModules();
    // The notes refused by full buffers since the last call.
    uint32_t takeDroppedNotes();

    // ---- Readings (audio thread) --------------------------------------------------------------
    void clearPublished();
    void publishPorts(PublishedPorts& table) const;
    void clearCaptures(int32_t frames);
    void captureScopes(ScopeRing* rings, int32_t frames);
    void captureXy(XyRing* rings, int32_t frames, int64_t sampleTime);

    // ---- Runtime state ----------------------------------------------------------------------
    uint64_t sampleTime = 0;
    uint8_t voiceActive[voiceCount] = {};
    uint8_t refreshActivity = 1;
    uint8_t eventPending = 0;
    uint8_t eventBlock = 0;
    float pan[voiceCount] = {};
    float gainLeft[voiceCount] = {};
    float gainRight[voiceCount] = {};
    uint8_t panDirty[voiceCount];
    std::unique_ptr<LanePlan> lanePlan; // null in the classic runtime
    std::vector<LateLink> lateLinks;

    // ---- What compile fills -----------------------------------------------------------------
    std::vector<Node> nodes; // in render order
    std::vector<uint64_t> identityHashes;
    std::vector<uint64_t> idHashes;
    std::vector<std::vector<int32_t>> publicationSlot; // per node and output: 0..255 or -1
    float published[publishedSlots] = {};
    float publishedSecond[publishedSlots] = {};
    uint8_t hasSecond[publishedSlots] = {};
    std::vector<int32_t> scopeIndex; // per node: 0..3 or -1
    std::vector<std::vector<float>> scopeCaptures;
    std::vector<int32_t> xyIndex;    // per node: 0..1 or -1
    std::vector<XyPlot> xyPlots;
    std::vector<std::vector<Input>> inputs;
    std::vector<std::vector<float>> constantInputs; // per node: inputs x block size, stretch k = default k
    SectionRecord voices[voiceCount];
    std::unique_ptr<SectionRecord> global; // only when some node is global
    std::vector<uint8_t> isGlobal;
    std::vector<uint8_t> isNotes;
    std::vector<int32_t> hostedInstruments; // node indexes, render order
    std::vector<int32_t> hostedEffects;
    std::vector<std::vector<SettingWire>> settingWires;
    std::vector<std::vector<float>> wireScratch;
    uint8_t anyClocked = 0;
    se_host_transport transport{};

    // The note section.
    SectionRecord notes;
    std::vector<int32_t> noteNodes;                      // render order
    std::vector<NoteBuffer> noteBuffers;                 // [0] the voices buffer, [1] the empty buffer
    std::vector<std::vector<NoteBuffer*>> noteOutputs;   // per node and output (null for value outputs)
    std::vector<std::vector<float>> valueOutputs;        // per node and output
    std::vector<std::vector<NoteBuffer*>> noteInputs;    // per node and input
    std::vector<std::vector<NoteBuffer*>> mergeBuffers;  // per node and input, or null
    std::vector<std::vector<float>> noteInputDefaults;
    std::vector<std::vector<float>> noteInputValues;     // per node and input: this step's values
    std::vector<std::vector<uint8_t>> noteInputLinked;
    std::vector<NoteRoute> noteRoutes;
    uint16_t allReceivers = 1;
    uint16_t trackNoteReceivers = 0;
    uint16_t playerReceivers = 0;
    uint8_t hasTrackNotes = 0;

    int32_t voicesNode = -1; // voices@1
    int32_t voiceNode = -1;  // the first voice@1 in render order
    int32_t playerNode = -1; // perform@1 with a note route
    int32_t masterNode = -1;
    int32_t outNode = -1;
    uint8_t outStereo = 0;
    int32_t blockSize = maxBlockFrames;

private:
    // The body of renderLaneGroup, compiled for more than one instruction set. Called only from its own
    // file, where its copies live.
    SE_VECTOR_CLONES void renderLaneGroupVectorized(int group, float* left, float* right, int32_t frames,
                                                    int32_t offset);
    void mixVoice(int voice, float* left, float* right, int32_t frames);
    void recordCaptures(SectionRecord& record, int32_t node, int32_t frames, int32_t offset);
};

// Compiles a filled builder for the classic (runtime 0) or lane runtime (any other value). Returns
// null after writing the first problem into error. Loading thread.
std::unique_ptr<Graph> compile(const PatchBuilder& builder, int32_t blockSize, LoadError& error, uint8_t runtime,
                               double sampleRate);

} // namespace se::graph
