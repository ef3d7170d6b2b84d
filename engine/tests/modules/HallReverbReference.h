// The hall reverb ("fx.reverb@2") as it ran before its twelve lines went side by side in vectors:
// each line over the whole block in turn, one sample at a time. Kept only as the reference that the
// engine's hall is compared with, sample by sample in its test and for speed in the effect benchmark.
#pragma once

#include "modules/Module.h"
#include "modules/dsp/Flush.h"
#include "modules/dsp/SineOfCycles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace vltest {

namespace hall_reference {

inline constexpr float twoToMinus32 = 2.3283064e-10f;

// The reverb's random source: a 32-bit linear congruential generator.
inline uint32_t next(uint32_t x) {
    // Unsigned arithmetic wraps the product modulo 2^32.
    return 22695477u * x + 1u;
}

// Thirty-six values in [0, 1] drawn from a seed; the left channel draws from its complement.
inline std::array<float, 36> sequence(uint32_t seed, int32_t channel) {
    // Channel 0 starts from the seed's complement. Each value is the next state scaled by
    // twoToMinus32.
    uint32_t x = channel == 0 ? ~seed : seed;
    std::array<float, 36> values{};
    for (float& v : values) {
        x = next(x);
        v = float(x) * twoToMinus32;
    }
    return values;
}

inline float phaseOf(uint32_t x) {
    // Maps the state to about [0.01, 0.99]: 0 gives 0.01, and the largest state gives about 0.99.
    return float(x) * 0.98f * twoToMinus32 + 0.01f;
}

// A setting held to its range; NaN reads as the low end.
inline float held(float v, float lo, float hi) {
    // NaN fails v >= lo and so returns lo. For example, held(NaN, 0.2, 30) is 0.2 and held(40,
    // 0.2, 30) is 30.
    return v >= lo ? std::min(v, hi) : lo;
}

inline int32_t wrapped(int32_t index, int32_t length) {
    // One length is added at most, so index must lie in [-length, length). Callers keep read
    // offsets within each buffer's length.
    return index < 0 ? index + length : index;
}

} // namespace hall_reference

// A stereo hall. Each channel runs a one-pole low cut, a swaying predelay and four all-pass
// diffuser stages into twelve feedback lines. Each line has a swaying delay, four all-pass stages
// and a shelf, and the lines are summed.
class ScalarHallReverb : public se::graph::Module {
public:
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    // The order of the settings array the block passes in, used to index it in takeSettings.
    enum Setting { Size, Decay, Predelay, Tone, Modulation, LowCut, Mix };
    static constexpr int32_t lineCount = 12;
    static constexpr int32_t stageCount = 4; // all-pass stages a diffuser runs

    // A delay whose length sways on a slow sine, worked out every 8 samples.
    struct SwayingDelay {
        float phase = 0.5f;  // cycles
        float rate = 0;      // cycles a sample
        float depth = 0;     // samples
        // Starting at 8 makes the first update() recompute the delay.
        int32_t counter = 8; // samples since the last update
        int32_t whole = 0;   // whole samples of the current delay
        // rest and fraction weight the two neighbouring samples of the linear interpolation.
        float rest = 1;      // 1 − fraction
        float fraction = 0;
        int32_t base = 0;    // samples
        // Set in prepare as the buffer length minus spare room for the interpolation neighbour.
        int32_t longest = 0; // the longest delay the buffer can give

        [[gnu::always_inline]] inline void update();
    };
    struct Stage {
        std::vector<float> buffer;
        int32_t write = 0;
        SwayingDelay delay;
        float gain = 0.5f;
        bool swaying = false;

