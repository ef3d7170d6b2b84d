/*
 * Renders a driven waveguide string in chunks that stop at each point of the 32-sample grid.
 * process reads the frequency when a chunk needs it and asks design for a new LoopDesign only when
 * the frequency or a setting has changed. It then hands the design to renderLoop, which runs the
 * loop sample by sample over two power-of-two ring buffers that share one write index. Filter
 * state and the peak-hold level that busy reads live in members between chunks; until prepare has
 * run, process plays silence.
 */
#include "modules/strings/StringResonatorModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "modules/ModuleMath.h"
#include "modules/strings/Flushed.h"

namespace se::graph {

namespace {

// The four weights of the Lagrange curve through points -1, 0, 1, 2, evaluated at t.
struct LagrangeWeights {
    double w[4];
    explicit LagrangeWeights(double t)
        : w{-t * (t - 1) * (t - 2) / 6, (t + 1) * (t - 1) * (t - 2) / 2, -(t + 1) * t * (t - 2) / 2,
            (t + 1) * t * (t - 1) / 6} {}
};

} // namespace

// Example: at 48000 Hz needed is 2400 + 16 = 2416, so the length is 4096; a power of two lets
// indices wrap with a mask.
uint32_t StringResonatorModule::lineLength(double sampleRate) {
    const auto needed = uint64_t(std::floor(sampleRate / 20)) + 16;
    uint32_t length = 1;
    while (length < needed) length *= 2;
    return length;
}

uint64_t StringResonatorModule::bytesFor(double sampleRate) {
    return sizeof(StringResonatorModule) + 2 * uint64_t(lineLength(sampleRate)) * sizeof(float);
}

std::complex<double> StringResonatorModule::lagrangeResponse(double delay, double w) {
    // The read is split into a whole part b and a fraction: delay 2.3 gives b = -3 and t = 0.7, so
    // the taps sit 4, 3, 2 and 1 samples back.
    const double b = std::floor(-delay);
    const LagrangeWeights weights(-delay - b);
    std::complex<double> sum = 0;
    for (int k = -1; k <= 2; ++k) sum += weights.w[k + 1] * std::polar(1.0, w * (b + k));
    return sum;
}

void StringResonatorModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    // Resetting the record of the last design makes the next chunk design afresh.
    designedFor_ = {};
    const uint32_t length = lineLength(sampleRate);
    loopLine_.assign(length, 0.0f);
    inputLine_.assign(length, 0.0f);
    mask_ = length - 1;
    // The DC blocker's pole: about 0.99935 at 48000 Hz, a corner near 5 Hz.
    dcCoefficient_ = float(1 - 10 * pi / sampleRate);
    clear();
}

void StringResonatorModule::clear() {
    std::fill(loopLine_.begin(), loopLine_.end(), 0.0f);
    std::fill(inputLine_.begin(), inputLine_.end(), 0.0f);
    writeIndex_ = 0;
    lossState_ = 0;
    std::fill(std::begin(allpassStates_), std::end(allpassStates_), 0.0f);
    dcIn_ = 0;
    dcOut_ = 0;
    level_ = 0;
    blockPeak_ = 0;
}

void StringResonatorModule::start(int32_t flags) {
    if (flags == 0) return; // a sounding voice keeps ringing; its new pitch comes at the next grid point
    clear();
    refreshPending_ = true;
}

bool StringResonatorModule::busy() {
    return level_ > 0.0001f;
}

