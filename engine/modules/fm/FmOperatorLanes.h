// The FM operator's rendering for up to `Lanes` voices side by side: a sine whose phase takes a
// modulation input and its own feedback, a level from velocity and key, and three guards that keep it
// below half the rate (a feedback ceiling by pitch, a modulation depth limiter and a fade near Nyquist).
// One lane is the per-voice `FmOperatorModule`; eight lanes are the lane kernel `FmLanes`. Every width
// runs the same per-sample recurrence (below), written once for one double and for a vector of four,
// so both runtimes compute every voice with the same arithmetic in the same order.
#pragma once

#include "modules/dsp/Vectorize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

// The helpers and the recurrence are always inlined, so no vector crosses a call between copies compiled
// for different instruction sets, and the warning about the calling convention of vector results does
// not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace se::dsp {

// Controls (pitch and the frequency of the feedback ceiling) are read once per this many frames of the
// engine's sample clock.
inline constexpr int32_t fmStep = 16;

// Whether the processor runs vectors of eight doubles natively (AVX-512; in a build without copies for
// each instruction set, whether the build's own set does); where it does not, the
// kernel's eight lanes go as two vectors of four, which AVX2 runs natively.
bool wideVectorsNative();

// The largest feedback amount for a frequency as a share of the sample rate: 0.27 at 0.00115 and below,
// 0 from 0.349 on, linear in the ceiling over the logarithm of the frequency between the table's points.
double feedbackCeiling(double x);

// The rate-dependent constants of the recurrence.
struct FmRates {
    double rate = 48000;
    double inverseRate = 1.0 / 48000;
    double peakFall = 0.999;  // per-sample decay of the two peak followers (30 ms)
    double depthFall = 0.02;  // depth glide while it falls (1 ms)
    double depthRise = 0.001; // ... and while it rises (20 ms)
    double glide = 0.007;     // level and feedback glide (3 ms)
    double meanGlide = 0.004; // mean squares of the differences (5 ms)
    double hold = 192;        // samples of modulation before the limiter may act (4 ms)

    void prepare(double sampleRate);
};

// One voice's running state, or four voices' side by side.
template <class T>
struct FmVoiceState {
    T phaseAcc, y1, y2, lastPm, lastD1, lastD2, peakD1, peakPm, meanD2, meanD3, depth, smoothLevel,
        smoothFeedback, modulatedRun, warmup, hasHistory;
};

// ---- Helpers that read the same for one double and for four -----------------------------------

// Eight doubles side by side (one AVX-512 register, two AVX2 ones), their comparison masks and eight
// floats: the width of the kernel's eight lanes at once.
using WidePhaseVector = double __attribute__((vector_size(64)));
using WideMask = int64_t __attribute__((vector_size(64)));
using WideSampleVector = float __attribute__((vector_size(32)));

template <class T>
[[gnu::always_inline]] inline T splat(double value) {
    if constexpr (sizeof(T) == sizeof(double))
        return value;
    else
        return T{} + value;
}
template <class F>
[[gnu::always_inline]] inline F splatSingle(float value) {
    if constexpr (sizeof(F) == sizeof(float))
        return value;
    else
        return F{} + value;
}
[[gnu::always_inline]] inline double magnitude(double x) { return std::fabs(x); }
[[gnu::always_inline]] inline PhaseVector magnitude(const PhaseVector& x) {
    const WrapMask bits = __builtin_bit_cast(WrapMask, x) & INT64_MAX;
    return __builtin_bit_cast(PhaseVector, bits);
}
[[gnu::always_inline]] inline WidePhaseVector magnitude(const WidePhaseVector& x) {
    const WideMask bits = __builtin_bit_cast(WideMask, x) & INT64_MAX;
    return __builtin_bit_cast(WidePhaseVector, bits);
}
[[gnu::always_inline]] inline WidePhaseVector widen(const WideSampleVector& x) {
    return __builtin_convertvector(x, WidePhaseVector);
}
[[gnu::always_inline]] inline WideSampleVector narrow(const WidePhaseVector& x) {
    return __builtin_convertvector(x, WideSampleVector);
}
[[gnu::always_inline]] inline bool anyOf(const WideMask& mask) {
    WideMask m = mask;
    int64_t any = 0;
    for (int i = 0; i < 8; ++i) any |= m[i];
    return any != 0;
}
[[gnu::always_inline]] inline bool laneOf(const WideMask& mask, int i) { return mask[i] != 0; }
[[gnu::always_inline]] inline double elementOf(const WidePhaseVector& x, int i) { return x[i]; }
[[gnu::always_inline]] inline void setElement(WidePhaseVector& x, int i, double value) { x[i] = value; }
[[gnu::always_inline]] inline double widen(float x) { return double(x); }
[[gnu::always_inline]] inline PhaseVector widen(const SampleVector& x) {
    return __builtin_convertvector(x, PhaseVector);
}
[[gnu::always_inline]] inline float narrow(double x) { return float(x); }
[[gnu::always_inline]] inline SampleVector narrow(const PhaseVector& x) {
    return __builtin_convertvector(x, SampleVector);
}
[[gnu::always_inline]] inline bool anyOf(bool mask) { return mask; }
[[gnu::always_inline]] inline bool anyOf(const WrapMask& mask) { return (mask[0] | mask[1] | mask[2] | mask[3]) != 0; }
[[gnu::always_inline]] inline bool laneOf(bool mask, int) { return mask; }
[[gnu::always_inline]] inline bool laneOf(const WrapMask& mask, int i) { return mask[i] != 0; }
[[gnu::always_inline]] inline double elementOf(double x, int) { return x; }
[[gnu::always_inline]] inline double elementOf(const PhaseVector& x, int i) { return x[i]; }
[[gnu::always_inline]] inline void setElement(double& x, int, double value) { x = value; }
[[gnu::always_inline]] inline void setElement(PhaseVector& x, int i, double value) { x[i] = value; }
template <class T>
inline constexpr int widthOf = sizeof(T) / sizeof(double);
// The sum of the lanes.
[[gnu::always_inline]] inline double sumOf(double x) { return x; }
template <class T>
[[gnu::always_inline]] inline double sumOf(const T& x) {
    double sum = 0;
    for (int i = 0; i < widthOf<T>; ++i) sum += x[i];
    return sum;
}

