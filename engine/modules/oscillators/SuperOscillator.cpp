/*
 * Two oscillators each drive one eight-lane band-limited core. SuperOscillator mixes `saws`
 * detuned saw lanes around lane 3. MetalOscillator sums `squares` pulse lanes at fixed frequency
 * ratios. start only records pending flags in restart_; the next process call resets the lanes
 * with restartCores and sets their phases. Frequencies are read on a 16-sample grid of the sample
 * time, and each chunk is rendered into scratch_ and mixed into the output.
 */
#include "modules/oscillators/SuperOscillator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

namespace {

// Lanes 0..count-1 of an eight-lane core prepared as that many per-voice cores are: targets held to
// 0..0.45 × rate, the ring's write position at 0, every lane of `shape` at width target `width`.
void prepareCores(dsp::BandLimitedLanes<8>& cores, double sampleRate, int count, uint8_t shape, double width) {
    const double highest = 0.45 * sampleRate;
    for (int l = 0; l < 8; ++l) {
        double& target = cores.targetFrequency[l];
        // Lanes at or above count get target 0, so they stay silent. A target that is not
        // positive, including NaN, also reads 0.
        target = l >= count ? 0.0 : target > 0 ? std::min(target, highest) : 0.0;
    }
    cores.prepare(sampleRate);
    cores.writePosition = 0;
    for (int l = 0; l < 8; ++l) {
        cores.shape[l] = shape;
        cores.targetWidth[l] = width;
    }
}

// The lanes of a core restarting together: on their frequency targets and width targets, with an empty
// ring at position 0; the phases are the caller's.
void restartCores(dsp::BandLimitedLanes<8>& cores, int count) {
    for (int l = 0; l < count; ++l) {
        cores.frequency[l] = cores.targetFrequency[l];
        cores.width[l] = cores.previousWidth[l] = cores.targetWidth[l];
        cores.previousShape[l] = cores.shape[l];
    }
    // Every ring row is zeroed, not just the rows of lanes below count.
    for (auto& row : cores.ring) std::fill(std::begin(row), std::end(row), 0.0f);
    cores.writePosition = 0;
}

double heldTarget(double hz, double sampleRate) {
    // For example, at 48000 Hz a 30000 Hz request is held to 21600.
    return hz > 0 ? std::min(hz, 0.45 * sampleRate) : 0.0;
}

} // namespace

void SuperOscillator::prepare(double sampleRate) {
    prepareCores(cores_, sampleRate, saws, dsp::sawWave, 0.5);
}

void SuperOscillator::start(int32_t flags) {
    // Flags from several starts accumulate until the next process call consumes them.
    restart_ |= uint8_t(flags & 0xFF);
}

