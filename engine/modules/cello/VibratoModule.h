// A cellist's left-hand vibrato: a pitch offset in octaves for the cello string's "pitch" input.
#pragma once

#include <cstdint>

#include "modules/Module.h"
#include "modules/cello/CelloRandom.h"

namespace se::graph {

// "vibrato@1". Each note draws its own rate (±4 %), depth (±20 %), onset delay and wobble phases. The
// vibrato waits "delay", widens over "rise", is at least 11 cents wide once on, grows with loudness
// ("intensity", or the voice's latest velocity: ±15 %) and with pitch, and speeds up a little in long
// notes. "drift" scales the per-cycle jitter of rate and depth, two slow wobbles and the late
// speed-up. A slow wander of ±3 cents is always there, even at depth 0. A slur restarts it from a
// share of its width with a shorter delay; so does a change of pitch without a new note.
class VibratoModule : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { Freq, Intensity };
    enum Output { Out };
    enum Setting { Rate, Depth, Delay, Rise, Drift };

    // Bytes one instance holds (it allocates nothing beyond itself).
    static uint64_t bytesFor(double sampleRate);

    // Loading thread: the rate's coefficients; the envelope and phase start again.
    void prepare(double sampleRate) override;
    // Audio thread: the next frame begins a note.
    void start(int32_t flags) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges every field with the other vibrato.
    void swapState(Module& other) override;

    // ---- Readings -------------------------------------------------------------------------------
    double envelope() const { return env_; }

private:
    void drawNote(double delayScale);

    static constexpr double rateRise = 0.1, wanderCents = 3, wanderInterval = 0.7;
    double dt_ = 1.0 / 48000;
    double env_ = 0, envFloor_ = 0;
    double onsetTime_ = 0;
    double vibPhase_ = 0;
    double refFreq_ = -1;
    double factorFreq_ = -1, pitchFactor_ = 1; // the pitch factor and the frequency it was worked out for
    double onsetDelay_ = 0.2;
    double delayRand_ = 1;
    double rateMul_ = 1, depthMul_ = 1;
    double wobblePhase1_ = 0, wobblePhase2_ = 0;
    double kJitter_ = 0.0003;
    double rateJitter_ = 1, depthJitter_ = 1, rateJitterTarget_ = 1, depthJitterTarget_ = 1;
    bool startPending_ = false;
    int32_t startFlags_ = 0;
    double wanderValue_ = 0, wanderTarget_ = 0, wanderTimer_ = 0;
    cello::CelloRandom rng_{0x071B4A70u};
    uint32_t noteCounter_ = 0;
    bool reseedPending_ = false;
};

} // namespace se::graph