        [[gnu::always_inline]] inline float run(float x);
    };
    struct Line {
        std::vector<float> buffer;
        int32_t write = 0;
        SwayingDelay delay;
        std::array<Stage, stageCount> stages;
        // Shelf coefficients kept in double. The defaults pass the signal unchanged.
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        float feedback = 0;
        // The line's previous filtered output, fed back into its input.
        float last = 0;
    };
    struct Channel {
        // a and b are the one-pole coefficients and z is its state. a = 1 with b = 0 passes the
        // input straight through.
        float a = 1, b = 0, z = 0;
        std::vector<float> predelay;
        int32_t write = 0;
        SwayingDelay delay;
        std::array<Stage, stageCount> diffuser;
        std::array<Line, lineCount> lines;
    };

    // Buffer lengths in samples at a sample rate.
    static int32_t predelayLength(double sampleRate);
    static int32_t inputStageLength(double sampleRate);
    static int32_t lineLength(double sampleRate);
    static int32_t lineStageLength(double sampleRate);

    void prepare(double sampleRate) override;
    void process(const se::graph::ProcessBlock& block) override;
    // Audio thread: exchanges everything, the cached settings and the started flag included.
    void swapState(se::graph::Module& other) override;

    const Channel& channel(int32_t c) const { return channel_[c]; }

private:
    void reset();
    bool takeSettings(const float* settings);
    void mapParameters();
    void process(Channel& channel, const float* x, int32_t frames, double* sum);

    double sampleRate_ = 48000;
    Channel channel_[2];
    // Size, decay, predelay, lowCut, tone, modulation, mix, clamped.
    float size_ = 0.6f, decay_ = 3.5f, predelay_ = 20, lowCut_ = 250, tone_ = 0.65f, modulation_ = 0.5f,
          mix_ = 0.3f;
    // False forces takeSettings to recompute the parameters on the next block.
    bool cacheValid_ = false;
    // The mix actually in use, ramped toward mix_ across each block.
    float currentMix_ = 0.3f;
    // reset runs on the first processed block, not in prepare alone.
    bool started_ = false;
    // Scratch of one block.
    static constexpr int32_t maxFrames = 512;
    float crossLeft_[maxFrames] = {}, crossRight_[maxFrames] = {}, diffused_[maxFrames] = {};
    double sumLeft_[maxFrames] = {}, sumRight_[maxFrames] = {};
};

inline void ScalarHallReverb::SwayingDelay::update() {
    // Between updates, whole, fraction and rest stay as they are.
    if (counter < 8) {
        ++counter;
        return;
    }
    counter = 1;
    // Eight samples of phase are advanced at once.
    phase += 8 * rate;
    if (phase >= 1) phase -= std::floor(phase);
    const float sine = se::dsp::sineHalfATurnOn(phase);
    // The delay is base minus depth times the sine reading, clamped to [0, longest]. With base
    // 100, depth 10 and reading 0.25 it is 97.5, giving whole 97, fraction 0.5 and rest 0.5.
    const float delay = std::min(std::max(0.0f, float(base) - depth * sine), float(longest));
    whole = int32_t(delay);
    fraction = delay - float(whole);
    rest = 1 - fraction;
}

// An all-pass stage: gain × r + x is written to the buffer, and r - gain × t is returned.
inline float ScalarHallReverb::Stage::run(float x) {
    const auto length = int32_t(buffer.size());
    const float* buf = buffer.data();
    float r;
    if (swaying) {
        delay.update();
        // The read is at least one sample back, so it never reads the slot about to be written.
        const int32_t p = hall_reference::wrapped(write - std::max(delay.whole, 1), length);
        r = buf[p] * delay.rest + buf[hall_reference::wrapped(p - 1, length)] * delay.fraction;
    } else {
        r = buf[hall_reference::wrapped(write - delay.base, length)];
    }
    // Flushed before storing, so tiny values do not circulate in the buffer.
    const float t = se::dsp::flushed(gain * r + x);
    buffer[size_t(write)] = t;
    if (++write == length) write = 0;
    return r - gain * t;
}