void SuperOscillator::process(const ProcessBlock& block) {
    const float* settings = block.settings;
    // Detune is in cents, 50 × d^1.5 with d held to at most 1. For example, setting 0.25 gives
    // 6.25 cents, and a negative setting gives 0.
    const double detune = settings[Detune] < 0 ? 0.0 : 50 * std::pow(std::min(1.0, double(settings[Detune])), 1.5);
    const float mix = std::clamp(settings[Mix], 0.0f, 1.0f);
    const float octave = std::round(settings[Octave]);
    const bool restarted = restart_ == 1;
    if (restarted) {
        restartCores(cores_, saws);
        for (int k = 0; k < saws; ++k) {
            generator_ = 1664525u * generator_ + 1013904223u;
            // Each saw takes the next value of the linear congruential sequence as its start
            // phase, so phases differ between saws and between restarts.
            cores_.phase[k] = double(generator_ >> 8) * 0x1p-24;
        }
        restart_ = 0;
    }
    // A pending restart is handled even when the block is empty.
    if (block.frames <= 0) return;
    float* out = block.outputs[Out];
    std::fill_n(out, block.frames, 0.0f);

    double ratios[saws];
    for (int k = 0; k < saws; ++k) ratios[k] = std::exp2(detune * detuneShares[k] / 1200);
    // Lane 3 is weighted 1 - 0.45 × mix and the other lanes mix, all scaled by norm. For example,
    // mix 1 gives norm ≈ 0.398, a centre gain ≈ 0.219 and side gains ≈ 0.398, while mix 0 leaves
    // only the centre at 1.
    const float centre = 1 - 0.45f * mix;
    const float norm = 1 / std::sqrt(centre * centre + 6 * mix * mix);
    float gains[saws];
    for (int k = 0; k < saws; ++k) gains[k] = k == 3 ? centre * norm : mix * norm;

    const float* freq = block.inputs[Freq];
    const float* pitch = block.inputs[Pitch];
    const double rate = cores_.sampleRate;
    for (int32_t done = 0; done < block.frames;) {
        const auto grid = int32_t((block.sampleTime + uint64_t(done)) % 16);
        const int32_t n = std::min(16 - grid, block.frames - done);
        // The base frequency is read from the chunk's first frame only on a grid boundary, or in
        // the first chunk after a restart or event, and is otherwise held. base_ persists across
        // blocks. For example, sampleTime 10 with 40 frames gives chunks of 6, 16, 16 and 2.
        if (grid == 0 || (done == 0 && (restarted || block.eventPlayed)))
            base_ = std::exp2(double(pitch[done]) + double(octave)) * double(freq[done]);
        // Targets are rebuilt every chunk from base_ and the ratios, so a detune change applies
        // from the next chunk.
        for (int k = 0; k < saws; ++k) cores_.targetFrequency[k] = heldTarget(base_ * ratios[k], rate);
        cores_.render<8, dsp::sawWave>(scratch_, n, (1u << saws) - 1);
        for (int32_t i = 0; i < n; ++i)
            for (int k = 0; k < saws; ++k) out[done + i] += scratch_[i * 8 + k] * gains[k];
        done += n;
    }
}

void SuperOscillator::swapState(Module& other) {
    auto& that = static_cast<SuperOscillator&>(other);
    std::swap(cores_, that.cores_);
    std::swap(scratch_, that.scratch_);
    std::swap(base_, that.base_);
    std::swap(generator_, that.generator_);
    std::swap(restart_, that.restart_);
}

void MetalOscillator::prepare(double sampleRate) {
    prepareCores(cores_, sampleRate, squares, dsp::pulseWave, 0.5);
}

void MetalOscillator::start(int32_t flags) {
    restart_ |= uint8_t(flags & 0xFF);
}

void MetalOscillator::process(const ProcessBlock& block) {
    if (block.frames <= 0) return;
    float* out = block.outputs[Out];
    std::fill_n(out, block.frames, 0.0f);
    const float* pitch = block.inputs[Pitch];
    const double tune = block.settings[Tune];
    const double rate = cores_.sampleRate;
    for (int32_t done = 0; done < block.frames;) {
        const auto grid = int32_t((block.sampleTime + uint64_t(done)) % 16);
        const int32_t n = std::min(16 - grid, block.frames - done);
        // Bit 0 of restart_ marks a start from silence.
        if (grid == 0 || (done == 0 && ((restart_ & 1) || block.eventPlayed))) {
            // There is no frequency input here: pitch in octaves plus tune gives u, and square k
            // sits at u × frequencies[k].
            const double u = std::exp2(double(pitch[done]) + tune);
            for (int k = 0; k < squares; ++k) cores_.targetFrequency[k] = heldTarget(u * frequencies[k], rate);
            if (restart_ & 1) {
                restartCores(cores_, squares);
                // Phases are spread evenly over one cycle. For example, four squares start at 0,
                // 0.25, 0.5 and 0.75.
                for (int k = 0; k < squares; ++k) cores_.phase[k] = double(k) / squares;
            }
        }
        cores_.render<8, dsp::pulseWave>(scratch_, n, (1u << squares) - 1);
        for (int32_t i = 0; i < n; ++i)
            for (int k = 0; k < squares; ++k) out[done + i] += scratch_[i * 8 + k] * (1.0f / squares);
        // The flags are cleared after the first chunk, so later chunks update only on grid
        // boundaries.
        if (done == 0) restart_ = 0;
        done += n;
    }
}

void MetalOscillator::swapState(Module& other) {
    auto& that = static_cast<MetalOscillator&>(other);
    std::swap(cores_, that.cores_);
    std::swap(scratch_, that.scratch_);
    std::swap(restart_, that.restart_);
}

} // namespace se::graph
