/*
 * Renders a piano key's strings as up to three unison strings of two polarizations each: six
 * feedback loops, each made of a delay line, a fractional-delay allpass, a chain of dispersion
 * allpasses and a one-pole loss filter. process splits each block at multiples of 32 samples of
 * sample time. update turns the inputs and settings into StringParams at those points.
 * renderUnison redesigns the loops whose parameters changed, copies them into vector lanes, runs
 * them together and copies their state back. A damper ramp, a short release noise and the key's
 * level and pan follow, and each loop's level_ tells busy when the key has fallen silent.
 */
#include "modules/piano/PianoStringsModule.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "modules/ModuleMath.h"
#include "modules/dsp/Vectorize.h"
#include "modules/piano/Dispersion.h"
#include "modules/strings/Flushed.h"

namespace se::graph {
namespace {

// Parameters refresh on sample times that are multiples of 32, and the damper ramp steps along the
// same grid.
constexpr uint32_t grid = 32;

// Unison spread in cents at a detune of 1, by string count and string.
constexpr double spread[3][3] = {{0, 0, 0}, {-0.5, 0.5, 0}, {-1.0, 0.3, 1.0}};

// An integer hash: the same input always gives the same output, so each note's string offsets
// never vary.
uint32_t mix(uint32_t x) {
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    x *= 3266489917u;
    x ^= x >> 16;
    return x;
}

} // namespace

// ---- One polarization ---------------------------------------------------------------------------

uint64_t PianoStringPolarization::lineLength(double sampleRate) {
    // Holds the longest period, at the 20 Hz floor that design uses, plus a margin: at 48 kHz,
    // 2400 + 16 = 2416 rounds up to 4096.
    return std::bit_ceil(uint64_t(std::floor(sampleRate / 20)) + 16);
}

void PianoStringPolarization::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    line_.assign(lineLength(sampleRate), 0.0f);
    mask_ = line_.size() - 1;
    // Sets the remembered parameters and marks the loop as not cleared, so the clear below really
    // zeroes everything.
    key_ = {261.63, 0, 10, 1};
    cleared_ = false;
    clear();
}

void PianoStringPolarization::clear() {
    // A loop that has not run since it was cleared is still clear: a string the key does not play is
    // cleared at every chunk, and its line is long.
    if (cleared_) return;
    cleared_ = true;
    std::fill(line_.begin(), line_.end(), 0.0f);
    write_ = 0;
    tuning_ = 0;
    loss_ = 0;
    states_.fill(0);
    level_ = 0;
    blockPeak_ = 0;
}

