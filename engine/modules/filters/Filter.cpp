/*
 * Runs a state-variable filter in chunks aligned to the sample clock's svfStep grid. process loads
 * the mode, cutoff and Q targets and applies a pending restart. At each grid point it then glides
 * and computes the step's end from the shift of the chunk's first frame.
 */
#include "modules/filters/Filter.h"

#include <algorithm>
#include <utility>

namespace se::graph {

void Filter::prepare(double sampleRate) { svf_.prepare(sampleRate); }

void Filter::start(int32_t flags) {
    // Nonzero flags ask for a restart, which is applied before the next block renders.
    if (flags != 0) restart_ = true;
}

void Filter::process(const ProcessBlock& block) {
    const float* settings = block.settings;
    svf_.response = dsp::svfResponse(settings[Mode]);
    svf_.cutoff.target = dsp::cutoffOctaves(settings[Cutoff]);
    svf_.q.target = dsp::svfQ(settings[Resonance]);
    if (restart_) {
        svf_.restart();
        restart_ = false;
    }

    const float kt = dsp::keyTrackOctaves(settings[KeyTrack], block.section->frequency);
    const float envAmount = settings[EnvAmount];
    const float* env = block.inputs[Env];
    const float* mod = block.inputs[Mod];
    // The cutoff shift in octaves of a frame of the block.
    const auto shift = [&](int32_t i) { return env[i] * envAmount + mod[i] + kt; };
    if (block.eventPlayed) svf_.recompute = true;

    const float* in = block.inputs[In];
    float* out = block.outputs[Out];
    for (int32_t done = 0; done < block.frames;) {
        // Chunk bounds follow absolute sample time, so a step closes at the same frame whatever
        // the block sizes. A block that ends mid-step leaves the step open for the next call.
        const auto phase = int32_t((block.sampleTime + uint64_t(done)) % dsp::svfStep);
        const int32_t rest = dsp::svfStep - phase;
        const int32_t left = block.frames - done;
        const int32_t n = std::min(rest, left);
        if (phase == 0) {
            svf_.glide();
            svf_.computeEnd(shift(done), rest);
        } else if (svf_.recompute) {
            svf_.computeEnd(shift(done), rest);
        }
        for (int32_t i = done; i < done + n; ++i) out[i] = svf_.tick(in[i]);
        if (rest <= left) svf_.endStep();
        done += n;
    }
}

void Filter::swapState(Module& other) {
    auto& that = static_cast<Filter&>(other);
    std::swap(svf_, that.svf_);
    std::swap(restart_, that.restart_);
}

} // namespace se::graph
