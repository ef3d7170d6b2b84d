// A piano's felt hammer: on every note and every rising gate it simulates the strike against the
// key's strings and plays the result back: `out`, the velocity wave for the piano strings' input,
// and `knock`, the contact force, the frame's ring and the key's thumps at strike and release.
#pragma once

#include <cstdint>

#include "modules/Module.h"
#include "modules/piano/HammerStrike.h"
#include "modules/piano/HammerThumps.h"

namespace se::graph {

// "hammer@1". The key's data (hammer mass, felt, string impedance and count) come from the piano's
// note design for the `freq` input at the strike. "hardness" scales the felt's stiffness from an
// eighth to eight times the key's and opens the output's smoothing from 3 to 12 kHz; "position" is
// the strike point on the string; "velocity" sets how much the key velocity sets the hammer's speed
// (0.25 .. 4.85 m/s); "noise" is the level of the knock, ring and thumps.
class HammerModule : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { Gate, Freq };
    enum Output { Out, Knock };
    enum Setting { Hardness, Position, Velocity, Noise };

    // Loading thread: sizes every buffer and takes the rate's thump samples.
    void prepare(double sampleRate) override;
    // Audio thread: the next block strikes at its frame 0.
    void start(int32_t flags) override;
    // Audio thread: true while the strike's output or any ring or thump still plays.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges every field with the other hammer.
    void swapState(Module& other) override;

    // Bytes of the buffers one hammer holds at a rate.
    static uint64_t bytesFor(double sampleRate);

    // ---- Readings -------------------------------------------------------------------------------
    // The hammer's speed in m/s at the last strike.
    double lastSpeed() const { return lastSpeed_; }
    int32_t strikes() const { return strikes_; }
    bool privateThumps() const { return thumps_.privateSamples(); }

private:
    void strike(const ProcessBlock& block, int32_t frame);
    double draw();

    double sampleRate_ = 48000;
    se::dsp::HammerStrike strike_;
    se::dsp::HammerThumps thumps_;
    uint32_t noise_ = 1369686238u;
    bool strikePending_ = false;
    bool gateWasHigh_ = false;
    double lastSpeed_ = 0;
    int32_t strikes_ = 0;
};

} // namespace se::graph
