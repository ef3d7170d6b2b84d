/*
 * Turns a stereo input into the cello body's stereo output. The two inputs are averaged to mono,
 * and the mono signal runs through a bank of diffuse complex one-pole resonators with a direct
 * path and a high shelf. It then runs through a bank of fixed complex one-pole modes with separate
 * left and right output gains, and then through two peaking biquads per channel. Last come the
 * mid/side width and the dry mix. prepare must run before process, because it sets the rate that
 * every design reads, designs the diffuse bank, forces the fixed modes to be built and clears all
 * recursive state. process works in chunks of at most blockFrames through member scratch buffers.
 */
#include "modules/cello/CelloBodyFx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "modules/ModuleMath.h"
#include "modules/cello/CelloRandom.h"
#include "modules/dsp/Vectorize.h"

namespace se::graph {

namespace {

// The diffuse section's constants.
constexpr double diffuseLevel = 3, diffuseLow = 1000, diffuseHigh = 2000, diffuseQ = 110, diffuseDensity = 3;
// Fixed modes whose frequency at 48 kHz lies strictly between these bounds (in Hz) get their decay
// rate raised by the wolf setting.
constexpr double wolfLow = 161.92, wolfHigh = 213.44;

// A setting limited to [lo, hi]; a value that is not a number takes `otherwise`.
double setting(float value, double lo, double hi, double otherwise) {
    // The NaN test must come first: std::clamp compares with <, every comparison with NaN is
    // false, so NaN would pass through the clamp unchanged.
    return std::isnan(value) ? otherwise : std::clamp(double(value), lo, hi);
}

// The peaking equaliser of the common cookbook form, at f Hz with 2Q and amplitude A.
void peaking(double f, double twoQ, double A, double rate, float* c) {
    // Writes c as b0, b1, b2, a1, a2, all divided by a0, so that biquadStep can read it directly;
    // b1 and a1 are equal in this form. A above 1 boosts at f and A below 1 cuts there. A = 1
    // makes the numerator equal the denominator, so the filter is flat.
    const double w = 2 * pi * f / rate;
    const double alpha = std::sin(w) / twoQ;
    const double a0 = 1 + alpha / A;
    c[0] = float((1 + alpha * A) / a0);
    c[1] = float(-2 * std::cos(w) / a0);
    c[2] = float((1 - alpha * A) / a0);
    c[3] = float(-2 * std::cos(w) / a0);
    c[4] = float((1 - alpha / A) / a0);
}

// One transposed-direct-form-II step.
inline float biquadStep(const float* c, float* state, float x) {
    // state[0] and state[1] are the two delay registers. The feedback coefficients c[3] and c[4]
    // are subtracted, which matches the sign of the denominators that peaking and designDiffuse
    // build.
    const float y = c[0] * x + state[0];
    state[0] = c[1] * x - c[3] * y + state[1];
    state[1] = c[2] * x - c[4] * y;
    return y;
}

} // namespace

// The scratch buffers and mode arrays are members, and designDiffuse keeps its working arrays on
// the stack, so the object's size is the whole footprint.
uint64_t CelloBodyFx::bytesFor(double) {
    return sizeof(CelloBodyFx);
}

// sampleRate_ must be set before designDiffuse, which reads it directly and through shelfPower.
// Setting appliedSize_ to -1 makes setSizeAndWolf rebuild, because its clamped size is at least
// 0.5. The min caps each centre at 0.45 of the rate: at 600 Hz, for example, the 370 Hz equaliser
// moves to 270 Hz.
void CelloBodyFx::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    appliedSize_ = -1;
    designDiffuse();
    setSizeAndWolf(1, 0.7);
    float c[5];
    peaking(std::min(0.45 * sampleRate, 370.0), 3.6, 1.4125375446227544, sampleRate, c);
    eq1_ = {c[0], c[1], c[2], c[3], c[4]};
    peaking(std::min(0.45 * sampleRate, 290.0), 8, 0.7079457843841379, sampleRate, c);
    eq2_ = {c[0], c[1], c[2], c[3], c[4]};
    clearStates();
}

// Only the recursive states are cleared; coefficients and designs are kept.
void CelloBodyFx::clearStates() {
    std::fill(std::begin(fixedRe_), std::end(fixedRe_), 0.0f);
    std::fill(std::begin(fixedIm_), std::end(fixedIm_), 0.0f);
    std::fill(std::begin(diffuseRe_), std::end(diffuseRe_), 0.0f);
    std::fill(std::begin(diffuseIm_), std::end(diffuseIm_), 0.0f);
    // Each element is a row of two floats that decays to a pointer, so every biquad's two
    // registers are zeroed.
    for (auto* s : {eq1State_[0], eq1State_[1], eq2State_[0], eq2State_[1]}) s[0] = s[1] = 0;
    shelfState_[0] = shelfState_[1] = 0;
}

