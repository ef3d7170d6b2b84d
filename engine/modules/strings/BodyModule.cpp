/*
 * A table of four body models, each with twelve resonances of frequency, Q and gain, feeds
 * process. Process recomputes the filter coefficients only when the rounded model or the clamped
 * size changes, then runs twelve state-variable band-passes per sample on states that persist
 * across blocks. The weighted bands plus a direct share of the input form the wet signal, which is
 * crossfaded with the dry input. A per-block decaying peak drives busy, and prepare or any start
 * with nonzero flags zeroes the states.
 */
#include "modules/strings/BodyModule.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "modules/strings/Flushed.h"

namespace se::graph {

const BodyModule::BodyModel BodyModule::models[4] = {
    {"Guitar", 0.3f, 2.29f,
     {{98, 20, 1.0f}, {196, 28, 1.3f}, {238, 24, 0.6f}, {285, 22, 0.5f}, {390, 20, 0.7f}, {455, 18, 0.5f},
      {550, 18, 0.45f}, {690, 16, 0.4f}, {870, 14, 0.35f}, {1150, 12, 0.3f}, {1800, 8, 0.3f}, {2900, 5, 0.35f}}},
    {"Harp", 0.35f, 1.96f,
     {{72, 15, 0.8f}, {140, 20, 1.0f}, {215, 18, 0.8f}, {310, 18, 0.7f}, {420, 16, 0.6f}, {560, 15, 0.5f},
      {750, 14, 0.4f}, {980, 12, 0.35f}, {1300, 10, 0.3f}, {1750, 8, 0.25f}, {2400, 6, 0.2f}, {3300, 5, 0.15f}}},
    {"Box", 0.3f, 1.84f,
     {{210, 25, 1.2f}, {330, 25, 0.9f}, {480, 22, 1.0f}, {620, 20, 0.7f}, {790, 20, 0.6f}, {1020, 18, 0.5f},
      {1350, 15, 0.45f}, {1700, 12, 0.4f}, {2200, 10, 0.35f}, {2800, 8, 0.3f}, {3600, 6, 0.25f}, {4500, 5, 0.2f}}},
    {"Violin", 0.25f, 1.37f,
     {{275, 20, 0.9f}, {440, 25, 0.8f}, {470, 30, 1.2f}, {550, 30, 1.2f}, {700, 20, 0.6f}, {900, 18, 0.5f},
      {1100, 16, 0.5f}, {1500, 12, 0.5f}, {2000, 8, 0.6f}, {2500, 6, 0.8f}, {3000, 6, 0.7f}, {4000, 5, 0.4f}}},
};

void BodyModule::clear() {
    std::fill(std::begin(s1_), std::end(s1_), 0.0f);
    std::fill(std::begin(s2_), std::end(s2_), 0.0f);
    level_ = 0;
}

void BodyModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    // No rounded model equals -1, so the next block always redesigns the resonances.
    model_ = -1;
    clear();
}

void BodyModule::start(int32_t flags) {
    // Any nonzero flags clear the resonances; flags 0 leaves them ringing.
    if (flags != 0) clear();
}

bool BodyModule::busy() {
    return level_ > 0.0001f;
}

float BodyModule::ringing() const {
    float sum = 0;
    for (int k = 0; k < modeCount; ++k) sum += std::fabs(s1_[k]) + std::fabs(s2_[k]);
    return sum;
}

void BodyModule::process(const ProcessBlock& block) {
    const int32_t frames = block.frames;
    if (frames <= 0) return;
    const float* s = block.settings;
    const double modelSetting = std::isnan(s[Model]) ? 0.0 : double(s[Model]);
    // NaN counts as 0, and the value is held in -8..8, rounded to nearest and limited to 0..3, so
    // 2.5 picks Violin and -0.6 picks Guitar.
    const auto m = int32_t(std::clamp(std::trunc(std::clamp(modelSetting, -8.0, 8.0) + 0.5), 0.0, 3.0));
    const float sz = std::isnan(s[Size]) ? 1.0f : std::clamp(s[Size], 0.25f, 4.0f);
    if (m != model_ || sz != size_) {
        model_ = m;
        size_ = sz;
        const BodyModel& body = models[m];
        directGain_ = body.directGain;
        outputGain_ = body.outputGain;
        for (int k = 0; k < modeCount; ++k) {
            const Resonance& mode = body.modes[k];
            // Capping at 0.45 of the rate keeps tan below its pole; the guitar's 98 Hz mode at
            // size 2 lies at 49 Hz.
            const double fc = std::min(0.45 * sampleRate_, double(mode.frequency) / double(sz));
            const double g = std::tan(std::numbers::pi * fc / sampleRate_);
            const double damping = 1.0 / double(mode.q);
            const double a1 = 1 / (1 + g * (g + damping));
            a1_[k] = float(a1);
            a2_[k] = float(g * a1);
            g_[k] = float(g);
            // The band output peaks at Q, so weighting by gain / Q makes each resonance peak at
            // its gain: the guitar's 196 Hz mode, with Q 28 and gain 1.3, gets about 0.046.
            weight_[k] = float(double(mode.gain) * damping);
        }
    }

    const float mix = std::isnan(s[Mix]) ? 1.0f : std::clamp(s[Mix], 0.0f, 1.0f);
    const float* in = block.inputs[In];
    float* out = block.outputs[Out];
    const float dry = 1 - mix, wetGain = outputGain_ * mix, direct = directGain_;
    float peak = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const float x = in[i];
        float band[modeCount];
        for (int k = 0; k < modeCount; ++k) {
            band[k] = a1_[k] * s1_[k] + a2_[k] * (x - s2_[k]);
            const float low = s2_[k] + g_[k] * band[k];
            s1_[k] = flushed(2 * band[k] - s1_[k]);
            s2_[k] = flushed(2 * low - s2_[k]);
        }
        float wet = direct * x;
        for (int k = 0; k < modeCount; ++k) wet += weight_[k] * band[k];
        // At mix 0 the input passes bit for bit (a signed zero or a blown-up body cannot touch it).
        const float y = mix == 0 ? x : x * dry + wet * wetGain;
        out[i] = y;
        peak = std::max(peak, std::fabs(y));
    }
    // The level falls by a fifth per block unless a louder peak arrives; from 1 it takes 42 silent
    // blocks to drop below busy's 0.0001.
    level_ = std::max(level_ * 0.8f, peak);
}

void BodyModule::swapState(Module& other) {
    auto& that = static_cast<BodyModule&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(model_, that.model_);
    std::swap(size_, that.size_);
    std::swap(directGain_, that.directGain_);
    std::swap(outputGain_, that.outputGain_);
    std::swap(a1_, that.a1_);
    std::swap(a2_, that.a2_);
    std::swap(g_, that.g_);
    std::swap(weight_, that.weight_);
    std::swap(s1_, that.s1_);
    std::swap(s2_, that.s2_);
    std::swap(level_, that.level_);
}

} // namespace se::graph
