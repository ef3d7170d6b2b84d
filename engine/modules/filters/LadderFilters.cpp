/*
 * Two four-pole low-pass ladders share a front. LadderCall::begin reads a call's settings.
 * LadderCall::step, at each 8-frame step of the sample clock or on a pending recompute, glides the
 * cutoff and computes g. LadderFilter solves a linear cascade of trapezoidal one-poles with a tanh
 * drive and a soft feedback. VintageLadderVoice runs a saturating core at twice the rate between
 * half-band allpass chains.
 */
#include "modules/filters/LadderFilters.h"

#include "modules/dsp/Svf.h"
#include "modules/dsp/Vectorize.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

namespace {

// The cutoff is held below this share of the sample rate, for both ladders.
constexpr double cutoffLimit = 0.45;

// A state that is not finite, or too small to matter, becomes 0.
void clean(double& state) {
    if (!std::isfinite(state) || std::fabs(state) < dsp::filterFlush) state = 0;
}
void cleanNonFinite(double& state) {
    if (!std::isfinite(state)) state = 0;
}

} // namespace

// ---- Shared front ------------------------------------------------------------------------------

void LadderRate::prepare(double rate) {
    sampleRate = rate;
    dsp::Smoother glide;
    glide.prepare(rate, 0.005);
    this->glide = glide.coefficient;
}

bool LadderCall::begin(LadderFront& front, const ProcessBlock& block, double maxFeedback, float keyTrack) {
    const float* settings = block.settings;
    target = dsp::cutoffOctaves(settings[LadderBase::Cutoff]);
    // A negative resonance gives 0; otherwise k is maxFeedback × min(1, resonance). With 4.0, a
    // resonance of 0.5 gives k 2 and 1.3 gives 4.
    k = settings[LadderBase::Resonance] < 0 ? 0.0 : maxFeedback * std::min(1.0, double(settings[LadderBase::Resonance]));
    // A drive that is not a number acts as 1, like one below 1.
    drive = !(settings[LadderBase::Drive] >= 1) ? 1.0 : std::min(10.0, double(settings[LadderBase::Drive]));
    const bool restart = front.restart;
    // On restart the cutoff jumps to its target with no glide, and g is computed afresh. The true
    // return tells the caller to clear its filter states.
    if (restart) {
        front.cutoff = target;
        front.recompute = true;
        front.restart = false;
    }
    env = block.inputs[LadderBase::Env];
    mod = block.inputs[LadderBase::Mod];
    envAmount = settings[LadderBase::EnvAmount];
    this->keyTrack = keyTrack;
    if (block.eventPlayed) front.recompute = true;
    return restart;
}

inline void LadderCall::step(LadderFront& front, const LadderRate& rate, bool stepStart, int32_t done,
                             double rateScale) const {
    if (stepStart) {
        // At a step start the glide advances once for each of the step's frames, so an 8-frame
        // step moves it as far as 8 per-frame glides would.
        for (int32_t i = 0; i < LadderBase::step; ++i) dsp::Smoother::step(front.cutoff, target, rate.glide);
    } else if (!front.recompute) {
        return;
    }
    // The shift is sampled at frame done only; the rest of the chunk runs with the same g.
    const float shift = env[done] * envAmount + mod[done] + keyTrack;
    front.g = dsp::filterG(front.cutoff + double(shift), rate.sampleRate, cutoffLimit, rateScale);
    front.recompute = false;
}

void LadderBase::start(int32_t flags) {
    if (flags != 0) front_.restart = true;
}

void LadderBase::prepareFront(double sampleRate) {
    rate_.prepare(sampleRate);
    // The glide lands on the last target read, so no glide follows prepare, and recompute makes
    // the first chunk compute g.
    front_.cutoff = target_;
    front_.recompute = true;
}

bool LadderBase::front(const ProcessBlock& block, double maxFeedback, float keyTrack, LadderCall& call) {
    const bool restart = call.begin(front_, block, maxFeedback, keyTrack);
    target_ = call.target;
    k_ = call.k;
    drive_ = call.drive;
    return restart;
}

