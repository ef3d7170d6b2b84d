// The band-limited waveform core: sine, saw, pulse and triangle for up to `Lanes` voices side by side.
// Each lane advances its phase at a gliding frequency and writes the naive waveform into a 64-row
// correction ring; every jump of the waveform (saw wrap, pulse edges, a change of shape) adds a
// band-limited step and every kink (triangle corners) a band-limited ramp, read from the shared tables
// at sub-sample resolution and spread over the 24 rows around it. The output is the ring 12 samples
// late. One lane is the per-voice oscillator's core; eight lanes are the lane kernel's.
#pragma once

#include "modules/dsp/BlepTables.h"
#include "modules/dsp/Vectorize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace se::dsp {

inline constexpr int blepRingRows = 64; // rows of the correction ring, addressed modulo 64
inline constexpr int blepLatency = 12;  // samples between a naive value entering the ring and leaving it
// The ring row 12 samples back from a row, and the mask of a row number.
inline constexpr int blepRowsBack = blepRingRows - blepLatency;
inline constexpr int blepRowMask = blepRingRows - 1;

// Shapes of the core, numbered as the oscillator's "wave" setting.
enum WaveShape : uint8_t { sineWave = 0, sawWave = 1, pulseWave = 2, triangleWave = 3 };

// sin(2 pi p) for a phase p in [0, 1), in single precision: a folded odd polynomial of degree 11.
inline float sineOfPhase(double p) {
    const float t = float(p - 0.5);
    // Folded into -0.25..0.25: above 0.25 to 0.5 - t, below -0.25 to -0.5 - t (as minimum and maximum).
    const float x = std::max(std::min(t, 0.5f - t), -0.5f - t);
    const float y = 6.2831855f * x, y2 = y * y;
    const float s =
        y *
        (1 + y2 * (-0.16666667f +
                   y2 * (0.008333333f + y2 * (-0.0001984127f + y2 * (2.7557319e-6f + y2 * -2.5052108e-8f)))));
    return -s; // sin(2 pi (p - 1/2)) = -sin(2 pi p)
}

// The triangle at phase p: 4p below 0.25, 2 - 4p below 0.75, 4p - 4 above.
inline float triangleOfPhase(double p) {
    // The three lines cross exactly at 0.25 and 0.75 (4p, 2 - 4p and 4p - 4 are exact there), so the
    // lower envelope picks the segment of each phase.
    const double rising = 4 * p, falling = 2 - rising, again = rising - 4;
    return float(std::min(rising, std::max(falling, again)));
}

// The naive value of a shape at phase p; `width` is the pulse's high fraction of the cycle.
inline float naiveWave(int shape, double p, double width) {
    switch (shape) {
    case sawWave:
        return float(2 * p - 1);
    case pulseWave:
        return p < width ? 1.0f : -1.0f;
    case triangleWave:
        return triangleOfPhase(p);
    default:
        return sineOfPhase(p);
    }
}

template <int Lanes>
struct BandLimitedLanes {
    static_assert(Lanes >= 1 && Lanes <= 8);

    // ---- Shared by the lanes -------------------------------------------------------------------
    const float* tables = nullptr;  // step table then ramp table (sharedBlepTables), set by prepare
    const float* columns = nullptr; // the same, column-major (sharedBlepColumns), set by prepare
    double sampleRate = 48000;
    double samplePeriod = 1.0 / 48000;
    double frequencyCoefficient = 1.0; // one-pole step of the frequency glide, 1 ms
    double widthCoefficient = 1.0;     // one-pole step of the pulse-width glide, 5 ms
    int32_t writePosition = 0;         // ring row of the current sample, 0..63

    // ---- Per lane ----------------------------------------------------------------------------
    alignas(64) double phase[Lanes];     // cycles, 0 <= phase < 1
    alignas(64) double frequency[Lanes]; // Hz, glides towards the target every sample
    alignas(64) double targetFrequency[Lanes];
    alignas(64) double width[Lanes]; // pulse width, glides towards the target while the pulse renders
    alignas(64) double targetWidth[Lanes];
    alignas(64) double previousWidth[Lanes]; // the width at the previous sample (pulse edges)
    alignas(64) float ring[blepRingRows][Lanes] = {};
    uint8_t shape[Lanes];         // the shape the lane renders
    uint8_t previousShape[Lanes]; // the shape whose waveform the lane's ring content follows