StringResonatorModule::LoopDesign StringResonatorModule::design(double frequency, double decay, double damping,
                                                                double stiffness, double pick) const {
    LoopDesign d;
    const double rate = sampleRate_;
    // A NaN frequency designs for 20 Hz; the upper clamp keeps the period P at least 2.22 samples.
    const double f = std::isnan(frequency) ? 20.0 : std::clamp(frequency, 20.0, 0.45 * rate);
    const double P = rate / f;
    const double w0 = 2 * pi * f / rate;
    const double c0 = std::cos(w0), s0 = std::sin(w0);
    const double T = std::max(0.01, decay);
    // r is 1 for damping 0 and about 0.0032 for damping 1, and divides the treble's decay time.
    const double r = std::pow(10.0, -2.5 * std::clamp(std::isnan(damping) ? 0.0 : damping, 0.0, 1.0));
    d.period = P;

    // Gains per period: the fundamental's, the treble's and the slowest any frequency may ring.
    const double gDC = std::pow(10.0, -3 * P / (rate * T));
    const double gTreble = std::pow(10.0, -3 * P / (r * T * rate));
    const double gSlow = std::pow(10.0, -3 * P / (8 * T * rate));

    // Pole of gain / (1 - p z^-1) whose magnitude at w0 over that at Nyquist is rho.
    const double rho = gDC / std::max(1e-12 * gDC, gTreble);
    // Squaring (1 + p) / |1 - p e^-iw0| = rho gives q p² + t p + q = 0, solved as -2q / (t +
    // √disc) to avoid cancellation; rho = 1 (damping 0) gives p = 0, and no real root gives 1,
    // clamped later to 0.95.
    double p = 0;
    {
        const double q = 1 - rho * rho;
        const double t = 2 + 2 * rho * rho * c0;
        if (t > 0) {
            const double disc = t * t - 4 * q * q;
            p = disc < 0 ? 1.0 : -2 * q / (t + std::sqrt(disc));
        }
    }
    // The pole at which the gain below the fundamental would reach that of an eight times longer decay.
    double pSlow = 0;
    {
        // Root of (σ² - 1)(1 + p²) = 2(σ² - c0) p in its cancellation-free form; pSlow stays 0
        // when there is no pair of real roots.
        const double ratio = gSlow / gDC;
        const double sigma2 = ratio * ratio;
        const double b = 2 * (sigma2 - c0);
        const double s = sigma2 - 1;
        const double disc = b * b - 4 * s * s;
        if (disc > 0) pSlow = 2 * s / (b + std::sqrt(disc));
    }
    // E bounds the pole by the period: P = 200 gives about 0.989, P = 4 about 0.467.
    double E = 0.45 * (P - 2.05);
    E = E / (E + 1);
    const double pole =
        std::clamp(std::min({E, 0.95, std::isnan(pSlow) ? 0.0 : pSlow, std::isnan(p) ? 0.95 : p}), 0.0, 0.95);
    d.lossPole = float(pole);
    double lossDelay = std::atan2(pole * s0, 1 - pole * c0) / w0;

    // Four first-order allpasses stretch the partials when the period leaves room for them.
    const double st = std::clamp(std::isnan(stiffness) ? 0.0 : stiffness, 0.0, 1.0);
    // x is a tenth of the delay left over; the cap (x - 1) / (x + 1) limits each allpass's
    // low-frequency delay (1 + a) / (1 - a) to x, so the four take at most 0.4 of it.
    const double x = 0.1 * (P - 2.05 - lossDelay);
    if (st > 0 && x > 1.1) {
        const double a = std::min((x - 1) / (x + 1), 0.65 * st * std::sqrt(st));
        d.allpassCoefficient = float(-a);
        d.dispersion = true;
        lossDelay += 4 * (1 - 2 * std::atan2(-a * s0, 1 - a * c0) / w0);
    }

    // The interpolation delay that, with the interpolator's own phase delay, completes the period.
    const double D0 = std::max(2.05, P - lossDelay);
    // tau is the Lagrange read's phase delay at w0, its phase unwrapped to within π of w0 × D.
    auto tau = [&](double D) {
        double phi = -std::arg(lagrangeResponse(D, w0));
        const double centre = w0 * D;
        while (phi < centre - pi) phi += 2 * pi;
        while (phi > centre + pi) phi -= 2 * pi;
        return phi / w0;
    };
    // Three fixed-point steps D ← D + D0 - tau(D) drive the interpolator's phase delay toward D0.
    const double D1 = std::max(2.05, 2 * D0 - tau(D0));
    const double D2 = std::max(2.05, D1 + D0 - tau(D1));
    const double D3 = std::max(2.05, D2 + D0 - tau(D2));
    // Keeps the read four samples inside the line: at most 4092 for a 4096 line.
    d.interpolationDelay = std::min(D3, double(mask_ + 1) - 4);

    // The whole loop has gain gDC at the fundamental, the interpolator's own loss included, and never
    // more than gSlow below it.
    const double filterMagnitude = std::abs(1.0 - pole * std::polar(1.0, -w0));
    // The floor of 0.5 limits how much the gain makes up for the interpolator's loss.
    const double interpolatorMagnitude = std::max(std::abs(lagrangeResponse(d.interpolationDelay, w0)), 0.5);
    // The loss filter's DC gain is loopGain / (1 - pole), so the first bound holds it at gSlow;
    // the second makes the loop gain at w0 exactly gDC.
    d.loopGain = float(std::min(gSlow * (1 - pole), gDC * filterMagnitude / interpolatorMagnitude));

    // Example: P = 200 and pick 0.13 give a comb delay of 26 samples; a NaN pick uses 0.02.
    const auto pickDelay = int64_t(std::lround(P * std::clamp(std::isnan(pick) ? 0.02 : pick, 0.02, 0.5)));
    d.pickDelay = std::min<int64_t>(pickDelay <= 0 ? 1 : pickDelay, int64_t(mask_));
    // Lower notes get more drive: 220 Hz gives 1.5, 880 Hz 0.75, 20 Hz the cap of 4.5.
    d.inputGain = float(1.5 * std::clamp(std::sqrt(220 / f), 0.2, 3.0));
    return d;
}