void PianoStringPolarization::design(const PolarizationParams& p) {
    // Dispersion is redesigned only when the fundamental or the inharmonicity changes; a change of
    // decay keeps stages_ and dispersion_.
    const bool same = p.fundamental == key_.fundamental && p.inharmonicity == key_.inharmonicity;
    key_ = p;
    const double sr = sampleRate_;
    const double f = clamped(p.fundamental, 20, 0.45 * sr);
    const double period = sr / f;
    const double w0 = 2 * pi * f / sr;
    const double c0 = std::cos(w0), s0 = std::sin(w0);
    // wh is where the high-frequency gain applies: 2.5 f but at least 4 kHz, and at most 0.4 of
    // the rate.
    const double wh = 2 * pi * std::min(0.4 * sr, std::max(2.5 * f, 4000.0)) / sr;
    const double ch = std::cos(wh);
    // Gain per period for a 60 dB fall in decay seconds: at 48 kHz, 261.63 Hz (period 183.5) and 8
    // s it is 10^(-550.5 / 384000), about 0.9967.
    const double gDC = std::pow(10.0, -3 * period / (std::max(0.05, p.decay) * sr));
    const double gHF = std::pow(10.0, -3 * period / (std::max(0.02, std::min(p.decay, p.trebleDecay)) * sr));

    double p1;
    const double rho2 = gDC * gDC / (gHF * gHF);
    const double j = rho2 - 1;
    if (std::fabs(j) <= 1e-12) {
        p1 = 0;
    } else {
        // p1 is the loss pole that makes the filter's squared gain at w0, over that at wh, equal
        // rho2. From 1 - 2p ch + p² = rho2 (1 - 2p c0 + p²) comes j p² + fq p + j = 0, whose roots
        // multiply to 1, so the root in [0, 1) is chosen. Equal gains give no pole, and no real
        // root gives 1, which the bounds below then cut.
        const double fq = -2 * (rho2 * c0 - ch);
        const double disc = fq * fq - 4 * j * j;
        if (disc < 0) {
            p1 = 1;
        } else {
            const double l1 = (-fq - std::sqrt(disc)) / (2 * j);
            const double l2 = (std::sqrt(disc) - fq) / (2 * j);
            p1 = (l1 >= 0 && l1 < 1) ? l1 : l2;
        }
    }
    double p2 = 0;
    // p2 bounds the pole so that a gain of gDC at w0 keeps the DC gain b0 / (1 - p) at most 1.
    // gDC²(1 - 2p c0 + p²) ≤ (1 - p)² reduces to k p² - l p + k ≥ 0, which holds below the smaller
    // root; that root is taken with a 0.999 margin.
    const double k = 1 - gDC * gDC;
    if (k > 1e-15) {
        const double l = 2 * (1 - gDC * gDC * c0);
        const double disc = l * l - 4 * k * k;
        p2 = disc >= 0 ? 0.999 * (l - std::sqrt(disc)) / (2 * k) : 0;
    }
    // The pole takes the smallest bound, which is also at most 0.9 and at most 0.3 period / (1 +
    // 0.3 period), that is 0.75 for a 10-sample period; a NaN becomes 0.
    double pole = std::max(0.0, std::min({p1, p2, 0.9, 0.3 * period / (1 + 0.3 * period)}));
    if (std::isnan(pole)) pole = 0;
    pole_ = float(pole);
    // lambda is the loss filter's phase delay at w0 in samples, and it is taken off the loop
    // length below.
    const double lambda = std::atan2(pole * s0, 1 - pole * c0) / w0;

    if (!same) {
        const se::dsp::DispersionDesign d = se::dsp::findDispersion(f, p.inharmonicity, pole, sr);
        stages_ = d.stages;
        dispersion_ = d.coefficient;
    }
    const double a = dispersion_;
    // tau is each dispersion stage's phase delay at w0, summed over the stages, plus lambda; the
    // delay line and the tuning allpass supply the rest of the period.
    const double tau = stages_ * (1 - 2 * std::atan2(a * s0, 1 + a * c0) / w0) + lambda;
    double delay = period - tau;
    delay = delay < 1.5 ? 1.5 : std::min(delay, double(line_.size()) - 4);
    // The integer part is floor(delay - 0.5), so frac usually lies in 0.5..1.5: a delay of 178.2
    // gives delay_ 177 and frac 1.2.
    delay_ = std::max<int64_t>(1, int64_t(std::floor(delay - 0.5)));
    const double frac = delay - double(delay_);
    double d = frac;
    // eta = (1 - d)/(1 + d) delays by d only at low frequencies, so four steps adjust d until the
    // allpass's phase delay at w0 matches frac, keeping d within 0.05..2.5.
    for (int i = 0; i < 4; ++i) {
        const double eta = (1 - d) / (1 + d);
        const double tauEta = 1 - 2 * std::atan2(eta * s0, 1 + eta * c0) / w0;
        d = std::clamp(d + frac - tauEta, 0.05, 2.5);
    }
    eta_ = float((1 - d) / (1 + d));
    // b0 gives the loop a gain of gDC at w0, capped just under 1 - pole so the DC gain stays below
    // 1.
    b0_ = float(std::min(0.99999 * (1 - pole), gDC * std::abs(1.0 - pole * std::polar(1.0, -w0))));
}