    BandLimitedLanes() {
        for (int l = 0; l < Lanes; ++l) {
            phase[l] = 0;
            frequency[l] = targetFrequency[l] = 440;
            width[l] = targetWidth[l] = previousWidth[l] = 0.5;
            shape[l] = previousShape[l] = sineWave;
        }
    }

    // Loading thread: points at the shared tables (building them on first use), stores the rate and its
    // coefficients, and puts every lane at phase 0 on its target frequency and width with an empty ring.
    void prepare(double rate) {
        tables = sharedBlepTables();
        columns = sharedBlepColumns();
        sampleRate = rate;
        samplePeriod = 1 / rate;
        frequencyCoefficient = glideCoefficient(0.001, rate);
        widthCoefficient = glideCoefficient(0.005, rate);
        for (int l = 0; l < Lanes; ++l) {
            phase[l] = 0;
            frequency[l] = targetFrequency[l];
            width[l] = previousWidth[l] = targetWidth[l];
            previousShape[l] = shape[l];
            clearLane(l);
        }
    }

    // Empties one lane's column of the ring.
    void clearLane(int lane) {
        for (auto& row : ring) row[lane] = 0;
    }

    // Adds the band-limited correction of a jump of `height` (after minus before) that happened
    // `fraction` of a sample before the sample whose naive value enters ring row `position`.
    void insertStep(int lane, float height, double fraction, int32_t position) {
        insert(columns, lane, height, fraction, position);
    }
    // The same for a kink; `slope` is the slope after minus the slope before, per sample.
    void insertRamp(int lane, float slope, double fraction, int32_t position) {
        insert(columns + blepTableFloats, lane, slope, fraction, position);
    }

    // The ramp corrections of the triangle corner at phase `corner` within one sample that moved the
    // phase from `from` to `to` (after wrapping) by `increment`.
    void insertCorner(int lane, bool wrapped, double from, double to, double increment, double corner,
                      float slope, int32_t position) {
        if (wrapped) {
            if (from < corner) insertRamp(lane, slope, (to + 1 - corner) / increment, position);
            if (to >= corner) insertRamp(lane, slope, (to - corner) / increment, position);
        } else if (from < corner && corner <= to) {
            insertRamp(lane, slope, (to - corner) / increment, position);
        }
    }

    // A change of shape at the lane's current phase and width, before the next sample: a step of the
    // difference between the two naive values, inserted at exactly half a sample.
    void insertShapeChange(int lane, int from, int to) {
        const float height =
            naiveWave(to, phase[lane], width[lane]) - naiveWave(from, phase[lane], width[lane]);
        for (int j = 0; j < blepTaps; ++j)
            ring[(writePosition + blepRowsBack + j) & blepRowMask][lane] += height * tables[j * blepColumns + 128];
    }

    // Renders `frames` (1..16) frames of shape S for lanes 0..W-1 into out (frame f of lane l at
    // f * W + l) and advances the write position. Every lane of the width is computed; corrections are
    // inserted only for the lanes whose bit is set in mask.
    template <int W, int S>
    void render(float* out, int32_t frames, uint32_t mask) {
        static_assert(W >= 1 && W <= Lanes);
        for (int32_t done = 0; done < frames; done += partFrames)
            renderPart<W, S>(out + done * W, frames - done < partFrames ? frames - done : partFrames, mask);
    }

private:
    // Frames rendered in one pass: the corrections of a part must not reach the rows it reads out, so a
    // part is at most 64 - 24 = 40 frames long; 16 takes every call in one part.
    static constexpr int32_t partFrames = 16;
    static_assert(partFrames <= blepRingRows - blepTaps);

    static double glideCoefficient(double seconds, double rate) {
        return seconds * rate > 0 ? 1 - std::exp(-1 / (seconds * rate)) : 1.0;
    }