void StringResonatorModule::renderLoop(const float* in, float* out, int32_t count, const LoopDesign& d,
                                       bool endsControlBlock) {
    const uint64_t mask = mask_;
    // pos = write + length - delay: the read point u = trunc(pos) lies `back` samples behind the write
    // index, with fraction t.
    const double whole = std::floor(-d.interpolationDelay);
    const LagrangeWeights weights(-d.interpolationDelay - whole);
    // back is the ceiling of the delay, at least 3, so the points u - 1 .. u + 2 lie behind w;
    // delay 2.05 gives back 3 and t 0.95.
    const auto back = uint64_t(-whole);
    const auto wm = float(weights.w[0]), w0 = float(weights.w[1]), w1 = float(weights.w[2]),
               w2 = float(weights.w[3]);
    const float gain = d.loopGain, pole = d.lossPole, c = d.allpassCoefficient, inputGain = d.inputGain;
    const auto pickDelay = uint64_t(d.pickDelay);
    const float dc = dcCoefficient_;

    float* const loop = loopLine_.data();
    float* const input = inputLine_.data();
    uint64_t w = writeIndex_;
    float loss = lossState_;
    float ap0 = allpassStates_[0], ap1 = allpassStates_[1], ap2 = allpassStates_[2], ap3 = allpassStates_[3];
    float dcIn = dcIn_, dcOut = dcOut_;
    float peak = blockPeak_;
    bool broken = false;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];
        input[w] = flushed(x);
        const float xd = input[(w - pickDelay) & mask];

        const uint64_t u = (w - back) & mask;
        float v = wm * loop[(u - 1) & mask] + w0 * loop[u] + w1 * loop[(u + 1) & mask] + w2 * loop[(u + 2) & mask];
        if (d.dispersion) {
            // Each stage is (c + z^-1) / (1 + c z^-1), its state in apN.
            float y = c * v + ap0;
            ap0 = flushed(v - c * y);
            v = y;
            y = c * v + ap1;
            ap1 = flushed(v - c * y);
            v = y;
            y = c * v + ap2;
            ap2 = flushed(v - c * y);
            v = y;
            y = c * v + ap3;
            ap3 = flushed(v - c * y);
            v = y;
        }
        loss = flushed(gain * v + pole * loss);

        float e = loss + (x - xd) * inputGain;
        // Beyond 4 the excess passes through tanh, so |e| stays below 5; a NaN fails the test and
        // is caught by the next line.
        if (std::fabs(e) > 4) e = std::copysign(4 + std::tanh(std::fabs(e) - 4), e);
        broken |= std::isnan(e);
        const float stored = flushed(e);
        loop[w] = stored;
        const float o = flushed(dc * dcOut + stored - dcIn);
        dcOut = o;
        dcIn = stored;
        out[i] = o;
        w = (w + 1) & mask;
        peak = std::max(peak, std::fabs(stored));
    }
    writeIndex_ = w;
    lossState_ = loss;
    allpassStates_[0] = ap0;
    allpassStates_[1] = ap1;
    allpassStates_[2] = ap2;
    allpassStates_[3] = ap3;
    dcIn_ = dcIn;
    dcOut_ = dcOut;
    blockPeak_ = peak;
    // A NaN anywhere in the chunk clears the string and silences the whole chunk, samples before
    // it included.
    if (broken) {
        clear();
        std::fill(out, out + count, 0.0f);
    }
    if (endsControlBlock) {
        // Peak hold falling by 0.9 per grid block: from 1 it drops to busy's 0.0001 after 88
        // silent blocks, 2816 samples.
        level_ = std::max(level_ * 0.9f, blockPeak_);
        blockPeak_ = 0;
    }
}

