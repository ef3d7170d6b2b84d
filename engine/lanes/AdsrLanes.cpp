#include "lanes/AdsrLanes.h"

#include "modules/NoteLengths.h"
#include "modules/envelopes/EnvelopeSegments.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace se::graph {
void AdsrLanes::prepare(double sampleRate) {
    rate_ = sampleRate;
}

void AdsrLanes::start(int lane, bool fromSilence) {
    (void)fromSilence;
    stage_[lane] = attacking;
}

bool AdsrLanes::busy(int lane) {
    return stage_[lane] != idle;
}

void AdsrLanes::swapState(LaneKernel& other) {
    auto& that = static_cast<AdsrLanes&>(other);
    std::swap(rate_, that.rate_);
    std::swap(level_, that.level_);
    std::swap(stage_, that.stage_);
    std::swap(open_, that.open_);
}

void AdsrLanes::setClock(const se_host_transport* transport) {
    clock_ = transport;
}

bool AdsrLanes::isClocked() {
    return true;
}

template <int W>
void AdsrLanes::renderVectorized(const LaneBlock& block) {
    const float* settings = block.settings;
    const double up = segmentStep(settings[Attack], rate_);
    const double down = segmentStep(segmentSeconds(settings[Decay], settings[DecaySync], clock_), rate_);
    const double fall = segmentStep(segmentSeconds(settings[Release], settings[ReleaseSync], clock_), rate_);
    const double sustainSetting = settings[Sustain];
    const double hold = sustainSetting < 0 ? 0.0 : std::min(1.0, sustainSetting);
    const int32_t frames = block.frames;
    const float* gate = block.inputs[Gate];
    float* out = block.outputs[Out];
    // A steady gate has frame 0 alone: every frame reads it.
    const bool held = block.steadyInputs != nullptr && block.steadyInputs[Gate] != 0;
    const int32_t stride = held ? 0 : W;

    double level[W], stage[W], open[W];
    for (int l = 0; l < W; ++l) {
        level[l] = level_[l];
        stage[l] = stage_[l];
        open[l] = open_[l];
    }
    if (steady<W>(gate, held ? 1 : frames, level, stage, open, hold)) {
        // Every lane holds its sustain level with the gate open, or rests with it closed. Frame 0 alone
        // where every reader takes the output steady.
        float lanes[W];
        for (int l = 0; l < W; ++l) lanes[l] = float(level[l]);
        const bool firstFrameOnly = block.steadyOutputs && block.linkedOutputs && !block.linkedOutputs[Out];
        for (int32_t f = 0; f < (firstFrameOnly ? 1 : frames); ++f) std::memcpy(out + f * W, lanes, sizeof lanes);
        if (block.steadyOutputs) block.steadyOutputs[Out] = 1;
        return;
    }
    for (int32_t f = 0; f < frames; ++f) {
        float x[W], y[W];
        std::memcpy(x, gate + f * stride, sizeof x);
        for (int l = 0; l < W; ++l) {
            const double isOpen = x[l] > 0.5f ? 1.0 : 0.0; // a NaN gate is closed
            double s = stage[l];
            s = isOpen == 1.0 && open[l] == 0.0 ? attacking : s;
            s = isOpen == 0.0 && (s == attacking || s == decaying) ? releasing : s;
            const double v = level[l];
            const double rising = std::min(v + up, 1.0);
            const double falling = std::max(v - down, hold); // to the sustain level, and there while held
            const double resting = std::max(v - fall, 0.0);
            const double next = s == attacking   ? rising
                                : s == decaying  ? falling
                                : s == releasing ? resting
                                                 : v;
            s = s == attacking && next >= 1 ? decaying : s;
            s = s == releasing && next <= 0 ? idle : s;
            level[l] = next;
            stage[l] = s;
            open[l] = isOpen;
            y[l] = float(next);
        }
        std::memcpy(out + f * W, y, sizeof y);
    }
    for (int l = 0; l < W; ++l) {
        if (!(block.activeLanes & (1u << l))) continue;
        level_[l] = level[l];
        stage_[l] = stage[l];
        open_[l] = open[l];
    }
}

// Whether no lane of the width moves in this block: each either sustains (decay stage on its sustain
// level, gate open at the last frame and throughout the block) or rests (idle, gate closed at the
// last frame and throughout). Then every frame's step would leave level, stage and gate memory as
// they are.
template <int W>
bool AdsrLanes::steady(const float* gate, int32_t frames, const double* level, const double* stage,
                       const double* open, double hold) {
    int32_t held[W]; // 1: the lane sustains and needs its gate open throughout; 0: it rests, gate closed
    for (int l = 0; l < W; ++l) {
        const bool sustains = stage[l] == decaying && level[l] == hold && open[l] == 1.0;
        const bool rests = stage[l] == idle && open[l] == 0.0;
        if (!sustains && !rests) return false;
        held[l] = sustains ? 1 : 0;
    }
    if constexpr (W == 8) {
        // Eight lanes as one vector: the comparison's mask against the held mask, or-ed over the block.
        using Gates = float __attribute__((vector_size(32)));
        using Flags = int32_t __attribute__((vector_size(32)));
        Flags expected, moved = {};
        se::dsp::loadVector(expected, held);
        expected = -expected;
        const Gates half = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        for (int32_t f = 0; f < frames; ++f) {
            Gates g;
            se::dsp::loadVector(g, gate + f * 8);
            moved |= (g > half) ^ expected;
        }
        int32_t any = 0;
        for (int l = 0; l < 8; ++l) any |= moved[l];
        return any == 0;
    } else {
        int32_t moved = 0;
        for (int32_t f = 0; f < frames; ++f)
            for (int l = 0; l < W; ++l) moved |= (gate[f * W + l] > 0.5f ? 1 : 0) ^ held[l];
        return moved == 0;
    }
}

template <int W>
void AdsrLanes::render(const LaneBlock& block) {
    renderVectorized<W>(block);
}

template void AdsrLanes::render<1>(const LaneBlock&);
template void AdsrLanes::render<2>(const LaneBlock&);
template void AdsrLanes::render<4>(const LaneBlock&);
template void AdsrLanes::render<8>(const LaneBlock&);

} // namespace se::graph