    // One glide step of the frequency or width: settles on the target within (|target| + 0.001) * 1e-9.
    // A value already on its target stays there, so the step needs no test of its own.
    static double glide(double value, double target, double coefficient) {
        const double moved = value + (target - value) * coefficient;
        return std::fabs(target - moved) <= (std::fabs(target) + 0.001) * 1e-9 ? target : moved;
    }

    // The correction of one column of a column-major table, interpolated towards the next column: all
    // 24 taps side by side, then into the lane's rows of the ring.
    void insert(const float* table, int lane, float height, double fraction, int32_t position) {
        const double clamped = fraction > 0 ? (fraction < 1 ? fraction : 1.0) : 0.0;
        const double v = clamped * 256;
        int column = int(v);
        const float t = column >= 256 ? 1.0f : float(v - column);
        column = column < 255 ? column : 255;
        const float* a = table + column * blepTaps;
        const float* b = a + blepTaps;
        float correction[blepTaps];
        for (int j = 0; j < blepTaps; ++j) correction[j] = height * (a[j] + (b[j] - a[j]) * t);
        // Rows first .. 63 and then 0 onwards.
        const int32_t first = (position + blepRowsBack) & blepRowMask;
        const int32_t before = blepRingRows - first < blepTaps ? blepRingRows - first : blepTaps;
        for (int j = 0; j < before; ++j) ring[first + j][lane] += correction[j];
        for (int j = before; j < blepTaps; ++j) ring[j - before][lane] += correction[j];
    }

    template <int W, int S>
    SE_VECTOR_CLONES void renderPart(float* out, int32_t frames, uint32_t mask);

    // The common case of eight saws on steady frequencies, four lanes to a vector with the phases kept
    // in registers: the first pass of renderPart for them. The wrap picks next - 1 where next >= 1
    // instead of converting to an integer and back, which keeps the chain from one sample's phase to
    // the next short; the values are those of the lane-by-lane loop of renderPart.
    [[gnu::noinline]] SE_VECTOR_CLONES static void steadySaws(double* p, const double* step,
                                                              double (*unwrapped)[8], int64_t (*hint)[8],
                                                              float (*naive)[8], int32_t frames);
    // The same for eight triangles. Its hint marks a wrap or a corner (0.25, 0.75) between the phase
    // before and after the sample, without integer conversions; the corrections test exactly.
    [[gnu::noinline]] SE_VECTOR_CLONES static void steadyTriangles(double* p, const double* step,
                                                                   double (*from)[8], double (*unwrapped)[8],
                                                                   int64_t (*hint)[8], float (*naive)[8],
                                                                   int32_t frames);
    // The same for eight pulses of steady widths `w` (the width of the sample before as well). Its hint
    // marks a wrap or a side of an edge changed, by comparisons.
    [[gnu::noinline]] SE_VECTOR_CLONES static void steadyPulses(double* p, const double* step, const double* w,
                                                                double (*unwrapped)[8], int64_t (*hint)[8],
                                                                double (*edge)[8], double (*widthUsed)[8],
                                                                float (*naive)[8], int32_t frames);
};

template <int Lanes>
void BandLimitedLanes<Lanes>::steadySaws(double* p, const double* step, double (*unwrapped)[8],
                                         int64_t (*hint)[8], float (*naive)[8], int32_t frames) {
    PhaseVector low, high, stepLow, stepHigh;
    loadVector(low, p);
    loadVector(high, p + 4);
    loadVector(stepLow, step);
    loadVector(stepHigh, step + 4);
    const PhaseVector one = {1.0, 1.0, 1.0, 1.0};
    for (int32_t i = 0; i < frames; ++i) {
        const PhaseVector nextLow = low + stepLow, nextHigh = high + stepHigh;
        const WrapMask wrapLow = nextLow >= one, wrapHigh = nextHigh >= one;
        // next - 1 where it wrapped, chosen after both are computed: the same values as next minus 0
        // or 1, with the subtraction beside the comparison instead of after it.
        low = wrapLow ? nextLow - one : nextLow;
        high = wrapHigh ? nextHigh - one : nextHigh;
        storeVector(&unwrapped[i][0], nextLow);
        storeVector(&unwrapped[i][4], nextHigh);
        const WrapMask hintLow = -wrapLow, hintHigh = -wrapHigh;
        storeVector(&hint[i][0], hintLow);
        storeVector(&hint[i][4], hintHigh);
        const SampleVector naiveLow = __builtin_convertvector(2.0 * low - 1.0, SampleVector);
        const SampleVector naiveHigh = __builtin_convertvector(2.0 * high - 1.0, SampleVector);
        storeVector(&naive[i][0], naiveLow);
        storeVector(&naive[i][4], naiveHigh);
    }
    storeVector(p, low);
    storeVector(p + 4, high);
}

