/*
 * Produces a linear envelope one frame at a time. process turns attack, decay and release into
 * per-frame steps, taking decay and release from a note length when their sync setting selects
 * one, then walks a four-stage machine driven by gate edges. The level persists across blocks, so
 * a new attack rises from wherever the level is.
 */
#include "modules/envelopes/EnvelopeSegments.h"
#include "modules/envelopes/Adsr.h"

#include "modules/NoteLengths.h"

#include <algorithm>
#include <utility>

namespace se::graph {
void Adsr::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
}

void Adsr::start(int32_t flags) {
    (void)flags;
    stage_ = Attacking;
}

bool Adsr::busy() {
    return stage_ != Idle;
}

void Adsr::process(const ProcessBlock& block) {
    const float* settings = block.settings;
    // Attack is in seconds only: 0.01 s at 48 kHz gives a step of 1/480, a rise from 0 in 480
    // frames.
    const double attackStep = segmentStep(settings[Attack], sampleRate_);
    const double decayStep =
        segmentStep(segmentSeconds(settings[Decay], settings[DecaySync], transport), sampleRate_);
    const double releaseStep =
        segmentStep(segmentSeconds(settings[Release], settings[ReleaseSync], transport), sampleRate_);
    const double sustainSetting = settings[Sustain];
    // Sustain is held to 0..1, and a NaN gives 1.
    const double sustain = sustainSetting < 0 ? 0.0 : std::min(1.0, sustainSetting);

    const float* gate = block.inputs[Gate];
    float* out = block.outputs[Out];
    for (int32_t i = 0; i < block.frames; ++i) {
        const bool open = gate[i] > 0.5f;
        if (open && !previousGate_) stage_ = Attacking;
        // A closing gate releases from attack or decay at the present level. A start that arrives
        // with the gate closed is therefore released at the first frame.
        if (!open && (stage_ == Attacking || stage_ == Decaying)) stage_ = Releasing;
        switch (stage_) {
        case Attacking:
            level_ = std::min(level_ + attackStep, 1.0);
            if (level_ >= 1) stage_ = Decaying;
            break;
        case Decaying:
            // Falls to the sustain level and stays there while the gate is held.
            level_ = std::max(level_ - decayStep, sustain);
            break;
        case Releasing:
            level_ = std::max(level_ - releaseStep, 0.0);
            if (level_ <= 0) stage_ = Idle;
            break;
        default:
            break;
        }
        out[i] = static_cast<float>(level_);
        previousGate_ = open;
    }
}

void Adsr::swapState(Module& other) {
    auto& that = static_cast<Adsr&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(level_, that.level_);
    std::swap(stage_, that.stage_);
    std::swap(previousGate_, that.previousGate_);
}

} // namespace se::graph
