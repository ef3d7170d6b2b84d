// The voice section of a graph: 16 voices, each a section record, rendered in steps of at most 128
// frames by the classic runtime (every voice node's module, voice by voice) or the lane runtime (lane
// kernels, eight voices side by side), and mixed into two channels through each voice's pan. It
// keeps which voices sound, the voices' note values and pans, and hands all of it to the voice section
// of the graph that replaces it. Built by the compile; rendered on the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GraphReadings.h"
#include "core/LanePlan.h"
#include "core/SectionRecord.h"
#include "core/Topology.h"
#include "modules/dsp/Vectorize.h"

struct se_host_transport;

namespace se::graph {

inline constexpr int activityGrid = 128; // voice activity is re-examined on this grid of the sample clock
inline constexpr int panGrid = 16;       // pans are sampled on this grid

// One voice's pan law: -1 left .. 1 right, constant power, 1 on both sides when centred.
struct VoicePan {
    float position = 0;
    float gainLeft = 0;
    float gainRight = 0;
    bool stale = true; // sampled again at the next step, whatever the grid

    // Takes a pan input's value: NaN counts as centred, the rest is limited to -1..1. A value equal to
    // the position already taken leaves the gains as they are.
    void set(float value) {
        if (stale || !(value == position)) take(value);
    }

private:
    void take(float value);
};

class VoiceSection {
public:
    // Loading thread: the 16 voice records with a module for every voice node the runtime renders
    // classically, and in the lane runtime (given `layout`) the lane plan of `loopGroup` (per node, -1
    // off any loop) with its outputs' buffers as `layout` shares them out. Returns whether any module
    // or kernel follows the song clock. The records' port buffers are those of `recordLayout`
    // (layRecordBuffers of the nodes they run), or shared as it shares them by default.
    bool build(const Topology& topology, GraphReadings& readings, const LaneBufferLayout* layout,
               const std::vector<int32_t>& loopGroup, const se_host_transport* transport, double sampleRate,
               const RecordLayout* recordLayout = nullptr);

    // ---- Rendering (audio thread) ---------------------------------------------------------------
    // Adds the voice mix of `frames` (1..512) frames into left and right; offset is the span's
    // position in the current piece, sampleTime its first sample.
    void render(float* left, float* right, int32_t frames, int32_t offset, uint64_t sampleTime);
    // An event was dispatched: the next step re-examines the voices and tells its modules.
    void eventDispatched() {
        refreshActivity_ = true;
        eventPending_ = true;
    }

    // ---- Voices (audio thread) ------------------------------------------------------------------
    // Whether a voice sounds: its gate is up or a module or kernel of it still sounds.
    bool busy(int voice);
    // Starts a voice on a note; it starts from silence when it was not busy.
    void noteOn(int voice, int note, float velocity);
    void noteOff(int voice);
    // Moves a sounding voice to another note (a legato glide); a second velocity below 0 leaves that
    // value alone.
    void retune(int voice, int note, float velocity2);
    bool gateHeld(int voice) const { return records_[voice].voice().gate > 0.5f; }
    // The bend in semitones and the modulation wheel 0..1, for every voice.
    void setBend(float semitones);
    void setModulation(float amount);
    const VoiceValues& values(int voice) const { return records_[voice].voice(); }

    // Handover from the voice section this one replaces: node `mine` takes the module and kernel
    // state of the old section's node `theirs` (the same node of the patch)...
    void swapNodeState(VoiceSection& old, size_t mine, size_t theirs);
    // ... and the voices carry on: their values, pans and activity, and the memory of late links.
    void takeVoicesFrom(VoiceSection& old);

    // ---- Parts (tests) --------------------------------------------------------------------------
    SectionRecord& record(int voice) { return records_[voice]; }
    const SectionRecord& record(int voice) const { return records_[voice]; }
    // Null in the classic runtime.
    const LanePlan* lanePlan() const { return lanePlan_.get(); }
    const VoicePan& pan(int voice) const { return pans_[voice]; }

private:
    void renderClassic(float* left, float* right, int32_t frames, int32_t offset);
    void mixVoice(int voice, float* left, float* right, int32_t frames);
    bool lanesBusy(int voice);
    // The lane runtime's step for voices 8 x group .. 8 x group + 7.
    void renderLaneGroup(int group, float* left, float* right, int32_t frames, int32_t offset);
    // Its body, compiled for more than one instruction set. Called only from its own file, where its
    // copies live.
    SE_VECTOR_CLONES void renderLaneGroupVectorized(int group, float* left, float* right, int32_t frames,
                                                    int32_t offset);
    void renderEntry(int32_t entry, int group, int32_t frame, int32_t count, int32_t width, uint32_t mask);

    const Topology* topology_ = nullptr;
    GraphReadings* readings_ = nullptr;
    SectionRecord records_[voiceCount];
    std::unique_ptr<LanePlan> lanePlan_; // null in the classic runtime

    // The step being rendered.
    uint64_t sampleTime_ = 0;
    bool eventStep_ = false;       // the step right after an event
    bool eventPending_ = false;    // an event was dispatched since the last step
    bool refreshActivity_ = true;  // re-examine the voices at the next step, whatever the grid
    bool voiceActive_[voiceCount] = {};
    VoicePan pans_[voiceCount];
};

} // namespace se::graph
