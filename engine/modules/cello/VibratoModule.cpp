/*
 * Produces, frame by frame, a pitch offset in octaves. The offset is a sine in cents scaled by a
 * width and an onset envelope, plus a slow random wander, divided by 1200. start() only sets
 * flags. process() reseeds the note's generator once at the next block, then restarts the envelope
 * and draws new per-note values on the first frame. A pitch change of more than 0.025 octave
 * without a start restarts the envelope too, from a higher floor and with a shorter delay. Jitter
 * targets change once per vibrato cycle and are approached through a 60 ms one-pole.
 */
#include "modules/cello/VibratoModule.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "modules/ModuleMath.h"

namespace se::graph {

namespace {

// The frequency ratio of 0.025 octave.
const double noteStep = std::exp2(0.025);

} // namespace

uint64_t VibratoModule::bytesFor(double) {
    return sizeof(VibratoModule);
}

void VibratoModule::prepare(double sampleRate) {
    dt_ = 1 / sampleRate;
    // One-pole step with a 60 ms time constant.
    kJitter_ = 1 - std::exp(-1 / (0.06 * sampleRate));
    env_ = 0;
    onsetTime_ = 0;
    vibPhase_ = 0;
    // A negative value makes the first frame take its own frequency as the reference.
    refFreq_ = -1;
    startPending_ = false;
}

void VibratoModule::start(int32_t flags) {
    startPending_ = true;
    startFlags_ = flags;
    reseedPending_ = true;
}

void VibratoModule::drawNote(double delayScale) {
    // With unit() in 0..1, the delay factor spans 0.7..1.3 times delayScale, the rate ±4 % and the
    // depth ±20 %.
    delayRand_ = delayScale * (0.7 + 0.6 * rng_.unit());
    rateMul_ = 1 + 0.04 * (2 * rng_.unit() - 1);
    depthMul_ = 1 + 0.2 * (2 * rng_.unit() - 1);
    wobblePhase1_ = twoPi * rng_.unit();
    wobblePhase2_ = twoPi * rng_.unit();
}

void VibratoModule::process(const ProcessBlock& block) {
    if (block.frames <= 0) return;
    if (reseedPending_) {
        // Seeding from the note count and the voice's note gives each start its own values.
        rng_.reseed(noteCounter_, block.section->note, 0x71B4u);
        ++noteCounter_;
        reseedPending_ = false;
    }
    const float* freq = block.inputs[Freq];
    const float* intensity = block.inputs[Intensity];
    float* out = block.outputs[Out];
    const double rate = cello::setting(block.settings, Rate, 2, 9);
    const double depth = cello::setting(block.settings, Depth, 0, 60);
    const double delay = cello::setting(block.settings, Delay, 0, 1);
    const double rise = cello::setting(block.settings, Rise, 0.02, 2);
    const double I = cello::setting(block.settings, Drift, 0, 2);
    const double latest = block.section->velocity2;
    // A rise below 10 ms is treated as 10 ms.
    const double perRise = 1 / std::max(rise, 0.01);
    // Each frame closes dt / 0.35 s of the gap to the wander target; at 48 kHz that is about 6e-5
    // per frame.
    const double wanderGain = std::min(dt_ / (0.5 * wanderInterval), 1.0);

    for (int32_t i = 0; i < block.frames; ++i) {
        // 1. Frequencies below 1 Hz (and non-numbers) count as 1 Hz.
        const float raw = freq[i];
        const double h = raw > 1.0f ? std::min(double(raw), 1e6) : 1.0;
        if (refFreq_ < 0) refFreq_ = h;
        // 2. A new note, or a new pitch without one.
        if (startPending_) {
            onsetTime_ = 0;
            const bool slur = startFlags_ == 0;
            // A slur keeps 40 % of the present envelope, at least 0.25, and waits 0.6 of the drawn
            // delay. A start from silence starts from 0.
            const double envKeep = slur ? 0.4 : 0, delayScale = slur ? 0.6 : 1, envMin = slur ? 0.25 : 0;
            envFloor_ = std::max(envMin, envKeep * env_);
            drawNote(delayScale);
            refFreq_ = h;
            startPending_ = false;
        } else if (h > refFreq_ * noteStep || h * noteStep < refFreq_) { // more than 0.025 octave away
            envFloor_ = std::max(0.45, 0.65 * env_);
            onsetTime_ = 0;
            drawNote(0.35);
            refFreq_ = h;
        }
        // 3. Intensity: a negative input follows the voice's latest velocity.
        double x = intensity[i];
        // Negative or NaN intensity falls back to the latest velocity. If that is also negative or
        // NaN it gives 0, and anything above 1 is capped.
        if (!(x >= 0)) x = latest;
        const double u = !(x >= 0) ? 0.0 : std::min(x, 1.0);
        // 4. Wider on higher notes.
        if (h != factorFreq_) {
            factorFreq_ = h;
            // About 0.15 wider per octave above MIDI note 50, clamped to 0.85..1.2. 110 Hz (note
            // 45) gives 0.9375; 440 Hz gives 1.2375, clamped to 1.2.
            pitchFactor_ = std::clamp(1 + 0.15 * (12 * std::log2(h / 440) + 69 - 50) / 12, 0.85, 1.2);
        }
        const double kf = pitchFactor_;
        // 5.
        rateJitter_ += (rateJitterTarget_ - rateJitter_) * kJitter_;
        depthJitter_ += (depthJitterTarget_ - depthJitter_) * kJitter_;
        // 6. Width in cents.
        double wd = depthMul_ * (0.85 + 0.3 * u) * depth * kf;
        // Any nonzero depth is at least 11 cents wide, scaled by the note's depth draw.
        if (wd < 11 * depthMul_ && depth > 0) wd = 11 * depthMul_;
        // 7. Envelope.
        const double G = std::clamp((onsetTime_ - onsetDelay_) * perRise, 0.0, 1.0);
        env_ = envFloor_ + (1 - envFloor_) * cello::smoothstep(G);
        // 8. Rate.
        const double F = std::clamp((onsetTime_ - 1.2) * (1 / 1.5), 0.0, 1.0);
        const double vr = (1 + 0.03 * I * cello::modulationSine(0.3 * onsetTime_, wobblePhase1_)) *
                              (rateMul_ * rate * ((rateJitter_ - 1) * I + 1) + 0.3 * (u - 0.5)) +
                          rateRise * I * cello::smoothstep(F);
        // 9.
        vibPhase_ += vr * dt_;
        if (vibPhase_ >= 1) {
            vibPhase_ -= std::floor(vibPhase_);
            // New jitter targets are drawn once per vibrato cycle: ±6 % for rate and ±15 % for
            // depth.
            rateJitterTarget_ = 1 + 0.06 * (2 * rng_.unit() - 1);
            depthJitterTarget_ = 1 + 0.15 * (2 * rng_.unit() - 1);
        }
        // 10. The wander.
        wanderTimer_ -= dt_;
        if (wanderTimer_ <= 0) {
            wanderTarget_ = rng_.uniform();
            // With uniform() in -1..1, the next target comes after 0.6..1.4 times the wander
            // interval.
            wanderTimer_ = wanderInterval * (0.6 + 0.4 * (double(rng_.uniform()) + 1));
        }
        wanderValue_ += wanderGain * (wanderTarget_ - wanderValue_);
        // 11.
        const double cents = cello::modulationSine(vibPhase_) * wd * env_ * ((depthJitter_ - 1) * I + 1) *
                                 (1 + 0.1 * I * cello::modulationSine(0.7 * onsetTime_, wobblePhase2_)) +
                             wanderCents * wanderValue_;
        out[i] = float(cents * (1.0 / 1200));
        // 12.
        onsetTime_ += dt_;
        // The delay for the next frame: the drawn factor times the setting, at most 0.4 s.
        onsetDelay_ = std::min(0.4, delayRand_ * delay);
    }
}

void VibratoModule::swapState(Module& other) {
    auto* that = dynamic_cast<VibratoModule*>(&other);
    if (that != nullptr) std::swap(*this, *that);
}

} // namespace se::graph