// Conditions are written for GCC's vector extensions so that the copies built for AVX-512 keep them in
// mask registers: each comparison chooses between two values at once, never combined with another by
// & or |, nor nested in another choice on the same values (which GCC would first combine, and then,
// in a function built for several instruction sets, work out lane by lane). A condition that has to be
// kept is kept as a number (1 where it holds, 0 elsewhere).

// x − floor(x). Within ±2^51 the floor comes from rounding through 1.5 × 2^52 and one comparison, which
// vectorises; further out the library's floor decides (there every double is whole or half-whole).
// `Near`: the caller knows that no lane is that far out.
[[gnu::always_inline]] inline double fractionOf(double x) {
    if (!(std::fabs(x) < 0x1p51)) return x - std::floor(x);
    const double rounded = (x + 0x1.8p52) - 0x1.8p52;
    return x - (rounded > x ? rounded - 1 : rounded);
}
template <class T, bool Near = false>
[[gnu::always_inline]] inline T fractionOf(const T& x) {
    if constexpr (widthOf<T> == 1 && !Near) {
        return fractionOf(double(x));
    } else {
        const T magic = splat<T>(0x1.8p52), one = splat<T>(1.0);
        const T rounded = (x + magic) - magic;
        T fraction = x - (rounded > x ? rounded - one : rounded);
        if constexpr (!Near) {
            const auto far = magnitude(x) >= splat<T>(0x1p51);
            if (anyOf(far)) [[unlikely]]
                for (int i = 0; i < widthOf<T>; ++i)
                    if (far[i]) fraction[i] = fractionOf(double(x[i]));
        }
        return fraction;
    }
}

// sin(2π φ) in single precision for φ in [0, 1) (any other φ reads as 0): folded into a quarter turn and
// an odd polynomial of degree 11 (Horner).
template <class T, class F>
[[gnu::always_inline]] inline F sineOfTurn(const T& phase) {
    const T below = phase < splat<T>(1.0) ? phase : splat<T>(0.0);
    const T inside = below >= splat<T>(0.0) ? below : splat<T>(0.0);
    F g = narrow(inside) - splatSingle<F>(0.5f);
    g = g > splatSingle<F>(0.25f) ? splatSingle<F>(0.5f) - g : (g < splatSingle<F>(-0.25f) ? splatSingle<F>(-0.5f) - g : g);
    const F x = g * splatSingle<F>(6.2831855f), w = x * x;
    const F p = ((((splatSingle<F>(-2.5052108e-8f) * w + splatSingle<F>(2.7557319e-6f)) * w -
                   splatSingle<F>(1.9841270e-4f)) *
                      w +
                  splatSingle<F>(0.008333333f)) *
                     w -
                 splatSingle<F>(0.16666667f)) *
                    w +
                splatSingle<F>(1.0f);
    return -x * p;
}

[[gnu::always_inline]] inline double squareRoot(double x) { return std::sqrt(x); }
// Through arrays, so that the loop vectoriser makes one vector square root of it (where errno need not be
// set: the lane kernel's file is compiled so).
template <class T>
[[gnu::always_inline]] inline T squareRoot(const T& x) {
    constexpr int n = int(sizeof(T) / sizeof(double));
    double in[n], out[n];
    storeVector(in, x);
    for (int i = 0; i < n; ++i) out[i] = __builtin_sqrt(in[i]);
    T root;
    loadVector(root, out);
    return root;
}

