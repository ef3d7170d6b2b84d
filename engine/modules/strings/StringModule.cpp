#include "modules/strings/StringModule.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "modules/dsp/Vectorize.h"
#include "modules/strings/Flushed.h"

namespace se::graph {

namespace {

inline double clampFrequency(double f, double sampleRate) {
    return std::clamp(f, 20.0, 0.45 * sampleRate);
}

// The loop's constants for one chunk: the Lagrange weights, the loss filter's two taps and the gain.
struct LoopConstants {
    float cm, c0, c1, c2, keep, mix, gain;
};

using LoopVector = float __attribute__((vector_size(32)));
using LoopMask = int32_t __attribute__((vector_size(32)));

// flushed() on eight values (by reference: no vector crosses a call between instruction sets).
[[gnu::always_inline]] inline void flushVector(LoopVector& v) {
    const LoopVector a = v < 0 ? -v : v;
    const LoopMask keep = (a >= 1e-15f) & (a <= 3.4e38f);
    v = keep ? v : LoopVector{};
}

// Eight loop steps at a time over a run whose read points all lie behind the run's writes (so no
// step reads what another step of the run writes), in the scalar loop's arithmetic and order.
// Returns how many samples it did (a multiple of eight); the caller does the rest one by one.
SE_VECTOR_CLONES int64_t renderEights(const float* r, float* written, float* out, int64_t run, const LoopConstants& k,
                                     float& loss, float& peak) {
    using Vector = LoopVector;
    const Vector zero = {};
    Vector peaks = zero + peak;
    Vector previous = zero + loss;
    int64_t i = 0;
    for (; i + 8 <= run; i += 8) {
        Vector xm, x0, x1, x2;
        dsp::loadVector(xm, r + i - 1);
        dsp::loadVector(x0, r + i);
        dsp::loadVector(x1, r + i + 1);
        dsp::loadVector(x2, r + i + 2);
        const Vector interpolated = k.cm * xm + k.c0 * x0 + k.c1 * x1 + k.c2 * x2;
        Vector flushedNow = interpolated;
        flushVector(flushedNow);
        // The loss memory of each step: the flushed value of the step before.
        const Vector before = __builtin_shufflevector(previous, flushedNow, 7, 8, 9, 10, 11, 12, 13, 14);
        Vector y = k.gain * (k.keep * interpolated + k.mix * before);
        flushVector(y);
        dsp::storeVector(written + i, y);
        dsp::storeVector(out + i, y);
        const Vector a = y < 0 ? -y : y;
        peaks = a > peaks ? a : peaks;
        previous = flushedNow;
    }
    if (i > 0) {
        loss = previous[7];
        for (int lane = 0; lane < 8; ++lane) peak = std::max(peak, peaks[lane]);
    }
    return i;
}

} // namespace

uint32_t StringModule::lineLength(double sampleRate) {
    return uint32_t(std::floor(sampleRate / 20)) + 8;
}

uint64_t StringModule::bytesFor(double sampleRate) {
    return sizeof(StringModule) + 3 * uint64_t(lineLength(sampleRate)) * sizeof(float);
}

void StringModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    const uint32_t length = lineLength(sampleRate);
    line_.assign(length, 0.0f);
    burst_.assign(length, 0.0f);
    comb_.assign(length, 0.0f);
    writeIndex_ = 0;
    lossMemory_ = 0;
    level_ = 0;
    blockPeak_ = 0;
}

void StringModule::start(int32_t flags) {
    (void)flags; // a retriggered string is plucked on top of its ringing, a silent one likewise
    pluckPending_ = true;
}

bool StringModule::busy() {
    return level_ > 0.0001f;
}

void StringModule::pluck(double frequency, double brightness, double pick, double amplitude) {
    const auto length = uint32_t(line_.size());
    if (length < 8) return;
    auto n = uint32_t(std::trunc(sampleRate_ / std::max(20.0, frequency)));
    if (n < 2)
        n = 2;
    else
        n = std::min(n, length - 4);
    auto g = uint32_t(std::trunc(double(n) * std::clamp(pick, 0.02, 0.5)));
    if (g < 2) g = 1;
    const float h = brightness < 0 ? 0.05f : float(std::min(1.0, brightness) * 0.95 + 0.05);

    float lp = 0;
    double sum = 0;
    uint32_t x = noise_;
    for (uint32_t k = 0; k < n; ++k) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const float noise = float(int32_t(x)) * 0x1p-31f;
        lp = lp + (noise - lp) * h;
        burst_[k] = lp;
    }
    noise_ = x;
    // The pick position's comb runs around the period, as the loop will: the burst minus itself g
    // samples later, wrapping. A plain (linear) comb would leave the first g samples unsubtracted and
    // keep about a third of the even harmonics at pick 0.5, where a string plucked at its middle has
    // none.
    for (uint32_t k = 0; k < n; ++k) {
        comb_[k] = burst_[k] - burst_[k >= g ? k - g : k + n - g];
        sum += double(comb_[k]) * double(comb_[k]);
    }
    const double rms = std::sqrt(sum / double(n));
    const float gain = rms > 1e-9 ? float(0.35 / rms) : 0.0f;
    const auto a = float(amplitude);
    const uint64_t base = writeIndex_ + length - n;
    for (uint32_t k = 0; k < n; ++k) {
        float& cell = line_[size_t((base + k) % length)];
        cell = flushed(cell + std::tanh(comb_[k] * gain) * a);
    }
    level_ = 1;
}