// Each 2×2 state array is checked as four contiguous floats starting at [0][0]. The padding lanes
// of the fixed modes are checked as well.
bool CelloBodyFx::silent() const {
    auto zero = [](const float* from, const float* to) { return std::all_of(from, to, [](float v) { return v == 0; }); };
    return zero(std::begin(fixedRe_), std::end(fixedRe_)) && zero(std::begin(fixedIm_), std::end(fixedIm_)) &&
           zero(std::begin(diffuseRe_), std::end(diffuseRe_)) && zero(std::begin(diffuseIm_), std::end(diffuseIm_)) &&
           zero(&eq1State_[0][0], &eq1State_[0][0] + 4) && zero(&eq2State_[0][0], &eq2State_[0][0] + 4) &&
           zero(shelfState_, shelfState_ + 2);
}

// Evaluates the double-precision shelf at z⁻¹ = e^(−jω) and returns |H|². With the pass-through
// design (b0 = 1, all others 0) the result is 1 at every frequency.
double CelloBodyFx::shelfPower(double frequency) const {
    const std::complex<double> z1 = std::polar(1.0, -2 * pi * frequency / sampleRate_);
    const double* s = shelfDesign_;
    const std::complex<double> h = (s[0] + s[1] * z1 + s[2] * z1 * z1) / (1.0 + s[3] * z1 + s[4] * z1 * z1);
    return std::norm(h);
}