// asin x for x in [0, 1], within a few units in the last place: below 0.5 from x² and above from
// √((1 − x) / 2), through one rational approximation of asin on [0, 0.5] (the classic fdlibm one). Written
// for one double and for four side by side, with the same operations, so that the operator's limiter
// needs no library call in its lanes.
template <class T>
[[gnu::always_inline]] inline T arcSine(const T& x) {
    const auto low = x < splat<T>(0.5);
    const T half = (splat<T>(1.0) - x) * splat<T>(0.5);
    const T t = low ? x * x : half;
    const T p = t * (splat<T>(1.66666666666666657415e-01) +
                     t * (splat<T>(-3.25565818622400915405e-01) +
                          t * (splat<T>(2.01212532134862925881e-01) +
                               t * (splat<T>(-4.00555345006794114027e-02) +
                                    t * (splat<T>(7.91534994289814532176e-04) + t * splat<T>(3.47933107596021167570e-05))))));
    const T q = splat<T>(1.0) + t * (splat<T>(-2.40339491173441421878e+00) +
                                     t * (splat<T>(2.02094576023350569471e+00) +
                                          t * (splat<T>(-6.88283971605453293030e-01) + t * splat<T>(7.70381505559019352791e-02))));
    const T r = p / q;
    const T s = squareRoot(low ? splat<T>(0.0) : half);
    const T above = splat<T>(1.57079632679489655800e+00) -
                    (splat<T>(2.0) * (s + s * r) - splat<T>(6.12323399573676603587e-17));
    return low ? x + x * r : above;
}

// The limiter's estimate of the modulator's frequency raised, in the lanes where `measured` is 1, by the
// mean squares of the second and third differences: for a sinusoid of f cycles per sample half the root
// of their ratio is sin(πf), so its arcsine over π gives f. The estimate is never negative, so a 0 in
// the other lanes leaves it as it is.
template <class T>
[[gnu::always_inline]] inline void raiseEstimate(T& estimate, const T& measured, const T& meanD2, const T& meanD3) {
    const T zero = splat<T>(0.0), one = splat<T>(1.0);
    const T ratio = splat<T>(0.5) * squareRoot(measured > zero ? meanD3 / meanD2 : zero);
    const T m = ratio < one ? ratio : one;
    const T exact = arcSine(m) / splat<T>(3.141592653589793);
    const T raised = measured > zero ? exact : zero;
    estimate = estimate < raised ? raised : estimate;
}

// What the depth limiter reads of one sample, kept from the first pass over a chunk for the next two:
// the modulation (not finite read as 0), the phase increment, the modulation tracker after the sample,
// and 1 in the voices where the limiter acts (modulated for longer than the hold, with a slope, playing).
template <class T>
struct FmTrace {
    T d, increment, peakD1, peakPm, meanD2, meanD3, active;
};

// The per-sample recurrence runs in three passes over a chunk, each sample of each pass with the same
// arithmetic in the same order as one fused step would: the modulation tracker (fmTrack), the depth
// limiter's goal (fmDepthGoal), then the depth, the smoothers and the sine (fmSine). The tracker and
// the goal depend on the inputs alone, never on the output, so splitting them off leaves every value as
// it was and lets the long chain of divisions, roots and the arcsine of one sample overlap the next
// samples' instead of waiting on the sine's.

// Pass one for one sample of one voice (T double) or of four or eight side by side: freq and pm (with
// the phase offset already added) in single precision; m the chunk's frequency multiplier; `lanes` 1 in
// the voices that play (the limiter looks at no other).
template <class T, class F>
[[gnu::always_inline]] inline void fmTrack(FmVoiceState<T>& s, FmTrace<T>& t, const F& freq, const F& pm, const T& m,
                                          const T& lanes, const FmRates& k) {
    const T zero = splat<T>(0.0), one = splat<T>(1.0);
    const F zeroSingle = splatSingle<F>(0.0f);
    // Samples that are not finite count as 0 (x − x is 0 exactly for the finite ones).
    const T u = widen((freq - freq) == zeroSingle ? freq : zeroSingle);
    const T d = widen((pm - pm) == zeroSingle ? pm : zeroSingle);

    const T d1 = s.hasHistory > splat<T>(0.5) ? d - s.lastPm : zero;
    const T d2 = d1 - s.lastD1;
    const T d3 = d2 - s.lastD2;
    const auto warm = s.warmup >= splat<T>(3.0);
    s.meanD2 = warm ? s.meanD2 + (d2 * d2 - s.meanD2) * splat<T>(k.meanGlide) : s.meanD2;
    s.meanD3 = warm ? s.meanD3 + (d3 * d3 - s.meanD3) * splat<T>(k.meanGlide) : s.meanD3;
    s.warmup = warm ? s.warmup : s.warmup + one;
    const T pmFell = s.peakPm * splat<T>(k.peakFall), pmNow = magnitude(d);
    s.peakPm = pmFell < pmNow ? pmNow : pmFell;
    const T slopeFell = s.peakD1 * splat<T>(k.peakFall), slopeNow = magnitude(d1);
    s.peakD1 = slopeFell < slopeNow ? slopeNow : slopeFell;
    s.modulatedRun = s.peakPm > splat<T>(1e-9) ? s.modulatedRun + one : zero;
    s.lastPm = d;
    s.lastD1 = d1;
    s.lastD2 = d2;
    s.hasHistory = one;

    t.d = d;
    t.increment = (u * m) * splat<T>(k.inverseRate);
    t.peakD1 = s.peakD1;
    t.peakPm = s.peakPm;
    t.meanD2 = s.meanD2;
    t.meanD3 = s.meanD3;
    t.active = (s.modulatedRun > splat<T>(k.hold) ? lanes : zero) * (s.peakD1 > splat<T>(1e-9) ? one : zero);
}