// ---- The loops side by side ---------------------------------------------------------------------

// A key's loops are independent of one another, and each is a long chain of dependent steps per
// sample (up to 26 filters in a row), so they run side by side, one loop to a vector lane. Each lane
// does its loop's arithmetic in the scalar order, so the sound does not depend on the lanes.
using LaneVector = float __attribute__((vector_size(32)));
using LaneMask = int32_t __attribute__((vector_size(32)));
constexpr int laneCount = 8;

struct PolarizationLanes {
    int32_t used = 0;                     // lanes 0 .. used - 1 hold loops; the others stay silent
    // Bounds of the lanes' stage counts; when they are equal, runLanes skips the per-stage
    // selects.
    int32_t fewestStages = PianoStringPolarization::maxStages, mostStages = 0;
    uint64_t mask = 0;                    // the lines' common mask
    float* line[laneCount] = {};
    uint64_t write[laneCount] = {};
    uint64_t delay[laneCount] = {};
    LaneVector eta{}, a{}, b0{}, pole{}, gIn{}, gOut{};
    LaneVector tuning{}, loss{}, peak{};
    LaneVector states[PianoStringPolarization::maxStages]{};
    LaneMask stageOn[PianoStringPolarization::maxStages]{}; // all ones where the lane's loop has the stage
};

namespace {

// |v| on every lane (by reference, like every vector here: no vector crosses a call between
// instruction sets).
[[gnu::always_inline]] inline void magnitudes(const LaneVector& v, LaneVector& m) {
    // Clears each lane's sign bit through an integer view of the bits.
    m = LaneVector(LaneMask(v) & 0x7fffffff);
}

// flushed() on every lane.
[[gnu::always_inline]] inline void flushLanes(LaneVector& v) {
    LaneVector m;
    magnitudes(v, m);
    // Zeroes values below 1e-15, values above the float range, and NaN, which fails both
    // comparisons, so denormals and overflow do not linger in a loop's state.
    const LaneMask keep = (m >= 1e-15f) & (m <= 3.4e38f);
    v = keep ? v : LaneVector{};
}

// One chunk of every lane's loop; `sameStages` when every lane has `mostStages` stages.
template <bool sameStages>
[[gnu::always_inline]] inline void runLanes(PolarizationLanes& k, const float* input, float* output, int32_t count) {
    using V = LaneVector;
    constexpr int maxStages = PianoStringPolarization::maxStages;
    // The lane arrays and states are copied into locals for the chunk and written back at its end.
    const int used = k.used;
    const int stages = k.mostStages;
    const uint64_t mask = k.mask;
    float* line[laneCount];
    uint64_t write[laneCount], delay[laneCount];
    for (int lane = 0; lane < laneCount; ++lane) {
        line[lane] = k.line[lane];
        write[lane] = k.write[lane];
        delay[lane] = k.delay[lane];
    }
    V states[maxStages];
    LaneMask on[maxStages];
    for (int s = 0; s < stages; ++s) {
        states[s] = k.states[s];
        on[s] = k.stageOn[s];
    }
    const V eta = k.eta, a = k.a, b0 = k.b0, pole = k.pole, gIn = k.gIn, gOut = k.gOut;
    V tuning = k.tuning, loss = k.loss, peak = k.peak;
    for (int32_t i = 0; i < count; ++i) {
        V x{};
        // Each used lane reads its line delay samples behind its write position. delay_ is at
        // least 1, so the read always finds a sample written earlier. Unused lanes read 0 and have
        // zero coefficients, because the lanes start value-initialised.
        for (int lane = 0; lane < used; ++lane) x[lane] = line[lane][(write[lane] - delay[lane]) & mask];
        // The fractional-delay allpass in a one-state form; tuning carries its state from sample
        // to sample.
        V y = eta * x + tuning;
        tuning = x - eta * y;
        flushLanes(tuning);
        for (int s = 0; s < stages; ++s) {
            const V out = a * y + states[s];
            V state = y - a * out;
            flushLanes(state);
            if constexpr (sameStages) {
                states[s] = state;
                y = out;
            } else {
                // A lane whose loop has fewer stages passes y through unchanged and keeps that
                // stage's state frozen.
                states[s] = on[s] ? state : states[s];
                y = on[s] ? out : y;
            }
        }
        // The one-pole loss filter: loss = b0 y + pole loss.
        loss = b0 * y + pole * loss;
        flushLanes(loss);
        V e = input[i] * gIn + loss;
        V m;
        magnitudes(e, m);
        // Saturation is checked across the used lanes first, so the common case skips the scalar
        // correction.
        const LaneMask over = m > 4.0f;
        bool saturated = false;
        for (int lane = 0; lane < used; ++lane) saturated |= over[lane] != 0;
        if (saturated) {
            for (int lane = 0; lane < used; ++lane) {
                const float magnitude = std::fabs(e[lane]);
                // Above 4 the magnitude becomes 4 + tanh(|e| - 4), which stays under 5: 6 becomes
                // about 4.96.
                if (magnitude > 4) e[lane] = std::copysign(4 + std::tanh(magnitude - 4), e[lane]);
            }
            magnitudes(e, m);
        }
        const V shares = e * gOut;
        float sum = output[i];
        for (int lane = 0; lane < used; ++lane) {
            // The new sample goes into the line at write, and each lane's share e gOut is added to
            // what output already holds.
            line[lane][write[lane]] = e[lane];
            write[lane] = (write[lane] + 1) & mask;
            sum += shares[lane];
        }
        output[i] = sum;
        // Keeps each lane's largest magnitude in the chunk. A NaN replaces it and then stays,
        // because both comparisons fail, so leave can detect the NaN.
        peak = ((m > peak) | (m != m)) ? m : peak;
    }
    for (int lane = 0; lane < laneCount; ++lane) k.write[lane] = write[lane];
    for (int s = 0; s < stages; ++s) k.states[s] = states[s];
    k.tuning = tuning;
    k.loss = loss;
    k.peak = peak;
}

// Adds one chunk of the lanes' loops, driven by `input`, into `output`.
SE_VECTOR_CLONES void renderLanes(PolarizationLanes& lanes, const float* input, float* output, int32_t count) {
    if (lanes.fewestStages == lanes.mostStages)
        runLanes<true>(lanes, input, output, count);
    else
        runLanes<false>(lanes, input, output, count);
}

} // namespace

