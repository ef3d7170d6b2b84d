// The per-lane adapter: a classic per-voice module class run inside the lane runtime, one module per
// lane.
#pragma once

#include "lanes/LaneKernel.h"
#include "modules/Module.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace se::graph {

// The most inputs, and the most outputs, that a kind run through PerLane may have.
inline constexpr int32_t perLaneMaxPorts = 8;

// Holds eight T, one per lane. For each active lane `process` copies the lane's input samples out of
// the interleaved lane buffers, lets that lane's module render them as one voice, and copies its
// outputs back; every other operation is T's own on the lane's module. The kind may have at most 8
// inputs and 8 outputs.
template <class T>
class PerLane : public LaneKernel {
public:
    // Loading thread: eight modules with T's construction defaults and scratch buffers of 512 frames
    // for each port of the kind.
    PerLane(int32_t inputCount, int32_t outputCount)
        : inputCount_(inputCount), outputCount_(outputCount),
          scratch_(scratchFloats(inputCount, outputCount)) {
        point(scratch_.data());
    }
    // The floats of its port buffers.
    static size_t scratchFloats(int32_t inputCount, int32_t outputCount) {
        return size_t(inputCount + outputCount) * maxFrames;
    }
    // The same, its port buffers in `scratch` (scratchFloats floats), which other kernels use
    // between its calls: nothing is kept there from one call to the next (the lanes of a call already
    // take turns in the same buffers).
    PerLane(int32_t inputCount, int32_t outputCount, float* scratch)
        : inputCount_(inputCount), outputCount_(outputCount) {
        point(scratch);
    }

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

    // Audio thread: the active lanes in order, each through its own module.
    void process(const LaneBlock* block) override {
        const int32_t width = block->laneWidth, frames = block->frames;
        for (int l = 0; l < width; ++l) {
            if (!(block->activeLanes & (1u << l))) continue;
            for (int32_t j = 0; j < inputCount_; ++j) {
                const float* from = block->inputs[j];
                float* to = inputBuffers_[j];
                for (int32_t f = 0; f < frames; ++f) to[f] = from[f * width + l];
            }
            const float* row = block->laneTable->values;
            const VoiceValues voice{row[0 * 8 + l], row[1 * 8 + l], row[2 * 8 + l], row[3 * 8 + l],
                                    row[4 * 8 + l], row[5 * 8 + l], row[6 * 8 + l]};
            const ProcessBlock lane{inputBuffers_, outputBuffers_,    block->settings,   frames,
                                    &voice,        block->sampleTime, block->eventPlayed};
            modules_[l].process(lane);
            for (int32_t j = 0; j < outputCount_; ++j) {
                const float* from = outputBuffers_[j];
                float* to = block->outputs[j];
                for (int32_t f = 0; f < frames; ++f) to[f * width + l] = from[f];
            }
        }
    }

private:
    static constexpr size_t maxFrames = 512;

    void point(float* scratch) {
        for (int32_t j = 0; j < inputCount_; ++j) inputBuffers_[j] = scratch + size_t(j) * maxFrames;
        for (int32_t j = 0; j < outputCount_; ++j) outputBuffers_[j] = scratch + size_t(inputCount_ + j) * maxFrames;
    }

    T modules_[8];
    int32_t inputCount_;
    int32_t outputCount_;
    std::vector<float> scratch_;
    float* inputBuffers_[perLaneMaxPorts] = {};
    float* outputBuffers_[perLaneMaxPorts] = {};
};

} // namespace se::graph
