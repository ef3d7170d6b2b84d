// The per-lane adapter: a classic per-voice module class run inside the lane runtime, one module per
// lane.
#pragma once

#include "lanes/LaneKernel.h"
#include "modules/Module.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace se::graph {

// The most inputs, and the most outputs, that a kind run through PerLane may have.
inline constexpr int32_t perLaneMaxPorts = 8;

// The per-lane loop of a kernel that renders its lanes one voice at a time: for each active lane of
// the block it copies the lane's input samples out of the interleaved lane buffers into buffers on the
// stack, calls `voice(lane, processBlock)` to render them as one voice, in pieces of at most 128 frames
// (a lane block is never longer), and copies the outputs back; every inactive lane of the width gets
// silence. At most `perLaneMaxPorts` inputs and outputs.
template <class Voice>
inline void renderLaneByLane(const LaneBlock* block, int32_t inputCount, int32_t outputCount, Voice&& voice) {
    constexpr int32_t maxFrames = 128;
    const int32_t width = block->laneWidth, frames = block->frames;
    float scratch[2 * perLaneMaxPorts][maxFrames];
    float* inputBuffers[perLaneMaxPorts] = {};
    float* outputBuffers[perLaneMaxPorts] = {};
    for (int32_t j = 0; j < inputCount; ++j) inputBuffers[j] = scratch[j];
    for (int32_t j = 0; j < outputCount; ++j) outputBuffers[j] = scratch[perLaneMaxPorts + j];
    const float* row = block->laneTable->values;
    for (int l = 0; l < width; ++l) {
        if (!(block->activeLanes & (1u << l))) {
            for (int32_t j = 0; j < outputCount; ++j) {
                float* to = block->outputs[j];
                for (int32_t f = 0; f < frames; ++f) to[f * width + l] = 0.0f;
            }
            continue;
        }
        const VoiceValues values{row[0 * 8 + l], row[1 * 8 + l], row[2 * 8 + l], row[3 * 8 + l],
                                 row[4 * 8 + l], row[5 * 8 + l], row[6 * 8 + l]};
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(frames - done, maxFrames);
            for (int32_t j = 0; j < inputCount; ++j) {
                const float* from = block->inputs[j] + size_t(done) * size_t(width);
                float* to = inputBuffers[j];
                for (int32_t f = 0; f < n; ++f) to[f] = from[f * width + l];
            }
            const ProcessBlock lane{inputBuffers, outputBuffers, block->settings,
                                    n,            &values,       block->sampleTime + uint64_t(done),
                                    block->eventPlayed && done == 0};
            voice(l, lane);
            for (int32_t j = 0; j < outputCount; ++j) {
                const float* from = outputBuffers[j];
                float* to = block->outputs[j] + size_t(done) * size_t(width);
                for (int32_t f = 0; f < n; ++f) to[f * width + l] = from[f];
            }
            done += n;
        }
    }
}

// Holds eight T, one per lane, and nothing more: their voices' state. For each active lane `process`
// copies the lane's input samples out of the interleaved lane buffers, lets that lane's module render
// them as one voice, and copies its outputs back; every inactive lane of the width gets silence, so that
// the adapter writes every lane and its outputs may share buffers. The copies live on the stack for the
// call alone (a few kilobytes at most), not in every instance. Every other operation is T's own on the
// lane's module. The kind may have at most 8 inputs and 8 outputs.
template <class T>
class PerLane : public LaneKernel {
public:
    // Every call writes every lane of the width: an inactive lane's outputs are silent.
    static constexpr bool writesEveryLane = true;

    // Loading thread: eight modules with T's construction defaults.
    PerLane(int32_t inputCount, int32_t outputCount) : inputCount_(inputCount), outputCount_(outputCount) {}

    void prepare(double sampleRate) override {
        for (T& module : modules_) module.prepare(sampleRate);
    }
    void start(int lane, bool fromSilence) override { modules_[lane].start(fromSilence ? 1 : 0); }
    bool busy(int lane) override { return modules_[lane].busy(); }
    void swapState(LaneKernel& other) override {
        auto& that = static_cast<PerLane&>(other);
        for (int l = 0; l < 8; ++l) modules_[l].swapState(that.modules_[l]);
    }
    void setClock(const se_host_transport* transport) override {
        for (T& module : modules_)
            if (ClockedModule* clocked = module.asClocked()) clocked->transport = transport;
    }
    bool isClocked() override { return modules_[0].asClocked() != nullptr; }
    void seed(int lane, uint64_t value) override { modules_[lane].seed(value); }

    // Audio thread: the active lanes in order, each through its own module (renderLaneByLane).
    void process(const LaneBlock* block) override {
        renderLaneByLane(block, inputCount_, outputCount_,
                         [this](int lane, const ProcessBlock& voice) { modules_[lane].process(voice); });
    }

private:
    T modules_[8];
    int32_t inputCount_;
    int32_t outputCount_;
};

// Eight voices of a kind rendered one at a time, like PerLane, whose lanes keep their own voice's state
// alone: what every voice takes from the rate lives once in the kernel (`Lane::Shared`, with
// `prepare(double sampleRate)`), and a `Lane` holds one voice without a module's table of functions.
// `Lane` declares its port counts (`inputs`, `outputs`, at most 8 each), `prepare()` (a new kernel's
// restart), `start(bool fromSilence)` and `process(const ProcessBlock&, const Lane::Shared&)`.
template <class Lane>
class SharedRateLanes : public LaneKernel {
public:
    // Every call writes every lane of the width: an inactive lane's outputs are silent.
    static constexpr bool writesEveryLane = true;
    static_assert(Lane::inputs <= perLaneMaxPorts && Lane::outputs <= perLaneMaxPorts);

    // Loading thread (a new kernel): the rate's values; every lane restarts.
    void prepare(double sampleRate) override {
        shared_.prepare(sampleRate);
        for (Lane& lane : lanes_) lane.prepare();
    }
    void start(int lane, bool fromSilence) override { lanes_[lane].start(fromSilence); }
    // Audio thread: exchanges every lane's state, and the rate's values, with the other graph's kernel.
    void swapState(LaneKernel& other) override {
        auto& that = static_cast<SharedRateLanes&>(other);
        std::swap(shared_, that.shared_);
        std::swap(lanes_, that.lanes_);
    }
    // Audio thread: the active lanes in order, each as one voice (renderLaneByLane).
    void process(const LaneBlock* block) override {
        renderLaneByLane(block, Lane::inputs, Lane::outputs,
                         [this](int lane, const ProcessBlock& voice) { lanes_[lane].process(voice, shared_); });
    }

private:
    typename Lane::Shared shared_;
    Lane lanes_[8];
};

} // namespace se::graph
