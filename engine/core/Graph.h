// A compiled patch, ready to sound. It is made of parts that own their state:
//
//   Topology       the nodes in render order, their sections, inputs, setting wires and values
//   VoiceSection   the 16 voices: their records, activity, pans and the lane plan; the voice mix
//   GlobalSection  the effects and the master after the voice mix, and the hosted plug-ins
//   NoteSection    the note modules, their buffers and the routes of their notes to the receivers
//   GraphReadings  port levels, scope and XY captures of what the parts render
//
// `compile` validates a builder and fills them on the loading thread; the audio thread renders
// through them and hands their state to the graph that replaces this one; the loading thread
// destroys the graph.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/GlobalSection.h"
#include "core/GraphReadings.h"
#include "core/LoadError.h"
#include "core/MemoryBudget.h"
#include "core/NoteSection.h"
#include "core/PatchBuilder.h"
#include "core/Topology.h"
#include "core/VoiceSection.h"
#include "synthengine.h"

namespace se::graph {

// How the voice section is rendered. The engine chooses once, from SYNTHENGINE_RUNTIME.
enum class Runtime : uint8_t {
    Classic = 0,  // a module instance per voice for every voice node
    Lanes = 1,    // lane kernels, eight voices side by side (the default)
    Compiled = 2, // kept for a runtime that compiles the patch; nothing selects it, and it builds as Lanes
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
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // ---- Parts ----------------------------------------------------------------------------------
    const Topology& topology() const { return topology_; }
    VoiceSection& voices() { return voices_; }
    const VoiceSection& voices() const { return voices_; }
    GlobalSection& global() { return global_; }
    const GlobalSection& global() const { return global_; }
    NoteSection& notes() { return notes_; }
    const NoteSection& notes() const { return notes_; }
    GraphReadings& readings() { return readings_; }
    const GraphReadings& readings() const { return readings_; }

    // The song position that clocked modules and hosted plug-ins read; the engine fills it before
    // each piece when `clocked` or a plug-in needs it.
    se_host_transport& transport() { return transport_; }
    // Whether any module or kernel follows the song clock.
    bool clocked() const { return clocked_; }
    // The links that close one-sample loops (lane runtime only).
    const std::vector<LateLink>& lateLinks() const { return lateLinks_; }
    // The bytes the compile counted against the sound memory budget (MemoryBudget.h).
    uint64_t memoryFigure() const { return memoryFigure_; }
    // Per node: the port buffers first made for it in each section record that runs it (its share of
    // the records' shared buffers, as the memory figure counts it).
    uint32_t recordBuffersMade(size_t n) const { return recordBuffers_[n]; }

    // ---- Rendering (audio thread) ---------------------------------------------------------------
    // Adds the voice mix of `frames` (1..512) frames into left and right; offset is the span's
    // position in the current piece, sampleTime its first sample.
    void renderVoices(float* left, float* right, int32_t frames, int32_t offset, uint64_t sampleTime) {
        voices_.render(left, right, frames, offset, sampleTime);
    }
    // The output step of one piece: the voice mix through the effects to the master's output.
    void renderGlobal(const float* voiceLeft, const float* voiceRight, float* outLeft, float* outRight, int32_t frames,
                      uint64_t sampleTime) {
        global_.render(voiceLeft, voiceRight, outLeft, outRight, frames, sampleTime);
    }

    // ---- Changes (audio thread) -----------------------------------------------------------------
    // A live setting change by node id hash and setting index (pluginParameterBase + k: plug-in
    // parameter k). False for no such node or setting; NaN is accepted and ignored.
    bool applyLiveSetting(uint64_t nodeIdHash, uint32_t index, float value);
    static constexpr uint32_t pluginParameterBase = 0x8000;
    // Takes over the running state of the graph this one replaces: every node's state from the node
    // of the same id and kind, and the voices as they sound.
    void takeStateFrom(Graph& outgoing);

private:
    Graph() = default;
    friend std::unique_ptr<Graph> compile(const PatchBuilder& builder, int32_t blockSize, LoadError& error,
                                          Runtime runtime, double sampleRate, bool shareLaneBuffers,
                                          HeldMemory held);

    Topology topology_;
    GraphReadings readings_;
    VoiceSection voices_;
    GlobalSection global_;
    NoteSection notes_;
    se_host_transport transport_{};
    bool clocked_ = false;
    std::vector<LateLink> lateLinks_;
    uint64_t memoryFigure_ = 0;
    std::vector<uint32_t> recordBuffers_;
};

// Compiles a filled builder for a runtime, with port buffers of blockSize frames. Returns null after
// writing the first problem into error; on success error is cleared. A patch that would hold more
// than soundMemoryBudget (MemoryBudget.h) beside the graph it replaces (`held.replaced`) is refused
// before anything is allocated, naming the node whose share passes it, and so is one during whose
// compile memory runs out (naming none): code SE_LOAD_OUTPUT_STRUCTURE, "the patch needs more sound
// memory than the engine allows". One that fits beside the graph it replaces but not beside all the
// engine holds (`held.waiting` too) is refused as busy, before anything is allocated: SE_LOAD_BUSY,
// "a previous patch is still being loaded"; it fits once the audio thread has taken the waiting
// graphs over. Never throws. Loading thread. The lane runtime's outputs share buffers where their
// lives do not overlap (LaneBuffers.h), and so do the section records' port buffers
// (SectionRecord.cpp); `shareLaneBuffers` false gives every output, and every input that sums or
// copies in, a buffer of its own, which renders the same.
std::unique_ptr<Graph> compile(const PatchBuilder& builder, int32_t blockSize, LoadError& error, Runtime runtime,
                               double sampleRate, bool shareLaneBuffers = true, HeldMemory held = {});

} // namespace se::graph