void LadderBase::swapFront(LadderBase& other) {
    std::swap(rate_, other.rate_);
    std::swap(front_, other.front_);
    std::swap(target_, other.target_);
    std::swap(k_, other.k_);
    std::swap(drive_, other.drive_);
}

// ---- Classic ladder ----------------------------------------------------------------------------

void LadderFilter::prepare(double sampleRate) {
    prepareFront(sampleRate);
    clear();
}

void LadderFilter::clear() {
    for (double& s : s_) s = 0;
}

void LadderFilter::process(const ProcessBlock& block) {
    LadderCall call;
    // Feedback goes up to 4 with no key tracking; a restart clears the four stage states before
    // any frame.
    if (front(block, 4.0, 0.0f, call)) clear();
    const double k = call.k, drive = call.drive;
    // Normalises the drive stage: an input of 1 gives tanh(drive)/tanh(drive) = 1 at any drive.
    // The drive is at least 1, so tanh(drive) is never 0.
    const double inputGain = 1 / std::tanh(drive);
    // Scales the driven input by 1 + k/2: 3 at k 4, 1 at k 0.
    const double makeUp = 1 + 0.5 * k;
    const float* in = block.inputs[In];
    float* out = block.outputs[Out];
    double s1 = s_[0], s2 = s_[1], s3 = s_[2], s4 = s_[3];
    for (int32_t done = 0; done < block.frames;) {
        // Example: sampleTime 13 and 10 frames give phase 5 and a first chunk of 3 frames that
        // closes its step. A chunk of 7 follows and leaves the next step open for the next call.
        const auto phase = int32_t((block.sampleTime + uint64_t(done)) % step);
        const int32_t rest = step - phase;
        const int32_t left = block.frames - done;
        const int32_t n = std::min(rest, left);
        call.step(front_, rate_, phase == 0, done, 1.0);
        const double g = front_.g;
        // G is each trapezoidal stage's gain: a stage outputs G·input + state/(1+g), since 1 − G =
        // 1/(1+g).
        const double G = g / (1 + g);
        const double G2 = G * G, G3 = G2 * G, G4 = G3 * G;
        const double stateScale = 1 / (1 + g), estimateScale = 1 / (1 + k * G4);
        for (int32_t i = done; i < done + n; ++i) {
            const double w = std::tanh(double(in[i]) * drive) * inputGain * makeUp;
            const double S = (G3 * s1 + G2 * s2 + G * s3 + s4) * stateScale;
            // Solving y = G4·(w − k·y) + S for the fourth output with linear feedback gives this
            // zero-delay estimate.
            const double y = (G4 * w + S) * estimateScale;
            // The feedback sees y/√(1 + y²/4), which is near y when small and stays below 2 in
            // magnitude; y 2 gives about 1.41.
            const double u = w - k * y / std::sqrt(1 + 0.25 * (y * y));
            // Each stage computes v = (input − state)·G, outputs state + v, and keeps output + v
            // as its new state.
            double v = (u - s1) * G;
            const double o1 = v + s1;
            s1 = o1 + v;
            v = (o1 - s2) * G;
            const double o2 = v + s2;
            s2 = o2 + v;
            v = (o2 - s3) * G;
            const double o3 = v + s3;
            s3 = o3 + v;
            v = (o3 - s4) * G;
            const double o4 = v + s4;
            s4 = o4 + v;
            out[i] = float(o4);
        }
        // Flushing only at step ends keeps it at the same sample times whatever the block sizes.
        if (rest <= left) {
            clean(s1);
            clean(s2);
            clean(s3);
            clean(s4);
        }
        done += n;
    }
    s_[0] = s1;
    s_[1] = s2;
    s_[2] = s3;
    s_[3] = s4;
}

void LadderFilter::swapState(Module& other) {
    auto& that = static_cast<LadderFilter&>(other);
    swapFront(that);
    std::swap(s_, that.s_);
}

// ---- Oversampled ladder ------------------------------------------------------------------------