void PianoStringPolarization::enter(PolarizationLanes& k, int lane, const PolarizationParams& p, float gIn,
                                    float gOut) {
    // Redesigns only when one of the four parameters differs from the last design; gIn and gOut
    // change on every call without one.
    if (p.fundamental != key_.fundamental || p.inharmonicity != key_.inharmonicity || p.decay != key_.decay ||
        p.trebleDecay != key_.trebleDecay)
        design(p);
    // Entering marks the loop as not cleared, so a later clear will zero it again.
    cleared_ = false;
    // used, the stage bounds and the mask accumulate over the enter calls on one fresh
    // PolarizationLanes. The lines share one mask because prepare gives every polarization the
    // same rate.
    k.used = std::max(k.used, lane + 1);
    k.fewestStages = std::min(k.fewestStages, stages_);
    k.mostStages = std::max(k.mostStages, stages_);
    k.mask = mask_;
    k.line[lane] = line_.data();
    k.write[lane] = write_;
    k.delay[lane] = uint64_t(delay_);
    k.eta[lane] = eta_;
    k.a[lane] = dispersion_;
    k.b0[lane] = b0_;
    k.pole[lane] = pole_;
    k.gIn[lane] = gIn;
    k.gOut[lane] = gOut;
    k.tuning[lane] = tuning_;
    k.loss[lane] = loss_;
    k.peak[lane] = blockPeak_;
    for (int s = 0; s < maxStages; ++s) {
        k.states[s][lane] = states_[size_t(s)];
        // -1 sets every bit, which is the true value of a vector comparison, so the stage's
        // selects take the new values.
        k.stageOn[s][lane] = s < stages_ ? -1 : 0;
    }
}