inline int32_t ScalarHallReverb::predelayLength(double sampleRate) {
    // Each length is the delay time rounded up plus spare samples. The predelay at 48000 is 12000
    // + 6 = 12006.
    return int32_t(std::ceil(0.25 * sampleRate)) + 6;
}
inline int32_t ScalarHallReverb::inputStageLength(double sampleRate) {
    return int32_t(std::ceil(0.0426 * sampleRate)) + 8;
}
inline int32_t ScalarHallReverb::lineLength(double sampleRate) {
    return int32_t(std::ceil(0.785 * sampleRate)) + 8;
}
inline int32_t ScalarHallReverb::lineStageLength(double sampleRate) {
    return int32_t(std::ceil(0.0366 * sampleRate)) + 8;
}

// All buffers are sized here, so process itself does not resize them.
inline void ScalarHallReverb::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    auto size = [](std::vector<float>& buffer, int32_t length, SwayingDelay& delay, int32_t spare) {
        buffer.assign(size_t(length), 0.0f);
        delay.longest = length - spare;
    };
    for (Channel& ch : channel_) {
        size(ch.predelay, predelayLength(sampleRate), ch.delay, 3);
        for (Stage& stage : ch.diffuser) size(stage.buffer, inputStageLength(sampleRate), stage.delay, 2);
        for (Line& line : ch.lines) {
            size(line.buffer, lineLength(sampleRate), line.delay, 3);
            for (Stage& stage : line.stages) size(stage.buffer, lineStageLength(sampleRate), stage.delay, 2);
        }
    }
    reset();
    // The rate may have changed, so the parameters are worked out again on the next block.
    cacheValid_ = false;
}

inline void ScalarHallReverb::reset() {
    auto clear = [](std::vector<float>& buffer, int32_t& write, SwayingDelay& delay) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        write = 0;
        // Forces the delay to be recomputed on its next update.
        delay.counter = 8;
    };
    // Each stage's sway phase comes from successive generator states after the seed.
    auto seedStages = [&](std::array<Stage, stageCount>& stages, uint32_t seed) {
        uint32_t x = seed;
        for (Stage& stage : stages) {
            x = hall_reference::next(x);
            stage.delay.phase = hall_reference::phaseOf(x);
            clear(stage.buffer, stage.write, stage.delay);
        }
    };
    for (int32_t c = 0; c < 2; ++c) {
        Channel& ch = channel_[c];
        ch.z = 0;
        clear(ch.predelay, ch.write, ch.delay);
        // The predelay's phase is zeroed. mapParameters gives it no rate or depth.
        ch.delay.phase = 0;
        seedStages(ch.diffuser, c == 0 ? 1000u : 1001u);
        for (uint32_t k = 0; k < uint32_t(lineCount); ++k) {
            Line& line = ch.lines[k];
            clear(line.buffer, line.write, line.delay);
            // Lines are spread apart by a per-line multiple of k, each channel from its own
            // offset.
            line.delay.phase = hall_reference::phaseOf((c == 0 ? 385823110u : 1606463630u) + 703559787u * k);
            seedStages(line.stages, (c == 0 ? 134636u : 8053636u) + 245489u * k);
            line.x1 = line.x2 = line.y1 = line.y2 = line.last = 0;
        }
    }
    // After a reset the mix starts where it is set, with no ramp.
    currentMix_ = mix_;
}

// Clamps the settings and, when they differ from the ones in use, works the parameters out again.
// Returns whether they changed.
inline bool ScalarHallReverb::takeSettings(const float* s) {
    const float size = hall_reference::held(s[Size], 0, 1), decay = hall_reference::held(s[Decay], 0.2f, 30),
                predelay = hall_reference::held(s[Predelay], 0, 250),
                lowCut = hall_reference::held(s[LowCut], 20, 1000),
                tone = hall_reference::held(s[Tone], 0, 1),
                modulation = hall_reference::held(s[Modulation], 0, 1),
                mix = hall_reference::held(s[Mix], 0, 1);
    // Values are compared after clamping, so NaN settings compare as their low ends.
    if (cacheValid_ && size == size_ && decay == decay_ && predelay == predelay_ && lowCut == lowCut_ &&
        tone == tone_ && modulation == modulation_ && mix == mix_)
        return false;
    size_ = size;
    decay_ = decay;
    predelay_ = predelay;
    lowCut_ = lowCut;
    tone_ = tone;
    modulation_ = modulation;
    mix_ = mix;
    const bool wasValid = cacheValid_;
    cacheValid_ = true;
    mapParameters();
    // The first valid settings set the mix directly instead of ramping from the default.
    if (!wasValid) currentMix_ = mix_;
    return true;
}