namespace {

// The half-band resamplers' allpass coefficients: chain A, chain B.
constexpr double chainA[4] = {0.040633460924, 0.300757055992, 0.609524314896, 0.849223810392};
constexpr double chainB[4] = {0.150505129023, 0.460774504961, 0.738503841119, 0.949742783705};

// One chain of four first-order allpass sections (in z^-2 of the doubled rate), each feeding the next;
// an output below 1e-30 is stored as 0. A section's previous input is the chain's previous input for
// the first, the section before's previous output for the others.
template <class Chain>
[[gnu::always_inline]] inline double allpass(Chain& chain, const double (&c)[4], double a) {
    double previousIn = chain.in;
    chain.in = a;
    for (int j = 0; j < 4; ++j) {
        const double previousOut = chain.out[j];
        double y = (a - previousOut) * c[j] + previousIn;
        if (std::fabs(y) < 1e-30) y = 0;
        chain.out[j] = y;
        previousIn = previousOut;
        a = y;
    }
    return a;
}

// tanh(v) / v, rationally: the gain of a saturating stage at v.
[[gnu::always_inline]] inline double saturation(double v) {
    const double a = std::fabs(v);
    // Beyond 4.97, tanh is taken as ±1, giving 1/|v|. At v 0 the ratio below is 135135/135135 = 1.
    if (a > 4.97) return 1 / a;
    const double v2 = v * v, v4 = v2 * v2, v6 = v4 * v2;
    return (v6 + 378 * v4 + 17325 * v2 + 135135) / (28 * v6 + 3150 * v4 + 62370 * v2 + 135135);
}

// The same for four values side by side (vectors pass by reference only, so that none crosses
// between copies compiled for different instruction sets).
[[gnu::always_inline]] inline void saturation(const dsp::PhaseVector& v, dsp::PhaseVector& out) {
    const dsp::PhaseVector a = v < 0 ? -v : v;
    const dsp::PhaseVector v2 = v * v, v4 = v2 * v2, v6 = v4 * v2;
    const dsp::PhaseVector rational =
        (v6 + 378 * v4 + 17325 * v2 + 135135) / (28 * v6 + 3150 * v4 + 62370 * v2 + 135135);
    out = a > 4.97 ? 1 / a : rational;
}

} // namespace

void VintageLadderFilter::prepare(double sampleRate) {
    prepareFront(sampleRate);
    voice_.clear();
}

void VintageLadderVoice::clear() {
    for (Chain* chain : {&up_[0], &up_[1], &down_[0], &down_[1]}) *chain = {};
    delayed_ = 0;
    for (double& s : s_) s = 0;
    for (double& y : y_) y = 0;
}

double VintageLadderVoice::core(double x, double g, double k) {
    using dsp::PhaseVector;
    // The stages' gains, their denominators and the terms of the cascade, four stages side by side.
    const PhaseVector outputs = {y_[1], y_[2], y_[3], y_[4]}, states = {s_[0], s_[1], s_[2], s_[3]};
    PhaseVector t;
    saturation(outputs, t);
    // The gains come from the outputs of the previous oversampled sample. Within one sample every
    // stage is therefore linear, and the cascade solves in closed form.
    const double t0 = saturation(y_[0]), t1 = t[0], t2 = t[1], t3 = t[2], t4 = t[3];
    const PhaseVector d = 1 / (1 + g * t), inputs = {t0, t1, t2, t3};
    // Stage i then reads y_i = A_i·y_(i−1) + B_i, with A_i = g·t_(i−1)/(1 + g·t_i) and B_i =
    // s_i/(1 + g·t_i).
    const PhaseVector a = g * inputs * d, b = states * d;
    const double A1 = a[0], A2 = a[1], A3 = a[2], A4 = a[3];
    const double B1 = b[0], B2 = b[1], B3 = b[2], B4 = b[3];
    const double P = A1 * A2 * A3 * A4;
    const double S = ((B1 * A2 + B2) * A3 + B3) * A4 + B4;
    // Chaining the stages gives y4 = P·y0 + S; with y0 = x − k·y4 this solves to (P·x + S)/(1 +
    // k·P).
    double y4 = (P * x + S) / (1 + k * P);
    const double y0 = x - k * y4;
    const double y1 = A1 * y0 + B1;
    const double y2 = A2 * y1 + B2;
    const double y3 = A3 * y2 + B3;
    y4 = A4 * y3 + B4;
    s_[0] = (y0 * t0 - y1 * t1) * g + y1;
    s_[1] = (y1 * t1 - y2 * t2) * g + y2;
    s_[2] = (y2 * t2 - y3 * t3) * g + y3;
    s_[3] = (y3 * t3 - y4 * t4) * g + y4;
    y_[0] = y0;
    y_[1] = y1;
    y_[2] = y2;
    y_[3] = y3;
    y_[4] = y4;
    return y4;
}