void StringResonatorModule::process(const ProcessBlock& block) {
    const int32_t frames = block.frames;
    if (frames <= 0) return;
    float* out = block.outputs[Out];
    if (loopLine_.empty()) {
        std::fill(out, out + frames, 0.0f);
        return;
    }
    const float* in = block.inputs[In];
    const float* freq = block.inputs[Freq];
    const float* pitch = block.inputs[Pitch];
    const float* s = block.settings;
    const double decaySetting = s[Decay];
    // With the gate low, the string fades in the shorter of release and decay.
    const double decay = block.section->gate > 0.5f ? decaySetting : std::min(double(s[Release]), decaySetting);

    for (int32_t i = 0; i < frames;) {
        // 2^32 is a multiple of 32, so truncating the sample time to 32 bits keeps the grid phase
        // right.
        const auto phase = int32_t((uint32_t(block.sampleTime) + uint32_t(i)) % uint32_t(controlBlock));
        const int32_t count = std::min(controlBlock - phase, frames - i);
        // Example: sample time 100 and 64 frames give chunks of 28 (ending a grid block), 32
        // (ending) and 4 (not).
        const bool endsControlBlock = controlBlock - phase <= frames - i;
        if (phase == 0 || refreshPending_ || (i == 0 && block.eventPlayed)) {
            const double f = pitch[i] == 0 ? double(freq[i]) : double(freq[i]) * std::exp2(double(pitch[i]));
            // A frequency that is not a number keeps the last good one; infinities clamp in the design.
            if (!std::isnan(f)) frequency_ = f;
            refreshPending_ = false;
        }
        const DesignInputs inputs{frequency_, decay, s[Damping], s[Stiffness], s[Pick]};
        if (!(inputs == designedFor_)) {
            designed_ = design(inputs.frequency, inputs.decay, inputs.damping, inputs.stiffness, inputs.pick);
            designedFor_ = inputs;
        }
        renderLoop(in + i, out + i, count, designed_, endsControlBlock);
        i += count;
    }
}

void StringResonatorModule::swapState(Module& other) {
    auto& that = static_cast<StringResonatorModule&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    loopLine_.swap(that.loopLine_);
    inputLine_.swap(that.inputLine_);
    std::swap(mask_, that.mask_);
    std::swap(writeIndex_, that.writeIndex_);
    std::swap(lossState_, that.lossState_);
    std::swap(allpassStates_, that.allpassStates_);
    std::swap(dcCoefficient_, that.dcCoefficient_);
    std::swap(dcIn_, that.dcIn_);
    std::swap(dcOut_, that.dcOut_);
    std::swap(level_, that.level_);
    std::swap(blockPeak_, that.blockPeak_);
    std::swap(frequency_, that.frequency_);
    std::swap(refreshPending_, that.refreshPending_);
    std::swap(designedFor_, that.designedFor_);
    std::swap(designed_, that.designed_);
}

} // namespace se::graph
