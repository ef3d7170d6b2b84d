/*
 * Runs one voice's grain cloud: start may clear it and marks a reseed, process seeds from the
 * block's note, renders one output with the gate permitting the freeze, and tracks levels and gate
 * frames so busy can let the voice linger.
 */
#include "modules/granular/GranularModule.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {
namespace {

constexpr uint32_t golden = 2654435769u; // the 32-bit golden-ratio constant

// Peak absolute value of the block; 0 when frames is 0.
float largest(const float* samples, int32_t frames) {
    float most = 0;
    for (int32_t j = 0; j < frames; ++j) most = std::max(most, std::fabs(samples[j]));
    return most;
}

} // namespace

uint64_t GranularModule::bytesFor(double sampleRate) {
    return sizeof(GranularModule) + dsp::GrainCloud::bytesFor(sampleRate);
}

void GranularModule::prepare(double sampleRate) {
    cloud_.prepare(sampleRate);
    holdTime_ = 2.5 * sampleRate;
}

void GranularModule::start(int32_t flags) {
    // A nonzero flag means a note from silence; every note still recounts the history, so a freeze
    // waits for fresh recording.
    if (flags != 0) cloud_.restart();
    cloud_.recountHistory();
    seedPending_ = true;
}

bool GranularModule::busy() {
    if (gate_) return false;
    // At 48 kHz holdTime_ is 120000 frames; with 512-frame blocks closedFrames_ reaches 120320
    // after 235 blocks, ending the linger even while output still sounds.
    return closedFrames_ < holdTime_ && (quietFrames_ < holdTime_ || audible_);
}

void GranularModule::process(const ProcessBlock& block) {
    if (seedPending_) {
        const auto note = static_cast<uint32_t>(static_cast<int32_t>(block.section->note));
        const uint32_t state = (note * 2654435761u) ^ golden;
        // The cloud's random state must never be 0, so a zero result falls back to golden.
        cloud_.setRandomState(state != 0 ? state : golden);
        seedPending_ = false;
    }
    gate_ = block.section->gate > 0.5f;
    static_assert(Grain == 0 && Shimmer == 6, "the settings the grain cloud reads come first");
    const float* s = block.settings;
    // Spread 0 because only one output is rendered.
    const auto parameters = dsp::GrainCloud::fromSettings(s, 0, s[Window], s[Freeze], s[Mix]);

    const int32_t frames = std::min(block.frames, dsp::GrainCloud::maxFrames);
    if (frames <= 0) return;
    const float* in = block.inputs[In];
    float* out = block.outputs[Out];
    cloud_.render(in, out, nullptr, frames, parameters, gate_);

    audible_ = largest(out, frames) > 1e-5f;
    // A frozen cloud keeps the voice counted as fed.
    if (largest(in, frames) > 1e-4f || cloud_.frozen()) quietFrames_ = 0;
    else quietFrames_ += frames;
    if (gate_) closedFrames_ = 0;
    else closedFrames_ += frames;
}

void GranularModule::swapState(Module& other) {
    auto& that = static_cast<GranularModule&>(other);
    cloud_.swap(that.cloud_);
    std::swap(holdTime_, that.holdTime_);
    std::swap(quietFrames_, that.quietFrames_);
    std::swap(closedFrames_, that.closedFrames_);
    std::swap(gate_, that.gate_);
    std::swap(audible_, that.audible_);
    std::swap(seedPending_, that.seedPending_);
}

} // namespace se::graph