inline void ScalarHallReverb::mapParameters() {
    const double fs = sampleRate_;
    // Samples per millisecond, for example 48 at 48000.
    const double ms = 0.001 * fs;
    const double m2 = 2.0 * double(modulation_);
    // Size 0 gives 20, and size 1 gives about 520, since (100 - 1) × 1.010101 × 0.01 is about 1.
    const double scale =
        double(float((std::pow(10.0, 2.0 * double(size_)) - 1) * 1.010101 * 0.01)) * 500 + 20;
    // Decay 3.5 gives about 0.812, and decay 0.2 gives about 0.026. The result is capped at
    // 0.8507.
    const double gd = std::min(std::pow(10.0, -0.0948 / (0.3 * double(decay_))), 0.8507);

    // The corner is kept below half the sample rate. A corner near 0 makes c near 1 and h near 1.
    const double corner = std::min(double(lowCut_), 0.499 * fs);
    const double c = std::cos(2 * 3.14159265358979323846 * corner / fs);
    const double h = (2 - c) - std::sqrt((2 - c) * (2 - c) - 1);

    // The damping shelf: a second-order high shelf at 4517 Hz, G dB above 4517 Hz.
    const double gainDb = 14.0 * double(tone_) - 14.0;
    const double v = std::pow(10.0, std::fabs(gainDb) / 20);
    const double k = std::tan(14190.574016265096 / fs);
    const double root2 = std::sqrt(2.0), root2v = std::sqrt(2 * v);
    double b0, b1, b2, a1, a2;
    if (gainDb < 0) {
        const double n = v + root2v * k + k * k;
        b0 = (1 + root2 * k + k * k) / n;
        b1 = 2 * (k * k - 1) / n;
        b2 = (1 - root2 * k + k * k) / n;
        a1 = 2 * (k * k - v) / n;
        a2 = (v - root2v * k + k * k) / n;
    } else {
        const double n = 1 + root2 * k + k * k;
        b0 = (v + root2v * k + k * k) / n;
        b1 = 2 * (k * k - v) / n;
        b2 = (v - root2v * k + k * k) / n;
        a1 = 2 * (k * k - 1) / n;
        a2 = (1 - root2 * k + k * k) / n;
    }

    // One stage from its draws: the delay (returned before the clamp to the buffer), depth and rate.
    auto configure = [&](Stage& stage, float u, float dv, float w, float span, double gain, double sway,
                         double speed) {
        // 10^u scales between 0.1 and 1 times floor(span × ms). For span 37.6 at 48000,
        // floor(1804.8) is 1804, so u = 0 gives 180 and u = 1 gives 1804.
        const auto d = int32_t(std::pow(10.0f, u) * std::floor(float(span * ms)) * 0.1f);
        const auto length = int32_t(stage.buffer.size());
        // The delay is kept at least 1 and at most length - 5.
        stage.delay.base = d <= 0 ? 1 : std::min(d, length - 5);
        stage.gain = float(gain);
        const double reach = m2 * sway * ms;
        // The stages sway only when modulation is above 0.
        stage.swaying = reach > 0;
        stage.delay.depth =
            stage.swaying ? float(std::min(double(stage.delay.base - 1), (0.85 + 0.3 * double(dv)) * reach))
                          : 0.0f;
        stage.delay.rate = float((0.85 + 0.3 * double(w)) * speed / fs);
        // The unclamped delay goes into each line's loop length.
        return d;
    };

    for (int32_t ch = 0; ch < 2; ++ch) {
        Channel& channel = channel_[ch];
        channel.a = float(1 - h);
        channel.b = float(h);
        const int32_t longest = int32_t(channel.predelay.size()) - 4;
        channel.delay.base = std::clamp(int32_t(double(predelay_) * ms), 0, longest);
        channel.delay.rate = 0;
        channel.delay.depth = 0;

        // Each sequence holds thirty-six values: the first twelve set delays, the next twelve
        // depths and the last twelve rates.
        const auto input = hall_reference::sequence(184, ch);
        for (int32_t j = 0; j < stageCount; ++j)
            configure(channel.diffuser[size_t(j)], input[size_t(j)], input[size_t(12 + j)],
                      input[size_t(24 + j)], 37.6, 0.7707, 0.36, 0.107);

        const auto lines = hall_reference::sequence(217, ch);
        for (int32_t k2 = 0; k2 < lineCount; ++k2) {
            Line& line = channel.lines[size_t(k2)];
            // Each line's stages draw from their own seed, 364 × (k2 + 1).
            const auto stages = hall_reference::sequence(364u * uint32_t(k2 + 1), ch);
            double sum = 0;
            // Each stage counts as at least one sample of the loop.
            for (int32_t j = 0; j < stageCount; ++j)
                sum += std::max(configure(line.stages[size_t(j)], stages[size_t(j)], stages[size_t(12 + j)],
                                          stages[size_t(24 + j)], 31.6, gd, 0.367, 0.058),
                                1);
            const double u = lines[size_t(k2)], dv = lines[size_t(12 + k2)], w = lines[size_t(24 + k2)];
            const double depth = (0.7 + 0.3 * u) * 0.68 * m2 * ms;
            // The line is at least depth + 2 samples long, so the sway cannot pull its delay below
            // zero.
            const double length = std::max(depth + 2, (w + 0.5) * scale * ms);
            line.delay.depth = float(depth);
            line.delay.rate = float((0.7 + 0.3 * dv) * 0.0945 / fs);
            // The gain in dB is -72 times the loop's length in seconds, divided by decay. A 0.1 s
            // loop with decay 3.6 gets -2 dB, about 0.794.
            line.feedback =
                float(std::pow(10.0, 0.05 * (-60 * 1.2 * (sum + length) / (double(decay_) * fs))));
            line.delay.base =
                std::clamp(int32_t(length), 0, int32_t(line.buffer.size()) - int32_t(std::ceil(depth)) - 4);
            line.b0 = b0;
            line.b1 = b1;
            line.b2 = b2;
            line.a1 = a1;
            line.a2 = a2;
        }
    }
}

