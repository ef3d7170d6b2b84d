// The basic oscillator's rendering for up to `Lanes` voices side by side: five waveforms, octave and
// fine tuning, the tempo-derived "beat" offset, the tempo-locked "lock" detune and the start phase of
// a voice that starts from silence. The four periodic waves are band-limited by the core of
// modules/dsp/BandLimitedOscillator.h and run 12 samples late; noise has no delay. One lane is the
// per-voice `BasicOscillator`; eight lanes are the lane kernel `OscillatorLanes`, so both runtimes
// compute every voice with the same arithmetic in the same order.
#pragma once

#include "modules/NoteLengths.h"
#include "modules/dsp/BandLimitedOscillator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

struct se_host_transport;

namespace se::graph {

template <int Lanes>
class BasicOscillatorVoices {
public:
    // Setting indices of "osc.basic@1", in registry order.
    enum Setting { Wave, Octave, Fine, Width, Beat, Phase, Lock };

    BasicOscillatorVoices() {
        for (int l = 0; l < Lanes; ++l) {
            startFlags[l] = refresh[l] = lockRefresh[l] = 1;
            noise[l] = 0x9E3779B9u;
            phaseGenerator[l] = 0x9E3779B97F4A7C15u;
            lockOffset[l] = 0;
            pitchKey[l] = std::numeric_limits<double>::quiet_NaN();
            pitchFactor[l] = 0;
        }
    }

    // Loading thread: the core's prepare (tables, rate, coefficients; every lane at phase 0 with an
    // empty ring). Pending starts, generator states and lock offsets are left as they are.
    void prepare(double sampleRate) { core.prepare(sampleRate); }

    // Audio thread: a note for one lane; flags 1 when the voice starts from silence, 0 when it was
    // sounding. Every start recomputes the lock offset; a start from silence resets the lane at its
    // next rendered chunk.
    void start(int lane, int32_t flags) {
        startFlags[lane] |= uint8_t(flags & 0xFF);
        lockRefresh[lane] = 1;
    }

    // Loading thread: the lane's generator of start phases ("phase" Free); never zero.
    void seed(int lane, uint64_t value) { phaseGenerator[lane] = value | 1; }

    // Audio thread: renders `frames` frames for lanes 0..W-1. freq, pitch and out hold frame f of lane l
    // at f * W + l; settings are the kind's seven values; only lanes whose bit is set in mask are
    // started, updated and corrected. The sample time places the 16-sample control grid.
    template <int W>
    void render(const float* freq, const float* pitch, float* out, const float* settings, int32_t frames,
                uint32_t mask, uint64_t sampleTime, bool eventPlayed, const se_host_transport* clock);

    // Audio thread: exchanges the whole running state with another oscillator of the same width.
    void swap(BasicOscillatorVoices& other) { std::swap(*this, other); }

    se::dsp::BandLimitedLanes<Lanes> core;

private:
    // A whole-number setting: the value plus 0.5, truncated; a value that does not convert reads 0.
    static int32_t wholeSetting(float value) {
        const double t = std::trunc(double(value) + 0.5);
        return t >= -2147483648.0 && t <= 2147483647.0 ? int32_t(t) : 0;
    }

    static bool active(uint32_t mask, int lane) { return (mask >> lane) & 1u; }

    template <int W>
    void renderNoise(float* out, int32_t frames, uint32_t mask);
    template <int W, int S>
    void renderChunks(const float* freq, const float* pitch, float* out, int32_t frames, uint32_t mask,
                      uint64_t sampleTime, bool eventPlayed, double pitchOffset, const double* hzOffset,
                      double phaseMode);