template <int Lanes>
void BandLimitedLanes<Lanes>::steadyTriangles(double* p, const double* step, double (*from)[8],
                                              double (*unwrapped)[8], int64_t (*hint)[8], float (*naive)[8],
                                              int32_t frames) {
    const PhaseVector one = {1.0, 1.0, 1.0, 1.0}, quarter = {0.25, 0.25, 0.25, 0.25};
    const PhaseVector threeQuarters = {0.75, 0.75, 0.75, 0.75};
    for (int half = 0; half < 8; half += 4) {
        PhaseVector phase, increment;
        loadVector(phase, p + half);
        loadVector(increment, step + half);
        for (int32_t i = 0; i < frames; ++i) {
            const PhaseVector before = phase, next = before + increment;
            const WrapMask wrap = next >= one;
            phase = wrap ? next - one : next;
            storeVector(&from[i][half], before);
            storeVector(&unwrapped[i][half], next);
            const WrapMask corner = ((before < quarter) ^ (next < quarter)) |
                                    ((before < threeQuarters) ^ (next < threeQuarters)) | wrap;
            storeVector(&hint[i][half], corner);
            // triangleOfPhase: std::min(rising, std::max(falling, again)), comparison for comparison.
            const PhaseVector rising = 4.0 * phase, falling = 2.0 - rising, again = rising - 4.0;
            const PhaseVector upper = falling < again ? again : falling;
            const PhaseVector value = upper < rising ? upper : rising;
            const SampleVector sample = __builtin_convertvector(value, SampleVector);
            storeVector(&naive[i][half], sample);
        }
        storeVector(p + half, phase);
    }
}

template <int Lanes>
void BandLimitedLanes<Lanes>::steadyPulses(double* p, const double* step, const double* w, double (*unwrapped)[8],
                                           int64_t (*hint)[8], double (*edge)[8], double (*widthUsed)[8],
                                           float (*naive)[8], int32_t frames) {
    const PhaseVector zero = {0.0, 0.0, 0.0, 0.0}, one = {1.0, 1.0, 1.0, 1.0}, minusOne = -one;
    for (int half = 0; half < 8; half += 4) {
        PhaseVector phase, increment, width;
        loadVector(phase, p + half);
        loadVector(increment, step + half);
        loadVector(width, w + half);
        for (int32_t i = 0; i < frames; ++i) {
            const PhaseVector before = phase, next = before + increment;
            const WrapMask wrap = next >= one;
            phase = wrap ? next - one : next;
            storeVector(&unwrapped[i][half], next);
            // The phase relative to the falling edge before and after the sample.
            const PhaseVector sideBefore = before - width, sideAfter = next - width;
            storeVector(&edge[i][half], sideBefore);
            storeVector(&widthUsed[i][half], width);
            const WrapMask crossed = wrap | ((sideBefore < zero) ^ (sideAfter < zero)) |
                                     ((sideBefore >= one) ^ (sideAfter >= one));
            storeVector(&hint[i][half], crossed);
            const PhaseVector value = phase < width ? one : minusOne;
            const SampleVector sample = __builtin_convertvector(value, SampleVector);
            storeVector(&naive[i][half], sample);
        }
        storeVector(p + half, phase);
    }
}

