// The bowing arm of the cello: gate and dynamics in, the bow's signed speed, its force and its
// distance from the bridge out.
#pragma once

#include <algorithm>
#include <cstdint>

#include "modules/Module.h"
#include "modules/cello/CelloRandom.h"

namespace se::graph {

// "bow@1". Each note is a stroke: the bow speeds up over "attack" (with a little "bite" of extra force
// at the start), swells while the note lasts and lets go quickly after the gate falls. A note that
// arrives on a sounding voice (a slur) changes the bow instead: the old stroke slows to a stop and
// the new one starts the other way. New strokes alternate up and down. Louder means a faster and
// heavier bow nearer the bridge; three slow random wanders and a per-note wobble keep notes apart.
// The force glides to exactly 0 once the bow is idle, which ends `busy`.
class BowModule : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { Gate, Dynamics };
    enum Output { Speed, Force, Position };
    enum Setting { Pressure, SpeedSetting, Contact, Attack, Swell, Bite };
    enum Phase : int32_t { Idle = 0, Stroke = 1, BowChange = 2, Release = 3 };

    // Bytes one instance holds (it allocates nothing beyond itself).
    static uint64_t bytesFor(double sampleRate);

    // Loading thread: the rate's coefficients; the bow becomes idle.
    void prepare(double sampleRate) override;
    // Audio thread: the next frame begins a note (a new stroke, or a bow change when flags is 0 and the
    // bow is still moving).
    void start(int32_t flags) override;
    // Audio thread: while the bow moves or its force has not yet reached 0.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges every field with the other bow.
    void swapState(Module& other) override;

    // ---- Readings -------------------------------------------------------------------------------
    int32_t phase() const { return phase_; }
    double direction() const { return direction_; }
    double dynamics() const { return dynSmooth_; }

private:
    struct Wander {
        double interval;
        double value = 0, target = 0, timer = 0;
        // How far a sample moves the value toward its target.
        double gain(double dt) const { return std::min(dt / (0.5 * interval), 1.0); }
        // One sample of the wander: a new random target every interval or so, approached smoothly.
        double step(cello::CelloRandom& random, double dt, double gain) {
            timer -= dt;
            if (timer <= 0) {
                target = random.uniform();
                timer = interval * (0.6 + 0.4 * (double(random.uniform()) + 1));
            }
            value += gain * (target - value);
            return value;
        }
    };

    void noteStart(double target, bool fromVoice, double attack);

    double sampleRate_ = 48000, dt_ = 1.0 / 48000;
    double kDyn_ = 0, kPos_ = 0, kForce_ = 0;
    int32_t phase_ = Idle;
    double tPhase_ = 0, tNote_ = 0, tRun_ = 0;
    double phaseFade_ = 1, fadeStep_ = 0.9999652783805871; // e^(−tPhase/0.6), and its factor a sample
    cello::SlowExp2 loudness_; // the speed's ratio 2^(2x) for dynamics x above the stroke's start
    double changeLift_ = 1;                              // e^(changeAt/0.12) of the running bow change
    double direction_ = -1, oldDirection_ = 1;
    double speedEnv_ = 0, speedHold_ = 0, forceEnv_ = 0, forceHold_ = 1;
    double attackTime_ = 0.065, changeAt_ = 0.035, riseTime_ = 0.035, forceFloor_ = 0.75, accent_ = 1;
    double wobbleDepth_ = 0, wobblePhase_ = 0, burst_ = 0;
    double forceAttack_ = 0.06, speedFloor_ = 0.45, swellAmount_ = 1, swellTime_ = 1.2;
    double dynSmooth_ = 0.5, dynRef_ = 0.5;
    double posSmooth_ = -1;
    double forceSmooth_ = 0;
    bool startPending_ = false;
    int32_t startFlags_ = 0;
    bool gateWas_ = false;
    Wander wander_[3] = {{0.35}, {0.15}, {0.6}};
    cello::CelloRandom rng_{0xB0B0CE11u};
    uint32_t noteCounter_ = 0;
    bool reseedPending_ = false;
};

} // namespace se::graph
