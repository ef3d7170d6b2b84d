/*
 * Renders the state-variable filter for up to eight lanes, each lane's interleaved samples at
 * element frame * W + lane. renderResponse first lets snapping lanes jump to the call's settings,
 * then copies every lane's filter into aligned locals. It splits the block into segments that end
 * at svfStep boundaries of the sample clock, calls read for the lanes that need new targets, and
 * runs frameLoop, or a scalar loop for widths below four. At each boundary it lands g and k on
 * their targets and cleans the integrators, then stores only the active lanes' state back. render
 * picks one compiled response from the Mode setting.
 */
#include "lanes/SvfLanes.h"

#include "modules/dsp/Smoother.h"
#include "modules/dsp/Svf.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

namespace {

constexpr double initialCutoff = 9.965784284662087; // log2 of 1000 Hz
constexpr double initialQ = 0.7071067811865476;

// `frames` frames of W (4 or 8) lanes, four lanes to a vector.
template <int W, int Response>
[[gnu::always_inline]] inline void frameLoop(const float* x, float* y, int32_t frames, double* g, double* k,
                                             const double* dg, const double* dk, double* ic1, double* ic2) {
    using dsp::PhaseVector;
    using dsp::SampleVector;
    // W of 8 gives two vectors of four lanes and W of 4 gives one; the vectors stay in locals for
    // the whole loop.
    constexpr int N = W / 4;
    PhaseVector vg[N], vk[N], vdg[N], vdk[N], v1[N], v2[N];
    for (int v = 0; v < N; ++v) {
        dsp::loadVector(vg[v], g + 4 * v);
        dsp::loadVector(vk[v], k + 4 * v);
        dsp::loadVector(vdg[v], dg + 4 * v);
        dsp::loadVector(vdk[v], dk + 4 * v);
        dsp::loadVector(v1[v], ic1 + 4 * v);
        dsp::loadVector(v2[v], ic2 + 4 * v);
    }
    for (int32_t f = 0; f < frames; ++f) {
        for (int v = 0; v < N; ++v) {
            SampleVector samples;
            dsp::loadVector(samples, x + f * W + 4 * v);
            // Each four-lane slice is widened to doubles for the tick and narrowed back to floats
            // on the store.
            const PhaseVector input = __builtin_convertvector(samples, PhaseVector);
            PhaseVector output;
            dsp::svfTick<Response>(input, vg[v], vk[v], vdg[v], vdk[v], v1[v], v2[v], output);
            dsp::storeVector(y + f * W + 4 * v, __builtin_convertvector(output, SampleVector));
        }
    }
    // g, k and both integrators go back to the caller's arrays; dg and dk are not stored back.
    for (int v = 0; v < N; ++v) {
        dsp::storeVector(g + 4 * v, vg[v]);
        dsp::storeVector(k + 4 * v, vk[v]);
        dsp::storeVector(ic1 + 4 * v, v1[v]);
        dsp::storeVector(ic2 + 4 * v, v2[v]);
    }
}

} // namespace

// snap_ starts set, so each lane's first active render takes the settings directly instead of
// gliding from the initial cutoff and Q.
SvfLanes::SvfLanes() {
    for (int l = 0; l < 8; ++l) {
        cutoff_[l] = initialCutoff;
        q_[l] = initialQ;
        snap_[l] = 1;
    }
}

// Resets every lane to the initial cutoff and Q with cleared integrators, and sets readPending_ so
// that the first render reads targets even away from a step boundary. snap_ is left as it is.
void SvfLanes::prepare(double sampleRate) {
    rate_ = sampleRate;
    dsp::Smoother glide;
    glide.prepare(sampleRate, dsp::svfGlideSeconds);
    glide_ = glide.coefficient;
    for (int l = 0; l < 8; ++l) {
        cutoff_[l] = initialCutoff;
        q_[l] = initialQ;
        ic1_[l] = ic2_[l] = 0;
        g_[l] = dsp::svfG(initialCutoff, rate_);
        k_[l] = 1 / initialQ;
        readPending_[l] = 1;
    }
}

// A start that is not from silence leaves the lane's filter running.
void SvfLanes::start(int lane, bool fromSilence) {
    if (fromSilence) snap_[lane] = 1;
}

// other must be an SvfLanes; std::swap on the arrays exchanges them element by element.
void SvfLanes::swapState(LaneKernel& other) {
    auto& that = static_cast<SvfLanes&>(other);
    std::swap(rate_, that.rate_);
    std::swap(glide_, that.glide_);
    std::swap(cutoff_, that.cutoff_);
    std::swap(q_, that.q_);
    std::swap(g_, that.g_);
    std::swap(k_, that.k_);
    std::swap(ic1_, that.ic1_);
    std::swap(ic2_, that.ic2_);
    std::swap(gEnd_, that.gEnd_);
    std::swap(kEnd_, that.kEnd_);
    std::swap(dg_, that.dg_);
    std::swap(dk_, that.dk_);
    std::swap(snap_, that.snap_);
    std::swap(readPending_, that.readPending_);
}

// The shift in octaves is env times its amount plus mod plus key tracking, read at element at. dg
// spreads the distance over rest frames: g 0.1, end value 0.2 and rest 16 give dg 0.00625.
void SvfLanes::read(const LaneBlock& block, int lane, int32_t at, int32_t rest, float keyTrack, double g,
                    double k, double& dg, double& dk) {
    const float kt = dsp::keyTrackOctaves(keyTrack, block.laneTable->values[lane]);
    const float shift = block.inputs[Env][at] * block.settings[EnvAmount] + block.inputs[Mod][at] + kt;
    gEnd_[lane] = dsp::svfG(cutoff_[lane] + double(shift), rate_);
    kEnd_[lane] = 1 / q_[lane];
    dg = (gEnd_[lane] - g) / rest;
    dk = (kEnd_[lane] - k) / rest;
    readPending_[lane] = 0;
}