// One part of at most 16 frames, in three passes that keep every ring row's sums in the order of the
// samples: (1) all lanes together: glides, phases and naive values; (2) frame by frame: the
// corrections of the lanes where the waveform jumped or kinked, then the naive values into their rows;
// (3) all lanes together: the rows 12 samples back leave the ring. Corrections of a frame reach only
// rows read out at that frame or later, so reading the part's rows out last reads the same values.
template <int Lanes>
template <int W, int S>
void BandLimitedLanes<Lanes>::renderPart(float* out, int32_t frames, uint32_t mask) {
    constexpr bool pulse = S == pulseWave;
    double from[partFrames][W], unwrapped[partFrames][W], increment[partFrames][W], edge[partFrames][W];
    double widthUsed[partFrames][W];
    float naive[partFrames][W];
    // Per frame and lane, non-zero where the sample may hold a discontinuity (the exact tests follow in
    // the second pass): a wrap, a quarter of the cycle crossed, a side of an edge changed.
    int64_t hint[partFrames][W];

    // (1) The per-sample work of every lane of the width.
    double p[W], f[W], target[W], w[W], wTarget[W], wPrevious[W], step[W];
    bool settled = true;
    for (int l = 0; l < W; ++l) {
        p[l] = phase[l];
        f[l] = frequency[l];
        target[l] = targetFrequency[l];
        w[l] = width[l];
        wTarget[l] = targetWidth[l];
        wPrevious[l] = previousWidth[l];
        settled = settled && f[l] == target[l] && (!pulse || w[l] == wTarget[l]);
    }
    const double period = samplePeriod, k = frequencyCoefficient, kWidth = widthCoefficient;
    for (int l = 0; l < W; ++l) step[l] = f[l] * period;
    int32_t laneByLane = frames; // frames left to the loop below
    if constexpr (W == 8 && S == sawWave) {
        if (settled) {
            steadySaws(p, step, unwrapped, hint, naive, frames);
            laneByLane = 0;
        }
    }
    if constexpr (W == 8 && pulse) {
        // The width of the sample before is the lanes' width only once a part has rendered it.
        bool sameWidth = true;
        for (int l = 0; l < W; ++l) sameWidth = sameWidth && wPrevious[l] == w[l];
        if (settled && sameWidth) {
            steadyPulses(p, step, w, unwrapped, hint, edge, widthUsed, naive, frames);
            laneByLane = 0;
        }
    }
    if constexpr (W == 8 && S == triangleWave) {
        if (settled) {
            steadyTriangles(p, step, from, unwrapped, hint, naive, frames);
            laneByLane = 0;
        }
    }
    for (int32_t i = 0; i < laneByLane; ++i) {
        if (!settled) {
            for (int l = 0; l < W; ++l) {
                f[l] = glide(f[l], target[l], k);
                step[l] = f[l] * period;
                if constexpr (S != sineWave) increment[i][l] = step[l];
            }
        }
        for (int l = 0; l < W; ++l) {
            const double before = p[l], next = before + step[l];
            // At most one wrap: the increment stays below 0.45, so next is below 2.
            const int32_t wraps = int32_t(next);
            if constexpr (S == triangleWave || pulse) from[i][l] = before;
            if constexpr (S != sineWave) unwrapped[i][l] = next;
            p[l] = next - double(wraps);
            if constexpr (S == sawWave) hint[i][l] = wraps;
            if constexpr (S == triangleWave) hint[i][l] = int32_t(4 * next) - int32_t(4 * before);
        }
        if constexpr (pulse) {
            if (!settled)
                for (int l = 0; l < W; ++l) w[l] = glide(w[l], wTarget[l], kWidth);
            for (int l = 0; l < W; ++l) {
                // The phase relative to the falling edge before the sample (the width then) and after it.
                const double before = from[i][l] - wPrevious[l], after = unwrapped[i][l] - w[l];
                edge[i][l] = before;
                wPrevious[l] = widthUsed[i][l] = w[l];
                hint[i][l] = int32_t(unwrapped[i][l]) | ((before < 0 ? 1 : 0) ^ (after < 0 ? 1 : 0)) |
                             ((before >= 1 ? 1 : 0) ^ (after >= 1 ? 1 : 0));
            }
        }
        for (int l = 0; l < W; ++l) {
            const double x = p[l];
            if constexpr (S == sawWave)
                naive[i][l] = float(2 * x - 1);
            else if constexpr (pulse)
                naive[i][l] = x < w[l] ? 1.0f : -1.0f;
            else if constexpr (S == triangleWave)
                naive[i][l] = triangleOfPhase(x);
            else
                naive[i][l] = sineOfPhase(x);
        }
    }
    for (int l = 0; l < W; ++l) {
        phase[l] = p[l];
        frequency[l] = f[l];
        if constexpr (pulse) width[l] = previousWidth[l] = w[l];
    }

    // (2) Corrections, lane by lane where a discontinuity fell in the sample, then the naive values.
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t position = writePosition + i;
        if constexpr (S != sineWave) {
            int64_t any = 0;
            for (int l = 0; l < W; ++l) any |= hint[i][l];
            if (any != 0) {
                for (int l = 0; l < W; ++l) {
                    if (hint[i][l] == 0 || !(mask >> l & 1u)) continue;
                    const double x1 = unwrapped[i][l], inc = settled ? step[l] : increment[i][l];
                    const bool wrapped = x1 >= 1;
                    if constexpr (S == sawWave) {
                        insertStep(l, -2.0f, (x1 - 1) / inc, position);
                    } else if constexpr (pulse) {
                        const double before = edge[i][l], after = x1 - widthUsed[i][l];
                        const float height = before < after ? -2.0f : 2.0f;
                        if ((before < 0) != (after < 0))
                            insertStep(l, height, after / (after - before), position);
                        if ((before >= 1) != (after >= 1))
                            insertStep(l, height, (after - 1) / (after - before), position);
                        if (wrapped) insertStep(l, 2.0f, (x1 - 1) / inc, position);
                    } else {
                        const double x0 = from[i][l], x = wrapped ? x1 - 1 : x1;
                        insertCorner(l, wrapped, x0, x, inc, 0.25, float(-8 * inc), position);
                        insertCorner(l, wrapped, x0, x, inc, 0.75, float(8 * inc), position);
                    }
                }
            }
        }
        float* row = ring[position & blepRowMask];
        for (int l = 0; l < W; ++l) row[l] += naive[i][l];
    }

    // (3) The rows 12 samples back leave the ring.
    for (int32_t i = 0; i < frames; ++i) {
        float* row = ring[(writePosition + i + blepRowsBack) & blepRowMask];
        float leaving[W];
        for (int l = 0; l < W; ++l) {
            leaving[l] = row[l];
            row[l] = 0;
        }
        std::memcpy(out + i * W, leaving, sizeof leaving);
    }
    writePosition = (writePosition + frames) & blepRowMask;
}