void StringModule::renderString(float* out, int32_t count, bool endsControlBlock, double frequency, double decay,
                                double damping) {
    const auto length = uint32_t(line_.size());
    const double f = clampFrequency(frequency, sampleRate_);
    if (f != gainFrequency_ || decay != gainDecay_) {
        loopGain_ = float(std::pow(10.0, -3.0 / (std::max(0.01, decay) * f)));
        gainFrequency_ = f;
        gainDecay_ = decay;
    }
    const float loopGain = loopGain_;
    const double d = std::clamp(damping, 0.0, 1.0);
    const double delay = std::max(3.0, sampleRate_ / f - d / 2);

    // pos = write - delay; u = floor(pos) lies `back` samples behind the write index, t = pos - u.
    const double whole = std::floor(delay);
    const double part = delay - whole;
    const auto back = uint32_t(whole) + (part > 0 ? 1u : 0u);
    const auto t = float(part > 0 ? 1.0 - part : 0.0);
    const float cm = -t * (t - 1) * (t - 2) / 6;
    const float c0 = (t + 1) * (t - 1) * (t - 2) / 2;
    const float c1 = -(t + 1) * t * (t - 2) / 2;
    const float c2 = (t + 1) * t * (t - 1) / 6;
    const auto keep = float(1 - d / 2);
    const auto mix = float(d / 2);

    auto w = uint32_t(writeIndex_ % length);
    uint32_t u = (w + length - back) % length;
    float loss = lossMemory_;
    float peak = blockPeak_;
    float* const cells = line_.data();
    // One step of the loop from the four points around the read point.
    const auto step = [&](float xm, float x0, float x1, float x2) {
        const float interpolated = cm * xm + c0 * x0 + c1 * x1 + c2 * x2;
        const float y = flushed(loopGain * (keep * interpolated + mix * loss));
        loss = flushed(interpolated);
        peak = std::max(peak, std::fabs(y));
        return y;
    };
    for (int32_t i = 0; i < count;) {
        // A run in which neither the write index nor the four read points wrap around the line.
        const int64_t run = std::min<int64_t>({count - i, int64_t(length) - w, int64_t(length) - 2 - int64_t(u)});
        if (u >= 1 && run > 0) {
            const float* r = cells + u;
            float* written = cells + w;
            int64_t k = 0;
            if (run + 2 <= int64_t(back)) {
                const LoopConstants constants{cm, c0, c1, c2, keep, mix, loopGain};
                k = renderEights(r, written, out + i, run, constants, loss, peak);
            }
            for (; k < run; ++k) {
                const float y = step(r[k - 1], r[k], r[k + 1], r[k + 2]);
                written[k] = y;
                out[i + k] = y;
            }
            i += int32_t(run);
            w += uint32_t(run);
            u += uint32_t(run);
            if (w == length) w = 0;
        } else {
            const uint32_t um = u == 0 ? length - 1 : u - 1;
            const uint32_t u1 = u + 1 == length ? 0 : u + 1;
            const uint32_t u2 = u1 + 1 == length ? 0 : u1 + 1;
            const float y = step(cells[um], cells[u], cells[u1], cells[u2]);
            cells[w] = y;
            out[i] = y;
            w = w + 1 == length ? 0 : w + 1;
            u = u1;
            ++i;
        }
    }
    lossMemory_ = loss;
    writeIndex_ = w;
    blockPeak_ = peak;
    if (endsControlBlock) {
        level_ = std::max(level_ * 0.9f, blockPeak_);
        blockPeak_ = 0;
    }
}

void StringModule::process(const ProcessBlock& block) {
    const int32_t frames = block.frames;
    if (frames <= 0 || line_.empty()) return;
    const float* freq = block.inputs[Freq];
    const float* pitch = block.inputs[Pitch];
    float* out = block.outputs[Out];
    const float* s = block.settings;
    const double decaySetting = s[Decay];
    const double decay = block.section->gate > 0.5f ? decaySetting : std::min(double(s[Release]), decaySetting);

    for (int32_t i = 0; i < frames;) {
        const auto phase = int32_t((uint32_t(block.sampleTime) + uint32_t(i)) % uint32_t(controlBlock));
        const int32_t count = std::min(controlBlock - phase, frames - i);
        const bool endsControlBlock = controlBlock - phase <= frames - i;
        if (phase == 0 || pluckPending_ || (i == 0 && block.eventPlayed)) {
            const double f = pitch[i] == 0 ? double(freq[i]) : double(freq[i]) * std::exp2(double(pitch[i]));
            // A frequency that is not a number keeps the last good one; infinities clamp at use.
            if (!std::isnan(f)) frequency_ = f;
        }
        if (pluckPending_) {
            const float velocity = block.section->velocity;
            const double amplitude = std::isfinite(velocity) ? std::max(double(velocity), 0.05) : 0.05;
            pluck(clampFrequency(frequency_, sampleRate_), s[Brightness], s[Pick], std::min(amplitude, 1.0));
            pluckPending_ = false;
        }
        renderString(out + i, count, endsControlBlock, frequency_, decay, s[Damping]);
        i += count;
    }
}

void StringModule::swapState(Module& other) {
    auto& that = static_cast<StringModule&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    line_.swap(that.line_);
    burst_.swap(that.burst_);
    comb_.swap(that.comb_);
    std::swap(writeIndex_, that.writeIndex_);
    std::swap(lossMemory_, that.lossMemory_);
    std::swap(level_, that.level_);
    std::swap(blockPeak_, that.blockPeak_);
    std::swap(noise_, that.noise_);
    std::swap(pluckPending_, that.pluckPending_);
    std::swap(frequency_, that.frequency_);
    std::swap(gainFrequency_, that.gainFrequency_);
    std::swap(gainDecay_, that.gainDecay_);
    std::swap(loopGain_, that.loopGain_);
}

} // namespace se::graph
