/*
 * Produces a bow's speed, force and contact position each sample from a gate and a dynamics input.
 * start() only latches a request, and the first sample of the next block acts on it. noteStart
 * either begins a fresh stroke the other way or, while a stroke still sounds and the flags are 0,
 * turns it into a bow change. process then runs the Idle/Stroke/BowChange/Release envelopes and
 * adds random wander, swell and wobble. It also smooths position and force before writing all
 * three outputs. All randomness comes from rng_, which is reseeded once per start.
 */
#include "modules/cello/BowModule.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "modules/ModuleMath.h"

namespace se::graph {

namespace {

// The bite's bump per unit of depth, (1 − e^(−d/0.03)) × e^(−d/0.12), from slow = e^(−d/0.12): the
// faster exponential is its fourth power.
double biteShape(double slow) {
    // Since slow = e^(−d/0.12), slow⁴ = e^(−d/0.03). The bump is 0 at d = 0, rises, then decays:
    // for example, slow = 0.5 gives (1 − 0.0625) × 0.5 ≈ 0.469.
    const double slow2 = slow * slow;
    return (1 - slow2 * slow2) * slow;
}

} // namespace

uint64_t BowModule::bytesFor(double) {
    return sizeof(BowModule);
}

void BowModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    dt_ = 1 / sampleRate;
    kDyn_ = 1 - std::exp(-1 / (0.18 * sampleRate));
    kPos_ = 1 - std::exp(-1 / (0.15 * sampleRate));
    kForce_ = 1 - std::exp(-1 / (0.006 * sampleRate));
    fadeStep_ = std::exp(-1 / (0.6 * sampleRate));
    // Starts idle with no position yet (posSmooth_ = −1, so the first sample takes its position
    // directly). Direction starts at −1, so the first stroke flips it to +1.
    phase_ = Idle;
    tPhase_ = tNote_ = tRun_ = 0;
    phaseFade_ = 1;
    loudness_ = {};
    direction_ = -1;
    oldDirection_ = 1;
    speedEnv_ = speedHold_ = forceEnv_ = forceHold_ = 0;
    dynSmooth_ = dynRef_ = 0.5;
    posSmooth_ = -1;
    forceSmooth_ = 0;
    startPending_ = false;
    gateWas_ = false;
}

void BowModule::start(int32_t flags) {
    // The note starts on the next processed sample, so it sees that sample's dynamics target. The
    // reseed waits for process because the section's note is read there.
    startPending_ = true;
    startFlags_ = flags;
    reseedPending_ = true;
}

bool BowModule::busy() {
    // Stays busy until the phases are idle and the force has been snapped to exactly 0, so the
    // force tail isn't cut off.
    return phase_ != Idle || forceSmooth_ > 0;
}


void BowModule::noteStart(double target, bool fromVoice, double attack) {
    // The first 60 ms of a release still count as sounding, so a quick retrigger becomes a bow
    // change rather than a new attack.
    const bool sounding = phase_ == Stroke || phase_ == BowChange || (phase_ == Release && tPhase_ < 0.06);
    accent_ = 0.7 + 0.6 * rng_.unit();
    wobbleDepth_ = 0.06 * (2 * rng_.unit() - 1);
    wobblePhase_ = twoPi * rng_.unit();
    swellAmount_ = 0.6 + 0.8 * rng_.unit();
    swellTime_ = 0.7 + rng_.unit();
    tNote_ = 0;
    if (startFlags_ == 0 && sounding) {
        // A bow change: the stroke that is sounding fades and the bow turns.
        const double outgoing = phase_ == BowChange && tPhase_ < changeAt_ ? oldDirection_ : direction_;
        oldDirection_ = outgoing;
        direction_ = -outgoing;
        speedHold_ = speedEnv_;
        // Held force is at least 0.2, so a change never starts from near silence.
        forceHold_ = std::clamp(forceEnv_, 0.2, 1.0);
        changeAt_ = 0.03 + 0.02 * rng_.unit();
        riseTime_ = 0.06 + 0.05 * rng_.unit();
        forceFloor_ = 0.35 + 0.2 * rng_.unit();
        burst_ = 0.05 * (2 * rng_.unit() - 1);
        // Chosen so that fade5 × changeLift_ = e^(−(t − changeAt_)/0.12), a decay measured from
        // the turn rather than from the start of the change.
        changeLift_ = std::exp(changeAt_ / 0.12);
        dynRef_ = dynSmooth_;
        phase_ = BowChange;
        tPhase_ = 0;
        phaseFade_ = 1;
        return;
    }
    // A new stroke, the other way from the last.
    phase_ = Stroke;
    direction_ = -direction_;
    // The attack is at least 5 ms, scaled randomly by 0.7 to 1.3: an attack of 0.1 gives 0.07 to
    // 0.13 s.
    attackTime_ = (0.7 + 0.6 * rng_.unit()) * std::max(attack, 0.005);
    forceAttack_ = (0.7 + 0.6 * rng_.unit()) * 0.06;
    speedFloor_ = 0.35 + 0.2 * rng_.unit();
    // Dynamics jump straight to the target when they follow the voice's velocity or on the very
    // first stroke (no position yet). Otherwise they glide from where they were.
    if (fromVoice || posSmooth_ < 0) dynSmooth_ = target;
    dynRef_ = dynSmooth_;
    burst_ = 0;
    tPhase_ = 0;
    phaseFade_ = 1;
}