// One channel over a block: the input path frame by frame into the diffused signal, then each line
// over the whole block (the lines meet only in the sum, which is added in line order as ever), so a
// line's buffers and states stay at hand while it runs.
inline void ScalarHallReverb::process(Channel& ch, const float* x, int32_t frames, double* sum) {
    const auto predelayLength = int32_t(ch.predelay.size());
    float* diffused = diffused_;
    for (int32_t j = 0; j < frames; ++j) {
        // A silent input with a negligible state snaps the low-pass state to 0 rather than letting
        // it shrink forever.
        if (x[j] == 0 && std::fabs(ch.z) < 1e-7f) {
            ch.z = 0;
        } else {
            ch.z = ch.a * x[j] + ch.b * ch.z;
        }
        // Taking the low pass away leaves the low cut.
        const float e = x[j] - ch.z;
        ch.delay.update();
        // Samples whose square is below 1e-9 are stored as 0.
        ch.predelay[size_t(ch.write)] = e * e < 1e-9f ? 0.0f : e;
        if (++ch.write == predelayLength) ch.write = 0;
        // The read follows the write, so whole 0 reads the newest sample.
        const int32_t p = hall_reference::wrapped(ch.write - 1 - ch.delay.whole, predelayLength);
        float q = ch.predelay[size_t(p)] * ch.delay.rest +
                  ch.predelay[size_t(hall_reference::wrapped(p - 1, predelayLength))] * ch.delay.fraction;
        for (Stage& stage : ch.diffuser) q = stage.run(q);
        diffused[j] = q;
        // The sum is cleared here, before the lines add into it.
        sum[j] = 0;
    }
    for (Line& line : ch.lines) {
        const auto length = int32_t(line.buffer.size());
        float* buf = line.buffer.data();
        for (int32_t j = 0; j < frames; ++j) {
            // The line's previous output, scaled by its feedback, joins the diffused input.
            const float in = line.last * line.feedback + diffused[j];
            line.delay.update();
            buf[line.write] = in;
            if (++line.write == length) line.write = 0;
            const int32_t at = hall_reference::wrapped(line.write - 1 - line.delay.whole, length);
            float r = buf[at] * line.delay.rest +
                      buf[hall_reference::wrapped(at - 1, length)] * line.delay.fraction;
            for (Stage& stage : line.stages) r = stage.run(r);
            const double y = line.b0 * double(r) + line.b1 * double(line.x1) + line.b2 * double(line.x2) -
                             line.a1 * double(line.y1) - line.a2 * double(line.y2);
            line.x2 = line.x1;
            line.x1 = r;
            line.y2 = line.y1;
            // Only the stored states are flushed. The sum takes the unflushed y.
            const float kept = se::dsp::flushed(float(y));
            line.y1 = kept;
            line.last = kept;
            sum[j] += y;
        }
    }
}