LadderCall VintageLadderFilter::render(LadderFront& front, VintageLadderVoice& voice, const LadderRate& rate,
                                       const ProcessBlock& block) {
    const float keyTrack = dsp::keyTrackOctaves(block.settings[KeyTrack], block.section->frequency);
    LadderCall call;
    // The vintage ladder reaches k 4.25 and tracks the note; a restart clears the voice's states.
    if (call.begin(front, block, 4.25, keyTrack)) voice.clear();
    voice.render(front, rate, call, block.inputs[In], block.outputs[Out], block.frames, block.sampleTime);
    return call;
}

void VintageLadderFilter::process(const ProcessBlock& block) {
    const LadderCall call = render(front_, voice_, rate_, block);
    target_ = call.target;
    k_ = call.k;
    drive_ = call.drive;
}

void VintageLadderVoice::render(LadderFront& front, const LadderRate& rate, const LadderCall& call, const float* in,
                                float* out, int32_t frames, uint64_t sampleTime) {
    const double drive = call.drive, k = call.k;
    // The input is multiplied by drive before the core, and the output is divided by it with the 1
    // + k/2 lift. k 4.25 and drive 2 give 3.125/2 ≈ 1.56.
    const double gain = (1 + 0.5 * k) / drive;
    for (int32_t done = 0; done < frames;) {
        const auto phase = int32_t((sampleTime + uint64_t(done)) % LadderBase::step);
        const int32_t rest = LadderBase::step - phase;
        const int32_t left = frames - done;
        const int32_t n = std::min(rest, left);
        call.step(front, rate, phase == 0, done, 2.0);
        const double g = front.g;
        for (int32_t i = done; i < done + n; ++i) {
            const double x = double(in[i]) * drive;
            // Both upsampler chains take the same input frame. The core runs on chain A's output
            // first and chain B's second, sharing its state, so swapping the two calls changes the
            // result.
            const double first = core(allpass(up_[0], chainA, x), g, k);
            const double second = core(allpass(up_[1], chainB, x), g, k);
            const double a = allpass(down_[0], chainA, first);
            // Chain B of the downsampler takes the previous frame's second output, held in
            // delayed_; the two chains' outputs are averaged.
            const double b = allpass(down_[1], chainB, delayed_);
            delayed_ = second;
            out[i] = float(0.5 * (a + b) * gain);
        }
        if (rest <= left) {
            // Stage states also lose tiny values, while the other states are only cleared of NaN
            // and infinities.
            for (double& s : s_) clean(s);
            for (double& y : y_) cleanNonFinite(y);
            // One sample that is not a number would otherwise circulate in the resamplers' sections for
            // as long as the voice sounds.
            for (Chain* chain : {&up_[0], &up_[1], &down_[0], &down_[1]}) {
                cleanNonFinite(chain->in);
                for (double& section : chain->out) cleanNonFinite(section);
            }
            cleanNonFinite(delayed_);
        }
        done += n;
    }
}

void VintageLadderFilter::swapState(Module& other) {
    // other must be a VintageLadderFilter; its front, rate and whole voice are swapped.
    auto& that = static_cast<VintageLadderFilter&>(other);
    swapFront(that);
    std::swap(voice_, that.voice_);
}

} // namespace se::graph
