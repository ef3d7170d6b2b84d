/*
 * Turns the voice's values into per-frame outputs: bend, mod and velocity follow their targets
 * through a one-pole smoother with a 1 ms time constant, the pitch glides in log2 Hz at a rate set
 * by Glide, and gate and note are copied as they stand. prepare sets the smoothing coefficient;
 * start records snap flags that process consumes to jump every smoothed value to its target.
 */
#include "modules/voice/VoiceSource.h"
#include "modules/voice/VoiceSmoothing.h"

#include <cmath>
#include <utility>

namespace se::graph {

void VoiceSource::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    // At 48000 Hz this is 1 - e^(-1/48) ≈ 0.0206 per sample.
    smoothing_ = 1.0 - std::exp(-1.0 / (0.001 * sampleRate));
}

void VoiceSource::start(int32_t flags) {
    snap_ |= static_cast<uint8_t>(flags & 0xFF);
}

void VoiceSource::process(const ProcessBlock& block) {
    const VoiceValues& voice = *block.section;

    // Bend is in semitones: 12 gives a ratio of 2.
    const double bendTarget = std::exp2(static_cast<double>(voice.bend) / 12.0);
    // Below 1 Hz, and NaN, the pitch glides as if the note were 1 Hz; log2 in single precision.
    const float pitchHz = voice.frequency >= 1.0f ? voice.frequency : 1.0f;
    const double logTarget = static_cast<double>(std::log2(pitchHz));
    const double velocityTarget = voice.velocity;
    const double modTarget = voice.mod;

    // Only a snap_ of exactly 1 jumps the values; the flag then returns to 0.
    if (snap_ == 1) {
        bendRatio_ = bendTarget;
        mod_ = modTarget;
        logPitch_ = logTarget;
        velocity_ = velocityTarget;
        snap_ = 0;
    }

    // About 95 % (1 - e^-3) of any interval in `glide` seconds.
    const double glide = block.settings[Glide];
    // Glide 0.1 s at 48000 Hz gives 1 - e^(-3/4800) per sample; a glide of 0 or less jumps at
    // once.
    const double glideCoefficient = glide > 0 ? 1.0 - std::exp(-3.0 / (glide * sampleRate_)) : 1.0;

    float* freq = block.outputs[Freq];
    float* mod = block.outputs[Mod];
    float* velocity = block.outputs[Velocity];
    for (int32_t i = 0; i < block.frames; ++i) {
        smoothToward(bendRatio_, bendTarget, smoothing_);
        smoothToward(mod_, modTarget, smoothing_);
        logPitch_ += (logTarget - logPitch_) * glideCoefficient;
        if (std::fabs(logTarget - logPitch_) < 1e-9) logPitch_ = logTarget;
        // A settled voice plays its frequency exactly, not through log2 and exp2.
        const double hz =
            logPitch_ == logTarget ? static_cast<double>(voice.frequency) : std::exp2(logPitch_);
        freq[i] = static_cast<float>(hz * bendRatio_);
        mod[i] = static_cast<float>(mod_);
        smoothToward(velocity_, velocityTarget, smoothing_);
        velocity[i] = static_cast<float>(velocity_);
    }

    float* gate = block.outputs[Gate];
    float* note = block.outputs[Note];
    for (int32_t i = 0; i < block.frames; ++i) {
        gate[i] = voice.gate;
        note[i] = voice.note;
    }
}

void VoiceSource::swapState(Module& other) {
    auto& that = static_cast<VoiceSource&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(smoothing_, that.smoothing_);
    std::swap(bendRatio_, that.bendRatio_);
    std::swap(mod_, that.mod_);
    std::swap(logPitch_, that.logPitch_);
    std::swap(velocity_, that.velocity_);
    std::swap(snap_, that.snap_);
}

} // namespace se::graph