// Pass two: the depth the limiter aims at after the sample (1 where it does not act): the carrier's
// increment plus the peak deviation scaled by the depth plus twice the modulator's estimated frequency
// kept within 0.45 cycles per sample. `Measured`: some sample of the chunk may raise the estimate by
// the mean squares of the differences (where none does, leaving it out changes nothing).
template <class T, bool Measured>
[[gnu::always_inline]] inline T fmDepthGoal(const FmTrace<T>& t) {
    const T zero = splat<T>(0.0), one = splat<T>(1.0);
    T estimate = t.peakPm > splat<T>(1e-9) ? t.peakD1 / (splat<T>(6.283185307179586) * t.peakPm) : zero;
    const T headroom = splat<T>(0.45) - magnitude(t.increment);
    if constexpr (Measured) raiseEstimate(estimate, t.meanD2 > splat<T>(1e-6) ? t.active : zero, t.meanD2, t.meanD3);
    const T wanted = (headroom - splat<T>(2.0) * estimate) / t.peakD1;
    const T limited = wanted < zero ? zero : (wanted > one ? one : wanted);
    return t.active > zero ? limited : one;
}

// Bounds of a chunk's trace, from which one test shows that the limiter's goal is 1 at every sample of
// it, so that pass two can be left out without changing a bit. Lane by lane, over the chunk's samples:
// the largest slope peak, the smallest value peak where the limiter acts, the largest mean square of
// the third differences, the smallest of the second above the limiter's threshold, the largest
// |increment| (with a term that is 0 while every increment is finite, and not a number once one is
// not), how often the limiter acts and how often it acts with a mean square above the threshold.
template <class T>
struct FmLimitBounds {
    T slope = splat<T>(0.0), value = splat<T>(std::numeric_limits<double>::infinity()), meanD3 = splat<T>(0.0),
      meanD2 = splat<T>(std::numeric_limits<double>::infinity()), increment = splat<T>(0.0),
      poison = splat<T>(0.0), reach = splat<T>(0.0), acting = splat<T>(0.0), measuring = splat<T>(0.0);

    [[gnu::always_inline]] void take(const FmTrace<T>& t) {
        const T zero = splat<T>(0.0), infinity = splat<T>(std::numeric_limits<double>::infinity());
        slope = slope < t.peakD1 ? t.peakD1 : slope;
        const T acted = t.active > zero ? t.peakPm : infinity;
        value = acted < value ? acted : value;
        meanD3 = meanD3 < t.meanD3 ? t.meanD3 : meanD3;
        const T measured = t.meanD2 > splat<T>(1e-6) ? t.meanD2 : infinity;
        meanD2 = measured < meanD2 ? measured : meanD2;
        const T size = magnitude(t.increment);
        increment = increment < size ? size : increment;
        poison = poison + size * zero;
        reach = reach < t.peakPm ? t.peakPm : reach;
        acting = acting + t.active;
        measuring = measuring + (t.meanD2 > splat<T>(1e-6) ? t.active : zero);
    }

    // Whether every |increment| and every |modulation| (at most the value peak) of the chunk stays below
    // 2^49: then the phases of the sine pass, the phase plus an increment and the modulation plus the
    // phase and the feedback (the sine and the depth are at most 1), stay far inside ±2^51.
    [[gnu::always_inline]] bool near() const {
        const T zero = splat<T>(0.0), one = splat<T>(1.0);
        const T step = increment + poison;
        const T top = step < reach ? reach : step;
        const T far = top < splat<T>(0x1p49) ? zero : one;
        return sumOf(far) == 0;
    }

    // Whether the limiter acts anywhere in the chunk, and whether it measures anywhere.
    [[gnu::always_inline]] bool acts() const { return sumOf(acting) > 0; }
    [[gnu::always_inline]] bool measures() const { return sumOf(measuring) > 0; }

    // True when every goal of the chunk is 1. At a sample where the limiter acts, its slope peak is at
    // most the largest and its value peak at least the smallest, so the estimate slope peak / (2π value
    // peak) is at most their quotient; where it is raised, the ratio of the mean squares is at most the
    // largest over the smallest, and its arcsine at most that of the bound (the arcsine rises, and ours
    // keeps within 1e-15 of the true one, far inside the margin of 1e-6 here); its headroom is at least
    // 0.45 minus the largest |increment|. Every operation on the way rounds monotonically, so
    // headroom − 2 × estimate ≥ slope peak with the bounds gives it, and with it
    // (headroom − 2 × estimate) / slope peak ≥ 1, at every such sample. Bounds that are not numbers
    // fail the test.
    [[gnu::always_inline]] bool clear() const {
        const T zero = splat<T>(0.0), one = splat<T>(1.0);
        const T rate = slope / (splat<T>(6.283185307179586) * value);
        const T ratio = splat<T>(0.5) * squareRoot(measuring > zero ? meanD3 / meanD2 : zero);
        const T m = ratio < one ? ratio : one;
        const T arc = (arcSine(m) / splat<T>(3.141592653589793)) * splat<T>(1.000001);
        const T raised = measuring > zero ? arc : zero;
        const T widest = rate < raised ? raised : rate;
        const T headroom = splat<T>(0.45) - (increment + poison);
        const T failing = headroom - splat<T>(2.0) * widest >= slope ? zero : acting;
        return sumOf(failing) == 0;
    }
};