// The section is reset to pass-through first, so every early return leaves diffuseStage copying
// its input. A return after the shelf design leaves shelfDesign_ set but shelf_ still at identity
// and the mode count at zero.
void CelloBodyFx::designDiffuse() {
    diffuseCount_ = 0;
    directGain_ = 1;
    shelf_ = {};
    std::fill(std::begin(shelfDesign_), std::end(shelfDesign_), 0.0);
    shelfDesign_[0] = 1;
    std::fill(std::begin(diffuseGainRe_), std::end(diffuseGainRe_), 0.0f);
    std::fill(std::begin(diffuseGainIm_), std::end(diffuseGainIm_), 0.0f);
    std::fill(std::begin(diffusePoleRe_), std::end(diffusePoleRe_), 0.0f);
    std::fill(std::begin(diffusePoleIm_), std::end(diffusePoleIm_), 0.0f);
    if (diffuseLevel <= 0 || diffuseHigh <= diffuseLow || diffuseLow <= 0) return;
    const double rate = sampleRate_;

    // The shelf takes away above the crossover what the modes add there.
    {
        // This is the cookbook high shelf with slope 1. Its power above fc is A⁴ = 1/(level + 1);
        // with level 3 the shelf cuts power to 1/4, and the modes supply the other 3/4. fc is the
        // geometric mean of the bounds, sqrt(1000 · 2000) ≈ 1414 Hz, and is capped at 0.45 of the
        // rate.
        const double A = std::pow(10.0, -10 * std::log10(diffuseLevel + 1) / 40);
        const double fc = std::min(std::sqrt(diffuseLow * diffuseHigh), 0.45 * rate);
        const double w = 2 * pi * fc / rate, cw = std::cos(w);
        const double beta = 2 * std::sqrt(A) * std::sin(w) / 2 * std::sqrt(2.0);
        const double a0 = (A + 1) - (A - 1) * cw + beta;
        shelfDesign_[0] = A * ((A + 1) + (A - 1) * cw + beta) / a0;
        shelfDesign_[1] = -2 * A * ((A - 1) + (A + 1) * cw) / a0;
        shelfDesign_[2] = A * ((A + 1) + (A - 1) * cw - beta) / a0;
        shelfDesign_[3] = 2 * ((A - 1) - (A + 1) * cw) / a0;
        shelfDesign_[4] = ((A + 1) - (A - 1) * cw - beta) / a0;
    }

    // Example at 48 kHz: lo = 500 and hi = 16000, so n = log2(32) · 12 · 3 = 180 modes. step =
    // 2^(1/36) − 1 ≈ 0.0194 is the relative spacing between neighbouring modes.
    const double lo = diffuseLow / 2, hi = std::min(0.45 * rate, 16000.0);
    if (lo >= hi) return;
    const double Q = std::clamp(diffuseQ, 5.0, 400.0), d = std::clamp(diffuseDensity, 0.5, 6.0);
    const auto n = int32_t(std::log2(hi / lo) * 12 * d);
    if (n <= 0) return;
    const int32_t N = std::min(n, maxDiffuseModes);
    const double step = std::exp2(1 / (12 * d)) - 1;

    // The design's working arrays are bounded (320 modes; a grid from 250 Hz to at most 19.2 kHz in
    // steps of 0.003 in natural log), so they live on the loading thread's stack and the body holds
    // nothing but itself.
    std::array<std::complex<double>, maxDiffuseModes> poles{}, gains{};
    std::array<double, maxDiffuseModes> targets{}, logFrequency{}, scales{};
    scales.fill(1.0);
    cello::CelloRandom random{12};
    for (int32_t i = 0; i < N; ++i) {
        // Each frequency is log-spaced with a seeded jitter of 0.4 of a slot, and each mode gets a
        // seeded phase. The fixed seed gives the same design on every prepare at a given rate.
        const double fi = lo * std::pow(hi / lo, (i + 0.4 * double(random.uniform())) / N);
        const double phase = pi * double(random.uniform());
        // target is the power that must reach the shelf so that the level after it is 1. The mode
        // gain supplies only target − 1, the excess over the direct path. Below the crossover the
        // shelf's power is near 1, so those modes stay nearly silent.
        const double target = 1 / shelfPower(fi);
        const double wi = 2 * pi * fi / rate;
        // The pole radius e^(−ω/2Q) makes each bandwidth proportional to its frequency.
        const double ri = std::exp(-wi / (2 * Q));
        poles[size_t(i)] = std::polar(ri, wi);
        gains[size_t(i)] = (1 - ri) * std::sqrt(std::max(target - 1, 0.0) * 2 * Q * step / pi) * std::polar(1.0, phase);
        targets[size_t(i)] = target;
        logFrequency[size_t(i)] = std::log(fi);
    }

    // Three passes even out the summed response around each mode toward its target.
    const double gridStart = std::log(lo / 2), gridStep = 0.003;
    constexpr int32_t maxGrid = 1500;
    const auto K = std::min(int32_t((std::log(std::min(0.49 * rate, 1.2 * hi)) - gridStart) / gridStep), maxGrid);
    std::array<double, maxGrid + 2> runningPower{};
    for (int pass = 0; pass < 3; ++pass) {
        for (int32_t k = 0; k <= K; ++k) {
            const double w = 2 * pi * std::exp(gridStart + gridStep * k) / rate;
            const std::complex<double> z1 = std::polar(1.0, -w);
            std::complex<double> h = 0;
            for (int32_t i = 0; i < N; ++i) {
                const auto& p = poles[size_t(i)];
                const auto& g = gains[size_t(i)];
                h += g / (1.0 - p * z1) + std::conj(g) / (1.0 - std::conj(p) * z1);
            }
            runningPower[size_t(k) + 1] = runningPower[size_t(k)] + std::norm(h);
        }
        // ln(2)/6: each mode is compared with the average power within a sixth of an octave on
        // either side of it.
        constexpr double sixthOctave = 0.11552453009332421;
        for (int32_t i = 0; i < N; ++i) {
            const double target = targets[size_t(i)];
            // Targets at or barely above 1 give no excess to match. An average near zero is
            // skipped so the division cannot blow up.
            if (!(target > 1.000000001)) continue;
            const double at = logFrequency[size_t(i)];
            auto first = int32_t(std::ceil((at - sixthOctave - gridStart) / gridStep));
            auto last = int32_t(std::floor((at + sixthOctave - gridStart) / gridStep));
            first = std::clamp(first, 0, K);
            last = std::clamp(last, 0, K);
            if (last < first) last = first;
            const double average =
                (runningPower[size_t(last) + 1] - runningPower[size_t(first)]) / double(last - first + 1);
            if (average < 1e-12) continue;
            // Power goes with the square of the gain, so the correction is a square root. Example:
            // target 4 and average 1.5 give sqrt(3/1.5) ≈ 1.41. Each pass is limited to 0.5..2,
            // and the accumulated scale to 0.25..4.
            const double ratio = std::clamp(std::sqrt((target - 1) / average), 0.5, 2.0);
            const double scale = std::clamp(scales[size_t(i)] * ratio, 0.25, 4.0);
            gains[size_t(i)] *= scale / scales[size_t(i)];
            scales[size_t(i)] = scale;
        }
    }

    // The stored gains are doubled because renderDiffuse keeps only the real part of g·s, and 2·Re
    // equals the sum over each conjugate pair. The DC sum is taken from the float-rounded values,
    // so directGain_ = 1 − dc makes the whole section's gain at DC exactly 1.
    double dc = 0;
    for (int32_t i = 0; i < N; ++i) {
        diffusePoleRe_[i] = float(poles[size_t(i)].real());
        diffusePoleIm_[i] = float(poles[size_t(i)].imag());
        diffuseGainRe_[i] = float(2 * gains[size_t(i)].real());
        diffuseGainIm_[i] = float(2 * gains[size_t(i)].imag());
        const std::complex<double> p(diffusePoleRe_[i], diffusePoleIm_[i]);
        const std::complex<double> g2(diffuseGainRe_[i], diffuseGainIm_[i]);
        dc += (g2 / (1.0 - p)).real();
    }
    diffuseCount_ = N;
    directGain_ = float(1 - dc);
    shelf_ = {float(shelfDesign_[0]), float(shelfDesign_[1]), float(shelfDesign_[2]), float(shelfDesign_[3]),
              float(shelfDesign_[4])};
}