void PianoStringPolarization::leave(const PolarizationLanes& k, int lane, bool end) {
    write_ = k.write[lane];
    tuning_ = k.tuning[lane];
    loss_ = k.loss[lane];
    blockPeak_ = k.peak[lane];
    for (int s = 0; s < maxStages; ++s) states_[size_t(s)] = k.states[s][lane];
    // A NaN peak means the loop's signal became NaN; the polarization is then cleared rather than
    // kept.
    if (std::isnan(blockPeak_)) {
        clear();
        return;
    }
    // At each grid boundary level_ decays by 0.9 or rises to the block's peak. Starting from 1 in
    // silence, it takes about 99 boundaries, some 3160 samples, to fall under busy's 0.00003.
    if (end) {
        level_ = std::max(level_ * 0.9f, blockPeak_);
        blockPeak_ = 0;
    }
}

// ---- The key's strings --------------------------------------------------------------------------

void PianoStringsModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    for (auto& polarization : polarizations_) polarization.prepare(sampleRate);
    se::dsp::warmDesignTables(sampleRate);
}

uint64_t PianoStringsModule::bytesFor(double sampleRate) {
    // The module itself plus six lines: three strings of two polarizations each.
    return sizeof(PianoStringsModule) + 6 * PianoStringPolarization::lineLength(sampleRate) * sizeof(float);
}

void PianoStringsModule::start(int32_t flags) {
    // Nonzero flags clear the strings; with 0, the loops keep whatever they still hold.
    if (flags != 0)
        for (auto& polarization : polarizations_) polarization.clear();
    damperDown_ = false;
    damperMix_ = 0;
    // Forces update on the next chunk, even off the grid.
    refreshPending_ = true;
}

bool PianoStringsModule::busy() {
    for (const auto& polarization : polarizations_)
        if (polarization.level() > 0.00003f) return true;
    // The key also stays busy for the first 35 ms of the release count, while the release noise
    // plays.
    return releaseCount_ < int32_t(std::trunc(0.035 * sampleRate_));
}