// Pass three: the depth glides to its goal, the level and the feedback to theirs, and the sine of the
// phase (with the modulation scaled by the depth and the feedback) is faded near half the rate and
// scaled by level and amp. Returns the output sample. Without `Feedback` the caller guarantees that the
// smoothed feedback and its target are 0, where the feedback term, (y2 + y1) × 0, cannot change the
// phase (a zero added to the rest of the sum, whatever its sign, leaves its value and the sine alike):
// leaving it out takes the sine off the chain from one sample to the next. `Near`: no phase of the
// chunk is 2^51 or more away from 0.
template <class T, class F, bool Feedback, bool Near>
[[gnu::always_inline]] inline F fmSine(FmVoiceState<T>& s, const F& amp, const T& d, const T& increment,
                                      const T& goal, const T& levelTarget, const T& feedbackTarget,
                                      const FmRates& k) {
    const T zero = splat<T>(0.0), one = splat<T>(1.0);
    const F zeroSingle = splatSingle<F>(0.0f);
    const T a = widen((amp - amp) == zeroSingle ? amp : zeroSingle);
    s.depth = s.depth + (goal - s.depth) * (goal < s.depth ? splat<T>(k.depthFall) : splat<T>(k.depthRise));
    s.smoothLevel = s.smoothLevel + (levelTarget - s.smoothLevel) * splat<T>(k.glide);
    s.smoothFeedback = s.smoothFeedback + (feedbackTarget - s.smoothFeedback) * splat<T>(k.glide);

    const T modulated = s.depth * d + s.phaseAcc;
    const T phase =
        fractionOf<T, Near>(Feedback ? (s.y2 + s.y1) * (s.smoothFeedback * splat<T>(0.5)) + modulated : modulated);
    const T sine = widen(sineOfTurn<T, F>(phase));
    const T faded = (splat<T>(0.475) - magnitude(increment)) * splat<T>(28.571428571428569);
    const T fade = faded < zero ? zero : (faded > one ? one : faded);
    const F out = narrow(((fade * s.smoothLevel) * a) * sine);

    s.phaseAcc = fractionOf<T, Near>(s.phaseAcc + increment);
    s.y2 = s.y1;
    s.y1 = sine;
    return out;
}

} // namespace se::dsp

namespace se::graph {

template <int Lanes>
class FmOperatorLanes {
public:
    static_assert(Lanes == 1 || Lanes == 8);
    // Port and setting indices of "fm.op@1", in registry order.
    enum Input { Freq, Pm, Amp, Pitch };
    enum Output { Out };
    enum Setting { Ratio, Fine, Level, Feedback, Velocity, KeyScale, PhaseOffset };

    FmOperatorLanes() {
        std::memset(&state_, 0, sizeof state_);
        for (int l = 0; l < Lanes; ++l) {
            state_.depth[l] = 1;
            state_.smoothLevel[l] = Lanes == 1 ? 1 : 0;
            firstRun_[l] = startRequest_[l] = readPending_[l] = 1;
            exponentKey_[l] = ceilingKey_[l] = std::numeric_limits<double>::quiet_NaN();
            exponentValue_[l] = ceilingValue_[l] = 0;
            controlPitch_[l] = 0;
            controlFreq_[l] = 0;
        }
    }

    // Loading thread: the rate's constants; every lane's recurrence back at rest, its levels snapped and
    // its controls read at its next chunk. Start requests and caches stay.
    void prepare(double sampleRate) {
        rates_.prepare(sampleRate);
        for (int l = 0; l < Lanes; ++l) {
            reset(l);
            firstRun_[l] = readPending_[l] = 1;
        }
    }

    // Audio thread: a note on one lane; flags 1 from silence (the lane resets at its next active call).
    void start(int lane, int32_t flags) {
        startRequest_[lane] = uint8_t((startRequest_[lane] != 0 ? 1 : 0) | (flags & 0xFF));
    }

    // Audio thread: `frames` frames of lanes 0..W-1 in the lanes of mask. inputs are the four port
    // buffers, interleaved by W; velocity and note give lane l's values at [l].
    template <int W>
    void render(const float* const* inputs, float* out, const float* settings, int32_t frames, uint32_t mask,
                const float* velocity, const float* note, uint64_t sampleTime, bool eventPlayed);

    void swap(FmOperatorLanes& other) { std::swap(*this, other); }

    // Lane l's smoothed feedback amount (for tests).
    double feedbackOf(int lane) const { return state_.smoothFeedback[lane]; }
    double depthOf(int lane) const { return state_.depth[lane]; }
    // How often the limiter acted in a chunk of a group of lanes: with its goal worked out sample by
    // sample, or left out as 1 throughout (for tests).
    struct LimiterCounts {
        uint64_t evaluated = 0, skipped = 0;
    };