// The table is built for 48 kHz. sigma = ln(radius) · 48000 is a decay rate per second, so
// dividing sigma and the angle by size makes a size of 2 halve every frequency and double every
// decay time. wolf = 1 multiplies sigma by 4. The angle is capped at 0.98π, and the gains are
// scaled by 48000/rate. Only the first fixedModeCount lanes are rebuilt; the padding keeps zero
// poles and gains.
void CelloBodyFx::setSizeAndWolf(double size, double wolf) {
    size = std::clamp(size, 0.5, 2.0);
    wolf = std::clamp(wolf, 0.0, 1.0);
    if (size == appliedSize_ && wolf == appliedWolf_) return;
    appliedSize_ = size;
    appliedWolf_ = wolf;
    const double rate = sampleRate_;
    for (int32_t m = 0; m < fixedModeCount; ++m) {
        const ModeRow& row = modeTable[m];
        const double f48 = row.angle * 48000 / (2 * pi);
        double sigma = std::log(row.radius) * 48000;
        if (f48 > wolfLow && f48 < wolfHigh) sigma *= 1 + 3 * wolf;
        const double radius = std::exp(sigma / size / rate);
        const double angle = std::min(row.angle * 48000 / size / rate, 0.98 * pi);
        fixedPoleRe_[m] = float(radius * std::cos(angle));
        fixedPoleIm_[m] = float(radius * std::sin(angle));
        const double scale = 48000 / rate;
        g1_[m] = float(row.leftReal * scale);
        g2_[m] = float(row.leftImag * scale);
        g3_[m] = float(row.rightReal * scale);
        g4_[m] = float(row.rightImag * scale);
    }
}

float CelloBodyFx::modeRadius(int32_t mode) const {
    return std::hypot(fixedPoleRe_[mode], fixedPoleIm_[mode]);
}

// Each lane computes s ← p·s + in and adds Re(g·s) to one of eight partial sums, which lets the
// inner loop vectorise. The group count rounds up: 180 modes give 23 groups, or 184 lanes. The
// lanes past diffuseCount_ hold zero poles and gains, so they add nothing. The fixed order of the
// pairwise sum keeps the result reproducible.
SE_VECTOR_CLONES void CelloBodyFx::renderDiffuse(const float* x, float* y, int32_t frames) {
    const int32_t groups = (diffuseCount_ + 7) / 8;
    for (int32_t i = 0; i < frames; ++i) {
        const float in = x[i];
        float sum[8] = {};
        for (int32_t g = 0; g < groups; ++g) {
            for (int32_t k = 0; k < 8; ++k) {
                const size_t j = size_t(g * 8 + k);
                const float re = diffusePoleRe_[j] * diffuseRe_[j] - diffusePoleIm_[j] * diffuseIm_[j] + in;
                const float im = diffusePoleRe_[j] * diffuseIm_[j] + diffusePoleIm_[j] * diffuseRe_[j];
                diffuseRe_[j] = re;
                diffuseIm_[j] = im;
                sum[k] += diffuseGainRe_[j] * re - diffuseGainIm_[j] * im;
            }
        }
        y[i] = directGain_ * in + (((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7])));
    }
}

