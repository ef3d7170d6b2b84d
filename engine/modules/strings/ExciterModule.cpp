/*
 * Each trigger derives the burst's shape, length, attack and level, and a two-pole low-pass, from
 * the settings and the section's velocity. renderBurst plays the burst through that filter, whose
 * states keep ringing from one burst into the next. process fires a trigger requested by start at
 * frame 0, and otherwise one on each rising gate edge, rendering the old burst up to the edge
 * first. gateWasHigh_ carries the last gate level into the next block so that an edge at frame 0
 * is caught.
 */
#include "modules/strings/ExciterModule.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "modules/ModuleMath.h"
#include "modules/strings/Flushed.h"

namespace se::graph {

void ExciterModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    position_ = 0;
    length_ = 0;
    s1_ = 0;
    s2_ = 0;
}

void ExciterModule::start(int32_t flags) {
    (void)flags;
    triggerPending_ = true;
}

bool ExciterModule::busy() {
    return position_ < length_ || std::fabs(s1_) + std::fabs(s2_) > 1e-6f;
}

void ExciterModule::trigger(const ProcessBlock& block) {
    const float* s = block.settings;
    thump_ = std::trunc(double(s[Shape]) + 0.5) > 0 ? 1 : 0;
    const double seconds = clamped(s[Length], 0.0005, 0.1);
    const long n = std::lround(seconds * sampleRate_);
    length_ = n < 2 ? 1 : int32_t(n);
    attack_ = n < 16 ? 1 : length_ / 8;
    const auto attackLimit = int32_t(std::trunc(0.0003 * sampleRate_));
    // A burst of 480 samples gives an attack of 60, which the 0.3 ms limit cuts to 14 at 48 kHz.
    attack_ = attackLimit <= 0 ? 1 : std::min(attack_, attackLimit);
    position_ = 0;

    const double va = clamped(s[Velocity], 0, 1);
    const double v = clamped(block.section->velocity, 0, 1);
    // The velocity amount va blends a fixed level of 1 with the velocity: va 0.5 and velocity 0.4
    // give 0.7.
    level_ = float(va * v + (1 - va));
    const double fc = std::min(0.45 * sampleRate_,
                               120 * std::exp2(7.4 * clamped(s[Brightness], 0, 1) + 2 * va * (v - 0.8)));
    const double g = std::tan(std::numbers::pi * fc / sampleRate_);
    const double k1 = 1 / (1 + g * (g + std::numbers::sqrt2));
    k1_ = float(k1);
    k2_ = float(g * k1);
    k3_ = float(g * g * k1);
}

void ExciterModule::renderBurst(float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        float input = 0;
        if (position_ < length_) {
            float e;
            if (thump_ != 0) {
                e = float(std::sin((double(position_) + 0.5) * std::numbers::pi / double(length_)));
            } else {
                if (position_ < attack_)
                    e = float(position_ + 1) / float(attack_);
                else
                    e = float((std::cos(double(position_ - attack_) / double(length_ - attack_) * std::numbers::pi) + 1) / 2);
                uint32_t x = noise_;
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                noise_ = x;
                // x >> 8 keeps 24 bits, scaled to 0..2 and shifted to -1..1; the generator's state
                // persists, so each burst's noise differs.
                e *= float(x >> 8) * 0x1p-23f - 1.0f;
            }
            input = level_ * e;
            ++position_;
        }
        const float diff = input - s2_;
        const float band = k1_ * s1_ + k2_ * diff;
        const float low = s2_ + k2_ * s1_ + k3_ * diff;
        s1_ = flushed(2 * band - s1_);
        s2_ = flushed(2 * low - s2_);
        out[i] = low;
    }
}

void ExciterModule::process(const ProcessBlock& block) {
    // A burst triggered here at frame 0 must not be triggered again by a high gate at frame 0.
    const bool pendingOnEntry = triggerPending_;
    if (pendingOnEntry) {
        trigger(block);
        triggerPending_ = false;
    }
    const int32_t frames = block.frames;
    if (frames <= 0) return;
    const float* gate = block.inputs[Gate];
    float* out = block.outputs[Out];
    if (gate[0] > 0.5f && !pendingOnEntry && !gateWasHigh_) trigger(block);
    int32_t c = 0;
    for (int32_t k = 1; k < frames; ++k) {
        if (gate[k] > 0.5f && gate[k - 1] <= 0.5f) {
            // Samples before the edge finish the old burst, then a new burst starts at the edge
            // while the filter state runs on.
            renderBurst(out + c, k - c);
            trigger(block);
            c = k;
        }
    }
    gateWasHigh_ = gate[frames - 1] > 0.5f;
    renderBurst(out + c, frames - c);
}

void ExciterModule::swapState(Module& other) {
    auto& that = static_cast<ExciterModule&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(thump_, that.thump_);
    std::swap(position_, that.position_);
    std::swap(length_, that.length_);
    std::swap(attack_, that.attack_);
    std::swap(level_, that.level_);
    std::swap(k1_, that.k1_);
    std::swap(k2_, that.k2_);
    std::swap(k3_, that.k3_);
    std::swap(s1_, that.s1_);
    std::swap(s2_, that.s2_);
    std::swap(noise_, that.noise_);
    std::swap(triggerPending_, that.triggerPending_);
    std::swap(gateWasHigh_, that.gateWasHigh_);
}

} // namespace se::graph