template <int W, int Response>
void SvfLanes::renderResponse(const LaneBlock& block) {
    const float* settings = block.settings;
    // Lane bits above the width are cleared, so W of 4 keeps the mask 0xF.
    const uint32_t active = block.activeLanes & (W == 8 ? 0xFFu : (1u << W) - 1);
    const double octaves = dsp::cutoffOctaves(settings[Cutoff]);
    const double q = dsp::svfQ(settings[Resonance]);
    for (int l = 0; l < W; ++l) {
        if (!(active & (1u << l))) continue;
        // A snapping lane takes the call's cutoff and Q with no glide, clears its integrators and
        // marks a read pending.
        if (snap_[l]) {
            cutoff_[l] = octaves;
            q_[l] = q;
            ic1_[l] = ic2_[l] = 0;
            g_[l] = dsp::svfG(octaves, rate_);
            k_[l] = 1 / q;
            readPending_[l] = 1;
            snap_[l] = 0;
        }
    }

    // The lanes' filters in locals, so that the frame loop steps all lanes of the width together.
    alignas(32) double g[W], k[W], dg[W], dk[W], ic1[W], ic2[W];
    for (int l = 0; l < W; ++l) {
        g[l] = g_[l];
        k[l] = k_[l];
        dg[l] = dg_[l];
        dk[l] = dk_[l];
        ic1[l] = ic1_[l];
        ic2[l] = ic2_[l];
    }
    const float keyTrack = settings[KeyTrack];
    const float* in = block.inputs[In];
    float* out = block.outputs[Out];
    const int32_t frames = block.frames;
    for (int32_t i = 0; i < frames;) {
        // With a step of 16 frames, sampleTime 37 gives phase 5 and rest 11, and a block of 8
        // frames then takes n = 8.
        const auto phase = int32_t((block.sampleTime + uint64_t(i)) % dsp::svfStep);
        const int32_t rest = dsp::svfStep - phase;
        const int32_t n = std::min(frames - i, rest);
        for (int l = 0; l < W; ++l) {
            if (!(active & (1u << l))) continue;
            if (phase == 0) {
                // At a boundary each glide advances a whole step of samples, one Smoother step per
                // sample, before the read.
                for (int32_t s = 0; s < dsp::svfStep; ++s) dsp::Smoother::step(cutoff_[l], octaves, glide_);
                for (int32_t s = 0; s < dsp::svfStep; ++s) dsp::Smoother::step(q_[l], q, glide_);
                read(block, l, i * W + l, rest, keyTrack, g[l], k[l], dg[l], dk[l]);
            } else if (readPending_[l] || (i == 0 && block.eventPlayed)) {
                read(block, l, i * W + l, rest, keyTrack, g[l], k[l], dg[l], dk[l]);
            }
        }
        const float* x = in + size_t(i) * W;
        float* y = out + size_t(i) * W;
        if constexpr (W >= 4) {
            frameLoop<W, Response>(x, y, n, g, k, dg, dk, ic1, ic2);
        } else {
            for (int32_t f = 0; f < n; ++f) {
                for (int l = 0; l < W; ++l) {
                    const double input = x[f * W + l];
                    double output;
                    dsp::svfTick<Response>(input, g[l], k[l], dg[l], dk[l], ic1[l], ic2[l], output);
                    y[f * W + l] = float(output);
                }
            }
        }
        // The segment reached the boundary: g and k land exactly on their end values despite
        // rounding in the ramp. Non-finite integrators reset to 0, and values below filterFlush
        // flush to 0.
        if (frames - i >= rest) {
            for (int l = 0; l < W; ++l) {
                if (!(active & (1u << l))) continue;
                g[l] = gEnd_[l];
                k[l] = kEnd_[l];
                if (!std::isfinite(ic1[l]) || !std::isfinite(ic2[l])) ic1[l] = ic2[l] = 0;
                if (std::fabs(ic1[l]) < dsp::filterFlush) ic1[l] = 0;
                if (std::fabs(ic2[l]) < dsp::filterFlush) ic2[l] = 0;
            }
        }
        i += n;
    }
    // Inactive lanes were computed too, but their state is dropped.
    for (int l = 0; l < W; ++l) {
        if (!(active & (1u << l))) continue;
        g_[l] = g[l];
        k_[l] = k[l];
        dg_[l] = dg[l];
        dk_[l] = dk[l];
        ic1_[l] = ic1[l];
        ic2_[l] = ic2[l];
    }
}

template <int W>
void SvfLanes::render(const LaneBlock& block) {
    // Any response number other than 0, 1 or 2 renders as 3.
    switch (dsp::svfResponse(block.settings[Mode])) {
    case 0:
        renderResponse<W, 0>(block);
        break;
    case 1:
        renderResponse<W, 1>(block);
        break;
    case 2:
        renderResponse<W, 2>(block);
        break;
    default:
        renderResponse<W, 3>(block);
        break;
    }
}

// The widths that LaneKernelOf may call, instantiated here because the template is defined in this
// file.
template void SvfLanes::render<1>(const LaneBlock&);
template void SvfLanes::render<2>(const LaneBlock&);
template void SvfLanes::render<4>(const LaneBlock&);
template void SvfLanes::render<8>(const LaneBlock&);

} // namespace se::graph