    // For tests: work out the limiter's goal at every sample where it acts, never leaving it out; and how
    // often, in chunks of a group of lanes, it was worked out and left out.
    void limitEverySample(bool always) { limitEverySample_ = always; }
    // For tests: eight lanes as one vector of eight (true) or two of four, whatever the processor.
    void useWideVectors(bool wide) { wide_ = wide; }
    LimiterCounts limiterCounts() const { return counts_; }

private:
    static constexpr int32_t maxChunks = 512 / dsp::fmStep + 1;
    // Per call: the lanes' level targets, the chunks' first frames and each chunk's multiplier and
    // feedback target per lane. It lives on the stack of the call, not in the instance.
    struct Chunks {
        alignas(32) double levelTarget[Lanes];
        int32_t start[maxChunks + 1];
        alignas(32) double multiplier[maxChunks][Lanes];
        alignas(32) double feedback[maxChunks][Lanes];
    };

    struct Lanewise {
        alignas(32) double phaseAcc[Lanes], y1[Lanes], y2[Lanes], lastPm[Lanes], lastD1[Lanes], lastD2[Lanes],
            peakD1[Lanes], peakPm[Lanes], meanD2[Lanes], meanD3[Lanes], depth[Lanes], smoothLevel[Lanes],
            smoothFeedback[Lanes], modulatedRun[Lanes], warmup[Lanes], hasHistory[Lanes];
    };

    void reset(int l) {
        state_.phaseAcc[l] = state_.y1[l] = state_.y2[l] = 0;
        state_.lastPm[l] = state_.lastD1[l] = state_.lastD2[l] = 0;
        state_.peakD1[l] = state_.peakPm[l] = state_.meanD2[l] = state_.meanD3[l] = 0;
        state_.modulatedRun[l] = state_.warmup[l] = state_.hasHistory[l] = 0;
        state_.depth[l] = 1;
    }

    // The state of lanes at..at+width(T)-1 in T, and back for the lanes of `keep`.
    template <class T>
    static constexpr T dsp::FmVoiceState<T>::*voiceFields[16] = {
        &dsp::FmVoiceState<T>::phaseAcc,     &dsp::FmVoiceState<T>::y1,          &dsp::FmVoiceState<T>::y2,
        &dsp::FmVoiceState<T>::lastPm,       &dsp::FmVoiceState<T>::lastD1,      &dsp::FmVoiceState<T>::lastD2,
        &dsp::FmVoiceState<T>::peakD1,       &dsp::FmVoiceState<T>::peakPm,      &dsp::FmVoiceState<T>::meanD2,
        &dsp::FmVoiceState<T>::meanD3,       &dsp::FmVoiceState<T>::depth,       &dsp::FmVoiceState<T>::smoothLevel,
        &dsp::FmVoiceState<T>::smoothFeedback, &dsp::FmVoiceState<T>::modulatedRun, &dsp::FmVoiceState<T>::warmup,
        &dsp::FmVoiceState<T>::hasHistory};
    static constexpr double (Lanewise::*laneFields[16])[Lanes] = {
        &Lanewise::phaseAcc, &Lanewise::y1,     &Lanewise::y2,          &Lanewise::lastPm,
        &Lanewise::lastD1,   &Lanewise::lastD2, &Lanewise::peakD1,      &Lanewise::peakPm,
        &Lanewise::meanD2,   &Lanewise::meanD3, &Lanewise::depth,       &Lanewise::smoothLevel,
        &Lanewise::smoothFeedback, &Lanewise::modulatedRun, &Lanewise::warmup, &Lanewise::hasHistory};

    template <class T>
    void load(dsp::FmVoiceState<T>& s, int at) const {
        for (int f = 0; f < 16; ++f) dsp::loadVector(s.*voiceFields<T>[f], (state_.*laneFields[f]) + at);
    }
    template <class T>
    void store(const dsp::FmVoiceState<T>& s, int at, uint32_t keep) {
        for (int f = 0; f < 16; ++f) {
            const T value = s.*voiceFields<T>[f];
            double* to = (state_.*laneFields[f]) + at;
            for (int i = 0; i < dsp::widthOf<T>; ++i)
                if ((keep >> (at + i)) & 1u) to[i] = dsp::elementOf(value, i);
        }
    }

    // The sample loop over every chunk of G groups side by side: lanes 4g..4g+3 (T a vector) or lane g
    // (T double) for g < G, so that the chains from one sample to the next of the groups overlap.
    template <class T, class F, int W, int G>
    SE_WIDE_VECTOR_CLONES void renderGroups(const float* const* inputs, float* out, const Chunks& chunk,
                                            int32_t chunks, uint32_t mask,
                                            float phaseOffset);