inline void ScalarHallReverb::process(const se::graph::ProcessBlock& block) {
    // Settings are checked every block and remapped only when they change.
    takeSettings(block.settings);
    if (!started_) {
        reset();
        started_ = true;
    }
    const int32_t n = std::min(block.frames, maxFrames);
    // An empty block still settles the mix.
    if (n < 1) {
        currentMix_ = mix_;
        return;
    }
    const float* inL = block.inputs[InLeft];
    const float* inR = block.inputs[InRight];
    float* outL = block.outputs[OutLeft];
    float* outR = block.outputs[OutRight];
    for (int32_t j = 0; j < n; ++j) {
        // Each side takes 11.7% of the other before the reverb.
        crossLeft_[j] = 0.883f * inL[j] + 0.117f * inR[j];
        crossRight_[j] = 0.883f * inR[j] + 0.117f * inL[j];
    }
    // The channels run one after the other because both use the diffused_ scratch.
    process(channel_[0], crossLeft_, n, sumLeft_);
    process(channel_[1], crossRight_, n, sumRight_);
    // A linear ramp whose last frame lands on mix_.
    const float step = (mix_ - currentMix_) / float(n);
    for (int32_t j = 0; j < n; ++j) {
        const auto wetL = float(sumLeft_[j] * 0.28867513), wetR = float(sumRight_[j] * 0.28867513);
        currentMix_ += step;
        outL[j] = inL[j] * (1 - currentMix_) + currentMix_ * wetL;
        outR[j] = inR[j] * (1 - currentMix_) + currentMix_ * wetR;
    }
    // Snapping to mix_ drops any rounding left by the ramp.
    currentMix_ = mix_;
}

inline void ScalarHallReverb::swapState(se::graph::Module& other) {
    // other must be a ScalarHallReverb.
    auto& that = static_cast<ScalarHallReverb&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(channel_, that.channel_);
    std::swap(size_, that.size_);
    std::swap(decay_, that.decay_);
    std::swap(predelay_, that.predelay_);
    std::swap(lowCut_, that.lowCut_);
    std::swap(tone_, that.tone_);
    std::swap(modulation_, that.modulation_);
    std::swap(mix_, that.mix_);
    std::swap(cacheValid_, that.cacheValid_);
    std::swap(currentMix_, that.currentMix_);
    std::swap(started_, that.started_);
}

} // namespace vltest