    // A new lane has a start from silence pending, so its first rendered block resets it.
    uint8_t startFlags[Lanes];      // starts not handled yet; bit 0: from silence
    uint8_t refresh[Lanes];         // recompute the target frequency at the next chunk
    uint8_t lockRefresh[Lanes];     // recompute the lock offset at the next block
    uint32_t noise[Lanes];          // xorshift32 state of the noise
    uint64_t phaseGenerator[Lanes]; // xorshift64* state of the free start phases
    double lockOffset[Lanes];       // Hz of the "lock" detune
    double pitchKey[Lanes];         // the last pitch in octaves (NaN before the first)...
    double pitchFactor[Lanes];      // ... and its exp2
};

template <int Lanes>
template <int W>
void BasicOscillatorVoices<Lanes>::render(const float* freq, const float* pitch, float* out,
                                          const float* settings, int32_t frames, uint32_t mask,
                                          uint64_t sampleTime, bool eventPlayed,
                                          const se_host_transport* clock) {
    static_assert(W >= 1 && W <= Lanes);
    if (frames <= 0) return;
    const int32_t wave = wholeSetting(settings[Wave]);
    if (wave >= 4) {
        renderNoise<W>(out, frames, mask);
        return;
    }
    const int shape = wave < 1 ? se::dsp::sineWave : wave;

    const NoteLengthClock tempo = noteLengthClock(clock);
    // "beat": one cycle per note length added to the frequency.
    const int32_t beat = std::min(std::max(wholeSetting(settings[Beat]), 0), 8);
    const double beatLengths[9] = {0,      2 * tempo.beatsPerBar, tempo.beatsPerBar, 2, 1, 0.5, 0.25, 1.0 / 3,
                                   1.0 / 6};
    const double beatRate = beat >= 1 && beatLengths[beat] > 0 ? tempo.bpm / 60 / beatLengths[beat] : 0.0;

    const float octave = std::round(settings[Octave]);
    const float fine = settings[Fine];
    const int32_t lock = std::min(wholeSetting(settings[Lock]), 4);
    const double pitchOffset = lock < 1 ? double(octave) + double(fine) / 1200 : double(octave);

    double hzOffset[W];
    for (int l = 0; l < W; ++l) {
        hzOffset[l] = beatRate;
        if (lock < 1 || !active(mask, l)) continue;
        if (lockRefresh[l]) {
            // A whole, non-zero number of cycles per lock length, measured at the block's first frame.
            const double lockLengths[5] = {0, 4 * tempo.beatsPerBar, tempo.beatsPerBar, 2, 1};
            const double rate = tempo.bpm / 60 / lockLengths[lock];
            const double cycles =
                double(freq[l]) * double(std::exp2(octave)) * (std::exp2(double(fine) / 1200) - 1) / rate;
            double whole = std::round(cycles);
            if (fine > 0) whole = std::max(whole, 1.0);
            if (fine < 0) whole = std::min(whole, -1.0);
            lockOffset[l] = rate * whole;
            lockRefresh[l] = 0;
        }
        hzOffset[l] += lockOffset[l];
    }

    const float widthSetting = settings[Width];
    const double widthValue = widthSetting;
    const double targetWidth = !(widthValue >= 0.02) ? 0.02 : widthValue > 0.98 ? 0.98 : widthValue;
    for (int l = 0; l < W; ++l) {
        if (!active(mask, l)) continue;
        core.targetWidth[l] = targetWidth;
        core.shape[l] = uint8_t(shape);
        if (!(startFlags[l] & 1) && core.previousShape[l] != shape) {
            core.insertShapeChange(l, core.previousShape[l], shape);
            core.previousShape[l] = uint8_t(shape);
            core.previousWidth[l] = core.width[l];
        }
    }

    const double phaseMode = settings[Phase];
    switch (shape) {
    case se::dsp::sawWave:
        renderChunks<W, se::dsp::sawWave>(freq, pitch, out, frames, mask, sampleTime, eventPlayed,
                                          pitchOffset, hzOffset, phaseMode);
        break;
    case se::dsp::pulseWave:
        renderChunks<W, se::dsp::pulseWave>(freq, pitch, out, frames, mask, sampleTime, eventPlayed,
                                            pitchOffset, hzOffset, phaseMode);
        break;
    case se::dsp::triangleWave:
        renderChunks<W, se::dsp::triangleWave>(freq, pitch, out, frames, mask, sampleTime, eventPlayed,
                                               pitchOffset, hzOffset, phaseMode);
        break;
    default:
        renderChunks<W, se::dsp::sineWave>(freq, pitch, out, frames, mask, sampleTime, eventPlayed,
                                           pitchOffset, hzOffset, phaseMode);
        break;
    }

    if (shape == se::dsp::pulseWave) {
        // A steady pulse of the set width has no offset.
        const float settingWidth = !(widthSetting >= 0.02f) ? 0.02f
                                   : widthSetting > 0.98f   ? 0.98f
                                                            : widthSetting;
        const float offset = 2 * settingWidth - 1;
        for (int32_t i = 0; i < frames * W; ++i) out[i] -= offset;
    }
}

template <int Lanes>
template <int W, int S>
void BasicOscillatorVoices<Lanes>::renderChunks(const float* freq, const float* pitch, float* out,
                                                int32_t frames, uint32_t mask, uint64_t sampleTime,
                                                bool eventPlayed, double pitchOffset, const double* hzOffset,
                                                double phaseMode) {
    const double highest = 0.45 * core.sampleRate;
    for (int32_t s = 0; s < frames;) {
        const int32_t grid = int32_t((sampleTime + uint64_t(s)) % 16);
        const int32_t n = std::min(16 - grid, frames - s);
        for (int l = 0; l < W; ++l) {
            if (!active(mask, l)) continue;
            const bool restart = startFlags[l] & 1;
            if (!(grid == 0 || restart || refresh[l] || (s == 0 && eventPlayed))) continue;
            const size_t i = size_t(s) * W + size_t(l);
            // exp2 of the pitch in octaves, worked out again only when it changes.
            const double octaves = double(pitch[i]) + pitchOffset;
            if (!(octaves == pitchKey[l])) {
                pitchKey[l] = octaves;
                pitchFactor[l] = std::exp2(octaves);
            }
            const double target = pitchFactor[l] * double(freq[i]) + hzOffset[l];
            // Held to 0..0.45 x rate; a target that is not a number stops the wave.
            core.targetFrequency[l] = target > 0 ? (target > highest ? highest : target) : 0.0;
            refresh[l] = 0;
            if (!restart) continue;
            double start = 0;
            if (phaseMode >= 0.5) {
                uint64_t x = phaseGenerator[l];
                x ^= x >> 12;
                x ^= x << 25;
                x ^= x >> 27;
                phaseGenerator[l] = x;
                start = double((x * 0x2545F4914F6CDD1Du) >> 11) * 0x1p-53;
            }
            core.phase[l] = start - std::floor(start);
            core.frequency[l] = core.targetFrequency[l];
            core.width[l] = core.previousWidth[l] = core.targetWidth[l];
            core.previousShape[l] = uint8_t(S);
            core.clearLane(l);
            startFlags[l] = 0;
        }
        core.template render<W, S>(out + size_t(s) * W, n, mask);
        s += n;
    }
}

template <int Lanes>
template <int W>
void BasicOscillatorVoices<Lanes>::renderNoise(float* out, int32_t frames, uint32_t mask) {
    for (int l = 0; l < W; ++l) {
        if (!active(mask, l)) continue;
        uint32_t x = noise[l];
        for (int32_t f = 0; f < frames; ++f) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out[f * W + l] = float(double(int32_t(x)) * 0x1p-31);
        }
        noise[l] = x;
        // Back on a periodic wave the lane continues its phase on a freshly computed frequency.
        startFlags[l] = 0;
        refresh[l] = 1;
    }
}

} // namespace se::graph