// This is the same recursion as renderDiffuse over all 160 padded lanes, with one gain pair for
// the left output and another for the right.
SE_VECTOR_CLONES void CelloBodyFx::renderFixed(const float* v, float* left, float* right, int32_t frames) {
    constexpr int32_t groups = fixedPadded / 8;
    for (int32_t i = 0; i < frames; ++i) {
        const float in = v[i];
        float l[8] = {}, r[8] = {};
        for (int32_t g = 0; g < groups; ++g) {
            for (int32_t k = 0; k < 8; ++k) {
                const size_t j = size_t(g * 8 + k);
                const float re = fixedPoleRe_[j] * fixedRe_[j] - fixedPoleIm_[j] * fixedIm_[j] + in;
                const float im = fixedPoleRe_[j] * fixedIm_[j] + fixedPoleIm_[j] * fixedRe_[j];
                fixedRe_[j] = re;
                fixedIm_[j] = im;
                l[k] += g1_[j] * re - g2_[j] * im;
                r[k] += g3_[j] * re - g4_[j] * im;
            }
        }
        left[i] = ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
        right[i] = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    }
}

// With no modes the input passes through unchanged and the shelf is skipped as well. Otherwise the
// shelf filters the resonator output in place, reading shelf_ as five consecutive floats from b0
// to a2.
void CelloBodyFx::diffuseStage(const float* x, float* v, int32_t frames) {
    if (diffuseCount_ <= 0) {
        std::copy_n(x, frames, v);
        return;
    }
    renderDiffuse(x, v, frames);
    const float* c = &shelf_.b0;
    for (int32_t i = 0; i < frames; ++i) v[i] = biquadStep(c, shelfState_, v[i]);
}

// The size and wolf settings are applied before the frame check, so an empty block still rebuilds
// the modes. The chunk length is limited by the 512-frame scratch buffers. With width 0 both
// outputs get the mid signal; with width 1, L and R pass unchanged. Example: L = 1, R = 0 and
// width 0.5 give 0.75 and 0.25. With mix 0 both outputs get the dry mono signal.
void CelloBodyFx::process(const ProcessBlock& block) {
    const float* s = block.settings;
    setSizeAndWolf(setting(s[Size], 0.5, 2, 1), setting(s[Wolf], 0, 1, 0.7));
    if (block.frames <= 0) return;
    const auto mix = float(setting(s[Mix], 0, 1, 1));
    const auto width = float(setting(s[Width], 0, 1, 1));
    const float* inLeft = block.inputs[InLeft];
    const float* inRight = block.inputs[InRight];
    float* outLeft = block.outputs[OutLeft];
    float* outRight = block.outputs[OutRight];
    const float* eq1 = &eq1_.b0;
    const float* eq2 = &eq2_.b0;
    for (int32_t done = 0; done < block.frames;) {
        const int32_t n = std::min(block.frames - done, blockFrames);
        for (int32_t i = 0; i < n; ++i) mono_[i] = (inLeft[done + i] + inRight[done + i]) * 0.5f;
        diffuseStage(mono_, wet_, n);
        renderFixed(wet_, wetLeft_, wetRight_, n);
        for (int32_t i = 0; i < n; ++i) {
            const float L = biquadStep(eq2, eq2State_[0], biquadStep(eq1, eq1State_[0], wetLeft_[i]));
            const float R = biquadStep(eq2, eq2State_[1], biquadStep(eq1, eq1State_[1], wetRight_[i]));
            const float mid = (L + R) * 0.5f, side = (L - R) * 0.5f * width;
            const float dry = mono_[i] * (1 - mix);
            outLeft[done + i] = (mid + side) * mix + dry;
            outRight[done + i] = (mid - side) * mix + dry;
        }
        done += n;
    }
    // A state pushed out of bounds (a non-number or an overflow reached the body) clears them all, and
    // the block it spoiled is silent.
    const auto bounded = [](float v) { return std::fabs(v) < 1e6f; };
    // After the block, one state of each of three recursions is tested. A NaN fails the <
    // comparison, so it also counts as out of bounds.
    if (!bounded(fixedRe_[0]) || !bounded(eq1State_[0][0]) || !bounded(shelfState_[0])) {
        clearStates();
        std::fill_n(outLeft, block.frames, 0.0f);
        std::fill_n(outRight, block.frames, 0.0f);
    }
}

// The whole object is swapped only when the other module is a CelloBodyFx; any other kind leaves
// both modules unchanged.
void CelloBodyFx::swapState(Module& other) {
    auto* that = dynamic_cast<CelloBodyFx*>(&other);
    if (that != nullptr) std::swap(*this, *that);
}

} // namespace se::graph
