#include "modules/envelopes/Adsr.h"

#include "modules/NoteLengths.h"

#include <algorithm>
#include <utility>

namespace se::graph {
namespace {

// The per-frame step of a segment that takes `seconds` to cover a level of 1; a time that is not
// above 0 jumps in one frame.
double stepOf(double seconds, double sampleRate) {
    return seconds > 0 ? 1.0 / (seconds * sampleRate) : 1.0;
}

// A time setting, or the note length its sync setting selects (in single precision) when there is one.
double segmentSeconds(float seconds, float sync, const se_host_transport* transport) {
    if (const auto synced = se::noteLengthSeconds(se::noteLengthIndex(sync), transport))
        return static_cast<double>(static_cast<float>(*synced));
    return seconds;
}

} // namespace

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
    const double attackStep = stepOf(settings[Attack], sampleRate_);
    const double decayStep =
        stepOf(segmentSeconds(settings[Decay], settings[DecaySync], transport), sampleRate_);
    const double releaseStep =
        stepOf(segmentSeconds(settings[Release], settings[ReleaseSync], transport), sampleRate_);
    const double sustainSetting = settings[Sustain];
    const double sustain = sustainSetting < 0 ? 0.0 : std::min(1.0, sustainSetting);

    const float* gate = block.inputs[Gate];
    float* out = block.outputs[Out];
    for (int32_t i = 0; i < block.frames; ++i) {
        const bool open = gate[i] > 0.5f;
        if (open && !previousGate_) stage_ = Attacking;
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
