#include "modules/strings/StringModule.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "modules/strings/Flushed.h"

namespace se::graph {

namespace {

inline double clampFrequency(double f, double sampleRate) {
    return std::clamp(f, 20.0, 0.45 * sampleRate);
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
    const auto loopGain = float(std::pow(10.0, -3.0 / (std::max(0.01, decay) * f)));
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
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t um = u == 0 ? length - 1 : u - 1;
        const uint32_t u1 = u + 1 == length ? 0 : u + 1;
        const uint32_t u2 = u1 + 1 == length ? 0 : u1 + 1;
        const float interpolated = cm * cells[um] + c0 * cells[u] + c1 * cells[u1] + c2 * cells[u2];
        const float y = flushed(loopGain * (keep * interpolated + mix * loss));
        loss = flushed(interpolated);
        cells[w] = y;
        out[i] = y;
        peak = std::max(peak, std::fabs(y));
        w = w + 1 == length ? 0 : w + 1;
        u = u1;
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
            const double f = double(freq[i]) * std::exp2(double(pitch[i]));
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
}

} // namespace se::graph