    // Frames from..to-1 (one chunk, at most fmStep frames) of the groups of renderGroups, inlined into
    // each of its copies, in the three passes of the recurrence. The limiter's goals are worked out only
    // for a group whose bounds do not show them all to be 1, or for every group when `everySample`.
    template <class T, class F, int W, int G, bool Feedback>
    [[gnu::always_inline]] static void renderFrames(dsp::FmVoiceState<T> (&s)[G], const T (&lanes)[G],
                                                    const T (&level)[G], const T (&m)[G], const T (&feedback)[G],
                                                    const float* const* inputs, float* out, int32_t from, int32_t to,
                                                    float phaseOffset, const dsp::FmRates& k, bool everySample,
                                                    LimiterCounts& counts) {
        constexpr int n = dsp::widthOf<T>;
        const float* freq = inputs[Freq];
        const float* pm = inputs[Pm];
        const float* amp = inputs[Amp];
        const F offset = dsp::splatSingle<F>(phaseOffset);
        const bool shifted = phaseOffset != 0;
        const int32_t frames = to - from;
        dsp::FmTrace<T> trace[dsp::fmStep][G];
        dsp::FmLimitBounds<T> bounds[G];
        for (int32_t f = 0; f < frames; ++f) {
            for (int g = 0; g < G; ++g) {
                F hz, modulation;
                dsp::loadVector(hz, freq + (from + f) * W + n * g);
                dsp::loadVector(modulation, pm + (from + f) * W + n * g);
                if (shifted) modulation = modulation + offset;
                dsp::fmTrack(s[g], trace[f][g], hz, modulation, m[g], lanes[g], k);
                bounds[g].take(trace[f][g]);
            }
        }
        T goal[dsp::fmStep][G];
        for (int g = 0; g < G; ++g) {
            const bool acts = bounds[g].acts();
            if (acts && (everySample || !bounds[g].clear())) {
                if (bounds[g].measures())
                    for (int32_t f = 0; f < frames; ++f) goal[f][g] = dsp::fmDepthGoal<T, true>(trace[f][g]);
                else
                    for (int32_t f = 0; f < frames; ++f) goal[f][g] = dsp::fmDepthGoal<T, false>(trace[f][g]);
                ++counts.evaluated;
            } else {
                for (int32_t f = 0; f < frames; ++f) goal[f][g] = dsp::splat<T>(1.0);
                counts.skipped += acts ? 1 : 0;
            }
        }
        bool near = true;
        for (int g = 0; g < G; ++g) near = near && bounds[g].near();
        if (near)
            sinePass<T, F, W, G, Feedback, true>(s, trace, goal, level, feedback, amp, out, from, frames, k);
        else
            sinePass<T, F, W, G, Feedback, false>(s, trace, goal, level, feedback, amp, out, from, frames, k);
    }

    // The third pass of renderFrames.
    template <class T, class F, int W, int G, bool Feedback, bool Near>
    [[gnu::always_inline]] static void sinePass(dsp::FmVoiceState<T> (&s)[G], const dsp::FmTrace<T> (&trace)[dsp::fmStep][G],
                                                const T (&goal)[dsp::fmStep][G], const T (&level)[G],
                                                const T (&feedback)[G], const float* amp, float* out, int32_t from,
                                                int32_t frames, const dsp::FmRates& k) {
        constexpr int n = dsp::widthOf<T>;
        for (int32_t f = 0; f < frames; ++f) {
            for (int g = 0; g < G; ++g) {
                F gain;
                dsp::loadVector(gain, amp + (from + f) * W + n * g);
                const F y = dsp::fmSine<T, F, Feedback, Near>(s[g], gain, trace[f][g].d, trace[f][g].increment,
                                                              goal[f][g], level[g], feedback[g], k);
                dsp::storeVector(out + (from + f) * W + n * g, y);
            }
        }
    }