void PianoStringsModule::update(const ProcessBlock& block, int32_t frame, uint32_t phase) {
    const float* s = block.settings;
    // The frequency is Freq times 2^Pitch; a non-finite result counts as 1 Hz for both the note
    // and the fundamental.
    const double f = double(block.inputs[Freq][frame]) * std::exp2(double(block.inputs[Pitch][frame]));
    const double note = se::dsp::pianoNoteOfFrequency(std::isfinite(f) ? f : 1);
    const se::dsp::PianoNoteDesign d = se::dsp::pianoNoteDesign(note);
    key_ = d;
    const double ring = clamped(s[Ring], 0.1, 4);
    params_.fundamental = std::isfinite(f) ? std::max(1.0, f) : 1;
    // Strings rounds to 0..3; 0 keeps the key's own count.
    const int strings = int(std::trunc(clamped(s[Strings], 0, 3) + 0.5));
    params_.strings = strings == 0 ? d.strings : strings;
    // Detune shrinks with pitch: at 1046.5 Hz the factor is sqrt(0.25) = 0.5.
    params_.detune = std::sqrt(261.63 / std::max(20.0, params_.fundamental)) * clamped(s[Detune], 0, 10);
    params_.inharmonicity = d.inharmonicity * clamped(s[Stiffness], 0, 3);
    const double t = d.decay * ring;
    const double h = d.trebleDecay * ring * clamped(s[Brightness], 0.25, 4);
    // Aftersound rises for notes below 55, up to three times at note 36 and below.
    params_.aftersound = clamped(s[Aftersound], 0, 1) * (note < 55 ? 1 + 2 * std::min(1.0, (55 - note) / 19) : 1);
    params_.note = int(std::lround(std::clamp(note, -1e6, 1e6)));

    // A low gate lowers the damper only on keys that have one; the top keys ring on.
    if (block.section->gate < 0.5f && d.hasDamper) {
        if (!damperDown_) {
            damperDown_ = true;
            releaseCount_ = 0;
            float loudest = 0;
            for (const auto& polarization : polarizations_) loudest = std::max(loudest, polarization.level());
            const double n = params_.note;
            // The release noise's amplitude is 5% of the loudest polarization's level, up to 2.5
            // times that at note 21.
            releaseAmplitude_ = float(0.05 * std::max(0.0f, loudest) * (n < 60 ? 1 + 1.5 * std::min(1.0, (60 - n) / 39) : 1));
        }
        // damperMix_ advances by the samples left to the next grid point over 25 ms worth of
        // samples, so it reaches 1 after 25 ms: 1200 samples, or 37.5 grid steps, at 48 kHz.
        damperMix_ = std::min(1.0, damperMix_ + double(grid - phase) / (0.025 * sampleRate_));
        const double release = clamped(s[Release], 0.03, 3);
        // Decay moves geometrically from t toward min(release, t): t 8 s, release 0.3 s and mix
        // 0.5 give sqrt(8 x 0.3), about 1.55 s. The treble decay heads toward half the release.
        params_.decay = std::exp(std::log(t) + damperMix_ * (std::log(std::min(release, t)) - std::log(t)));
        params_.trebleDecay = std::exp(std::log(h) + damperMix_ * (std::log(std::min(0.5 * release, h)) - std::log(h)));
    } else {
        damperDown_ = false;
        damperMix_ = 0;
        params_.decay = t;
        params_.trebleDecay = h;
    }
    outputLevel_ = float(d.level);
    // Pan runs linearly from -0.75 at note 21 to 0.75 at note 108, with the centre at 64.5.
    pan_ = float(0.75 * std::clamp((note - 64.5) / 43.5, -1.0, 1.0));
}

void PianoStringsModule::renderUnison(const float* input, float* output, int32_t count, const StringParams& p,
                                      bool end) {
    // Zeroed first because renderLanes adds into output.
    std::fill(output, output + count, 0.0f);
    const int n = std::clamp(p.strings, 1, 3);
    const float g = 1.0f / float(n);
    // Aftersound polarizations decay 4 times slower below 523 Hz, falling to 1.3 times at 4186 Hz
    // and above.
    const double m = p.fundamental < 523 ? 4 : 4 - 2.7 * std::min(1.0, (p.fundamental - 523) / 3663);
    PolarizationLanes lanes;
    for (int s = 0; s < n; ++s) {
        // Hashes the note with the string index; mixing with three different constants gives three
        // values, each mapped from 0..2^32-1 onto -1..1.
        const uint32_t h = (uint32_t(p.note) * 2654435761u) ^ (40503u * uint32_t(s + 1));
        const double u1 = mix(h ^ 2246822519u) / 2147483647.5 - 1;
        const double u2 = mix(h ^ 2445500261u) / 2147483647.5 - 1;
        const double u3 = mix(h ^ 397355484u) / 2147483647.5 - 1;
        // Each string's tuning is its spread offset plus up to 0.35 detune cents either way from
        // u1.
        const double fs = p.fundamental * std::exp2((p.detune * spread[n - 1][s] + 0.35 * p.detune * u1) / 1200);
        const double jitter = 1 + 0.06 * u2;
        // Input gain within ±1 dB, that is 0.891..1.122.
        const float r = float(std::pow(10.0, u3 / 20));
        // Polarization 2s carries the string; 2s + 1 is tuned slightly sharp, decays m and 1.5
        // times slower, and takes aftersound times the input.
        polarizations_[size_t(2 * s)].enter(lanes, 2 * s,
                                            {fs, p.inharmonicity, p.decay * jitter, p.trebleDecay * jitter}, r, g);
        polarizations_[size_t(2 * s + 1)].enter(
            lanes, 2 * s + 1, {fs * 1.0000866471512175, p.inharmonicity, p.decay * m, p.trebleDecay * 1.5},
            float(p.aftersound) * r, g);
    }
    renderLanes(lanes, input, output, count);
    for (int lane = 0; lane < 2 * n; ++lane) polarizations_[size_t(lane)].leave(lanes, lane, end);
    // Strings beyond n are cleared; after the first time, clear returns at once.
    for (int s = n; s < 3; ++s) {
        polarizations_[size_t(2 * s)].clear();
        polarizations_[size_t(2 * s + 1)].clear();
    }
}