// ---- The single-voice core of the per-voice oscillators ------------------------------------------

using BandLimitedOscillator = BandLimitedLanes<1>;

// Loading thread: BandLimitedLanes::prepare, with the frequency target held to 0..0.45 x rate (the
// current frequency taking it) and the ring's write position back at 0.
inline void prepareBandLimited(BandLimitedOscillator& core, double sampleRate) {
    const double highest = 0.45 * sampleRate;
    double& target = core.targetFrequency[0];
    target = target > 0 ? (target > highest ? highest : target) : 0.0;
    core.prepare(sampleRate);
    core.writePosition = 0;
}

// Audio thread: renders `count` (1..16) frames of the core's shape into out. A shape that differs
// from the one the ring follows first inserts the step between the two.
inline void renderBandLimited(BandLimitedOscillator& core, float* out, int32_t count) {
    if (core.shape[0] != core.previousShape[0]) {
        core.insertShapeChange(0, core.previousShape[0], core.shape[0]);
        core.previousShape[0] = core.shape[0];
        core.previousWidth[0] = core.width[0];
    }
    switch (core.shape[0]) {
    case sawWave:
        core.render<1, sawWave>(out, count, 1);
        break;
    case pulseWave:
        core.render<1, pulseWave>(out, count, 1);
        break;
    case triangleWave:
        core.render<1, triangleWave>(out, count, 1);
        break;
    default:
        core.render<1, sineWave>(out, count, 1);
        break;
    }
}

} // namespace se::dsp