void BowModule::process(const ProcessBlock& block) {
    if (block.frames <= 0) return;
    if (reseedPending_) {
        rng_.reseed(noteCounter_, block.section->note, 0xB0Bu);
        ++noteCounter_;
        reseedPending_ = false;
    }
    const float* gateIn = block.inputs[Gate];
    const float* dynamicsIn = block.inputs[Dynamics];
    float* speedOut = block.outputs[Speed];
    float* forceOut = block.outputs[Force];
    float* positionOut = block.outputs[Position];
    const double pressure = cello::setting(block.settings, Pressure, 0.5, 1.6);
    const double speedSetting = cello::setting(block.settings, SpeedSetting, 0.4, 2);
    const double contact = cello::setting(block.settings, Contact, 0.5, 2);
    const double attack = cello::setting(block.settings, Attack, 0.01, 0.5);
    const double swell = cello::setting(block.settings, Swell, 0, 1);
    const double bite = cello::setting(block.settings, Bite, 0, 2);
    const double latest = block.section->velocity2;
    double wanderGain[3];
    for (int k = 0; k < 3; ++k) wanderGain[k] = wander_[k].gain(dt_);

    for (int32_t i = 0; i < block.frames; ++i) {
        // 1. Dynamics: a negative input follows the voice's latest velocity.
        double x = dynamicsIn[i];
        // A NaN input also follows the voice, because !(x >= 0) is true for NaN.
        const bool fromVoice = !(x >= 0);
        if (fromVoice) x = latest;
        // A negative or NaN velocity gives a target of 0, and anything above 1 is held at 1.
        const double target = !(x >= 0) ? 0.0 : std::min(x, 1.0);
        // 2, 3. Gate and note start.
        const bool gate = gateIn[i] > 0.5f;
        // A pending start wins over the gate's level, so the start sample counts as gate on even
        // when the input is low.
        if (startPending_) {
            noteStart(target, fromVoice, attack);
            gateWas_ = true;
        } else if (gate) {
            gateWas_ = true;
        } else {
            // Only a falling gate during a stroke or a change starts a release. A low gate while
            // idle or already releasing changes nothing.
            if (gateWas_ && (phase_ == Stroke || phase_ == BowChange)) {
                speedHold_ = speedEnv_;
                forceHold_ = forceEnv_;
                phase_ = Release;
                tPhase_ = 0;
                phaseFade_ = 1;
            }
            gateWas_ = false;
        }
        startPending_ = false;
        // 4.
        dynSmooth_ += (target - dynSmooth_) * kDyn_;
        // 5. Envelopes.
        const double t = tPhase_;
        // e^(−t/0.12) and e^(−t/0.15), the bite's and the burst's decays, as powers of e^(−t/0.6).
        const double fade4 = (phaseFade_ * phaseFade_) * (phaseFade_ * phaseFade_);
        const double fade5 = fade4 * phaseFade_;
        double sign = direction_;
        bool active = true;
        switch (phase_) {
        case Stroke: {
            speedEnv_ = cello::smoothClamped(t / attackTime_);
            const double bump = bite * 0.1 * accent_ * biteShape(fade5);
            forceEnv_ = (1 + bump) * ((1 - speedFloor_) * speedEnv_ + speedFloor_) *
                        cello::smoothClamped(t / forceAttack_);
            break;
        }
        case BowChange: {
            if (t < changeAt_) {
                speedEnv_ = (1 - cello::smoothClamped(t / changeAt_)) * speedHold_;
                sign = oldDirection_;
            } else {
                speedEnv_ = cello::smoothClamped((t - changeAt_) / riseTime_);
            }
            forceEnv_ = ((1 - forceFloor_) * speedEnv_ + forceFloor_) * forceHold_;
            if (t >= changeAt_) {
                forceEnv_ *= 1 + bite * 0.04 * accent_ * biteShape(fade5 * changeLift_); // e^(−(t − changeAt)/0.12)
            }
            // From 0.3 s after the turn, the held force is 1, replacing the value kept at the
            // change, which was between 0.2 and 1.
            if (t > changeAt_ + 0.3) forceHold_ = 1;
            break;
        }
        case Release:
            speedEnv_ = (1 - cello::smoothClamped(t / 0.09)) * speedHold_;
            // Speed falls to 0 over 90 ms, and force holds for 50 ms and then falls to 0 by 110
            // ms. The phase goes idle after 115 ms.
            forceEnv_ = (1 - cello::smoothClamped((t - 0.05) / 0.06)) * forceHold_;
            if (t > 0.115) {
                phase_ = Idle;
                active = false;
            }
            break;
        default:
            speedEnv_ = 0;
            forceEnv_ = 0;
            active = false;
            break;
        }
        // 6. Wander.
        const double w1 = 1 + 0.06 * wander_[0].step(rng_, dt_, wanderGain[0]);
        const double w2 = 1 + 0.08 * wander_[1].step(rng_, dt_, wanderGain[1]);
        const double w3 = 0.035 * wander_[2].step(rng_, dt_, wanderGain[2]);
        // 7. Swell.
        // (the swell holds its height until swellTime, then dies away over 2.5 s)
        const double swellFade = tNote_ > swellTime_ ? std::exp((swellTime_ - tNote_) / 2.5) : 1.0;
        const double dynEff =
            std::clamp(dynSmooth_ + swellFade * swell * 0.14 * swellAmount_ * cello::smoothClamped(tNote_ / swellTime_),
                       0.0, 1.1);
        // 8. Speed.
        const double K = std::clamp((dynRef_ * 0.45 + 0.17) * speedSetting, 0.03, 1.2);
        // (the smoothed dynamics move slowly: within 0.01 of its anchor the ratio is good to 5e-7)
        const double L = std::clamp(loudness_(2 * (dynEff - dynRef_), 0.02), 0.4, 2.5);
        const double speed =
            sign * K * L * speedEnv_ * w1 * (1 + wobbleDepth_ * cello::modulationSine(0.55 * tPhase_, wobblePhase_));
        // 9. Position.
        const double burst = burst_ * fade4;
        double p = (1 + 0.04 * cello::modulationSine(0.23 * tRun_, wobblePhase_) * cello::modulationSine(0.071 * tRun_) +
                    burst + w3) *
                   (0.118 - 0.034 * dynEff) * contact;
        // Louder dynamics bring the contact point in: at dynEff 1 with contact 1 and no
        // modulation, p = 0.084. The clamp keeps p, and so posSmooth_, at 0.03 or above.
        p = std::clamp(p, 0.03, 0.4);
        if (posSmooth_ < 0)
            posSmooth_ = p;
        else
            posSmooth_ += (p - posSmooth_) * kPos_;
        // 10. Force.
        const double f = w2 * (0.28 + 0.3 * dynEff) * pressure * 2 * K / (0.51 * posSmooth_) * forceEnv_;
        forceSmooth_ += (f - forceSmooth_) * kForce_;
        // The snap to exactly 0 is what lets busy() report false once the note has died away.
        if (!active && forceSmooth_ < 1e-6) forceSmooth_ = 0;
        // 11.
        tPhase_ += dt_;
        phaseFade_ = phaseFade_ > 1e-30 ? phaseFade_ * fadeStep_ : 0.0; // no denormals in long notes
        tNote_ += dt_;
        tRun_ += dt_;
        speedOut[i] = float(speed);
        forceOut[i] = float(forceSmooth_);
        positionOut[i] = float(posSmooth_);
    }
}

void BowModule::swapState(Module& other) {
    auto* bow = dynamic_cast<BowModule*>(&other);
    // Exchanges every member, coefficients and envelopes included, with another BowModule. A
    // module of any other type is left unchanged.
    if (bow != nullptr) std::swap(*this, *bow);
}

} // namespace se::graph