void PianoStringsModule::process(const ProcessBlock& block) {
    const int32_t frames = block.frames;
    float* out = block.outputs[Out];
    float* pan = block.outputs[Pan];
    const auto releaseLength = int32_t(std::trunc(0.035 * sampleRate_));
    for (int32_t i = 0; i < frames;) {
        // phase is the position in the 32-sample grid, and count runs to the next grid point or to
        // the block's end. With sampleTime 100 and 64 frames, the chunks are 28, 32 and 4, and end
        // is true for the first two.
        const uint32_t phase = uint32_t(block.sampleTime + uint64_t(i)) % grid;
        const int32_t count = std::min(int32_t(grid - phase), frames - i);
        const bool end = int32_t(grid - phase) <= frames - i;
        const bool damperWanted = block.section->gate < 0.5f && key_.hasDamper;
        // Update also runs when the wanted damper state differs from the current one, so a gate
        // change takes effect mid-grid.
        if (phase == 0 || refreshPending_ || (i == 0 && block.eventPlayed) || damperWanted != damperDown_)
            update(block, i, phase);
        refreshPending_ = false;
        renderUnison(block.inputs[In] + i, out + i, count, params_, end);
        // Release noise: xorshift white noise through two one-pole lowpasses at 0.12, faded by a
        // squared ramp over 35 ms.
        for (int32_t k = 0; k < count && releaseCount_ < releaseLength; ++k) {
            uint32_t x = noise_;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            noise_ = x;
            // The top 24 bits are mapped onto -1..1.
            const float white = float(x >> 8) * 0x1p-23f - 1.0f;
            releaseState1_ += (white - releaseState1_) * 0.12f;
            releaseState2_ += (releaseState1_ - releaseState2_) * 0.12f;
            const float fade = 1.0f - float(releaseCount_) / float(releaseLength);
            out[i + k] += releaseAmplitude_ * fade * fade * 4 * releaseState2_;
            ++releaseCount_;
        }
        for (int32_t k = 0; k < count; ++k) {
            // Level and pan are applied after the noise, so the key's level scales the noise too.
            out[i + k] *= outputLevel_;
            pan[i + k] = pan_;
        }
        i += count;
    }
}

void PianoStringsModule::swapState(Module& other) {
    // other must be a PianoStringsModule, as the static_cast assumes.
    auto& that = static_cast<PianoStringsModule&>(other);
    std::swap(key_, that.key_);
    std::swap(params_, that.params_);
    std::swap(outputLevel_, that.outputLevel_);
    std::swap(pan_, that.pan_);
    std::swap(refreshPending_, that.refreshPending_);
    // Swaps all six polarizations, lines and loop state included.
    std::swap(polarizations_, that.polarizations_);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(damperMix_, that.damperMix_);
    std::swap(damperDown_, that.damperDown_);
    std::swap(releaseCount_, that.releaseCount_);
    std::swap(releaseAmplitude_, that.releaseAmplitude_);
    std::swap(releaseState1_, that.releaseState1_);
    std::swap(releaseState2_, that.releaseState2_);
    std::swap(noise_, that.noise_);
}

} // namespace se::graph