    dsp::FmRates rates_;
    Lanewise state_;
    double exponentKey_[Lanes], exponentValue_[Lanes], ceilingKey_[Lanes], ceilingValue_[Lanes];
    float controlPitch_[Lanes];
    double controlFreq_[Lanes];
    uint8_t firstRun_[Lanes], startRequest_[Lanes], readPending_[Lanes];
    bool limitEverySample_ = false;
    bool wide_ = dsp::wideVectorsNative();
    LimiterCounts counts_;
};

template <int Lanes>
template <int W>
void FmOperatorLanes<Lanes>::render(const float* const* inputs, float* out, const float* settings, int32_t frames,
                                    uint32_t mask, const float* velocity, const float* note, uint64_t sampleTime,
                                    bool eventPlayed) {
    static_assert(W >= 1 && W <= Lanes);
    mask &= W == 8 ? 0xFFu : (1u << W) - 1;
    for (int l = 0; l < W; ++l) {
        if (!((mask >> l) & 1u) || startRequest_[l] == 0) continue;
        reset(l);
        firstRun_[l] = readPending_[l] = 1;
        startRequest_[l] = 0;
    }
    if (frames <= 0) return;
    if (mask == 0) {
        // No lane sounds: silence on every lane of the width, so that no lane keeps an earlier call's samples.
        std::fill_n(out, size_t(frames) * W, 0.0f);
        return;
    }

    // Per call: the level targets, the ratio, the phase offset and the feedback goal.
    Chunks chunk;
    const auto clamped = [](float x) { return !(x > 0) ? 0.0f : (x > 1 ? 1.0f : x); };
    const float sensitivity = clamped(settings[Velocity]), keyScale = clamped(settings[KeyScale]);
    for (int l = 0; l < W; ++l) {
        float key = 1;
        if (std::isfinite(note[l]) && keyScale > 0) {
            const float n = !(note[l] > 0) ? 0.0f : (note[l] > 127 ? 127.0f : note[l]);
            key = std::fmin(2.0f, std::exp2(-(n - 60) * keyScale / 12));
        }
        const float target = settings[Level] * (clamped(velocity[l]) * sensitivity + (1 - sensitivity)) * key;
        chunk.levelTarget[l] = ((mask >> l) & 1u) ? double(clamped(target)) : 0.0;
    }
    const float ratioSetting = settings[Ratio];
    const double ratio = ratioSetting < 0.5f ? 0.5 : double(std::fmin(16.0f, ratioSetting));
    const float phaseOffset = settings[PhaseOffset] / 360;
    const double goal = double(clamped(settings[Feedback])) * 0.25;
    const double fine = double(settings[Fine]) / 1200;

    // The control step of every chunk, lane by lane.
    int32_t chunks = 0;
    for (int32_t i = 0; i < frames; ++chunks) {
        const auto grid = int32_t((sampleTime + uint64_t(i)) % dsp::fmStep);
        const int32_t n = std::min(frames - i, dsp::fmStep - grid);
        chunk.start[chunks] = i;
        for (int l = 0; l < W; ++l) {
            if (!((mask >> l) & 1u)) {
                chunk.multiplier[chunks][l] = chunk.feedback[chunks][l] = 0;
                continue;
            }
            if (grid == 0 || readPending_[l] || (i == 0 && eventPlayed)) {
                controlPitch_[l] = inputs[Pitch][i * W + l];
                const float hz = inputs[Freq][i * W + l];
                controlFreq_[l] = std::isfinite(hz) ? double(hz) : 0.0;
                readPending_[l] = 0;
            }
            const float pitch = controlPitch_[l];
            const double octaves = std::isfinite(pitch) ? double(pitch > 10 ? 10.0f : (pitch < -10 ? -10.0f : pitch)) : 0.0;
            const double exponent = fine + octaves;
            if (!(exponent == exponentKey_[l])) {
                exponentKey_[l] = exponent;
                exponentValue_[l] = std::exp2(exponent);
            }
            const double m = exponentValue_[l] * ratio;
            if (firstRun_[l]) {
                state_.smoothLevel[l] = chunk.levelTarget[l];
                const double ceiling = dsp::feedbackCeiling(std::fabs(controlFreq_[l] * m / rates_.rate));
                state_.smoothFeedback[l] = ceiling < goal ? ceiling : goal;
                firstRun_[l] = 0;
            }
            const double x = controlFreq_[l] * m * rates_.inverseRate;
            if (!(x == ceilingKey_[l])) {
                ceilingKey_[l] = x;
                ceilingValue_[l] = dsp::feedbackCeiling(std::fabs(x));
            }
            chunk.multiplier[chunks][l] = m;
            chunk.feedback[chunks][l] = ceilingValue_[l] < goal ? ceilingValue_[l] : goal;
        }
        i += n;
    }
    chunk.start[chunks] = frames;

    if constexpr (W == 8) {
        if (wide_)
            renderGroups<dsp::WidePhaseVector, dsp::WideSampleVector, W, 1>(inputs, out, chunk, chunks, mask, phaseOffset);
        else
            renderGroups<dsp::PhaseVector, dsp::SampleVector, W, 2>(inputs, out, chunk, chunks, mask, phaseOffset);
    } else if constexpr (W == 4) {
        renderGroups<dsp::PhaseVector, dsp::SampleVector, W, 1>(inputs, out, chunk, chunks, mask, phaseOffset);
    } else {
        renderGroups<double, float, W, W>(inputs, out, chunk, chunks, mask, phaseOffset);
    }
}

template <int Lanes>
template <class T, class F, int W, int G>
void FmOperatorLanes<Lanes>::renderGroups(const float* const* inputs, float* out, const Chunks& chunk,
                                          int32_t chunks, uint32_t mask,
                                          float phaseOffset) {
    constexpr int n = dsp::widthOf<T>;
    T lanes[G];
    dsp::FmVoiceState<T> s[G];
    T level[G];
    for (int g = 0; g < G; ++g) {
        if constexpr (n == 1) {
            lanes[g] = ((mask >> g) & 1u) ? 1.0 : 0.0;
        } else {
            for (int i = 0; i < n; ++i) lanes[g][i] = ((mask >> (n * g + i)) & 1u) ? 1.0 : 0.0;
        }
        load(s[g], n * g);
        dsp::loadVector(level[g], chunk.levelTarget + n * g);
    }
    const dsp::FmRates k = rates_;
    for (int32_t c = 0; c < chunks; ++c) {
        T m[G], feedback[G];
        bool still = true; // no feedback anywhere, and none to come in this chunk
        for (int g = 0; g < G; ++g) {
            dsp::loadVector(m[g], chunk.multiplier[c] + n * g);
            dsp::loadVector(feedback[g], chunk.feedback[c] + n * g);
            for (int i = 0; i < n; ++i)
                still = still && dsp::elementOf(s[g].smoothFeedback, i) == 0 && dsp::elementOf(feedback[g], i) == 0;
        }
        const int32_t from = chunk.start[c], to = chunk.start[c + 1];
        if (still)
            renderFrames<T, F, W, G, false>(s, lanes, level, m, feedback, inputs, out, from, to, phaseOffset, k,
                                            limitEverySample_, counts_);
        else
            renderFrames<T, F, W, G, true>(s, lanes, level, m, feedback, inputs, out, from, to, phaseOffset, k,
                                           limitEverySample_, counts_);
    }
    for (int g = 0; g < G; ++g) store(s[g], n * g, mask);
}

} // namespace se::graph

#pragma GCC diagnostic pop
