// The tremolo of the effect section: the level dips on a sine, or the channels dip in turn.
#pragma once

#include <cstdint>

#include "modules/Module.h"

namespace se::graph {

// "fx.tremolo@1". The gain swings between 1 and 1 − depth on a sine at the rate (0.1..12 Hz); in
// "Auto-pan" the right channel dips while the left is full and the other way round. A depth change
// glides with a 10 ms time constant. Non-finite input samples are taken as silence.
class TremoloFx : public Module {
public:
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Rate, Depth, Mode };

    void prepare(double sampleRate) override;
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges all state, the started flag included.
    void swapState(Module& other) override;

    double depth() const { return depth_; }
    double phase() const { return phase_; }

private:
    double sampleRate_ = 48000;
    double coefficient_ = 0.002;
    double depth_ = 0;
    double phase_ = 0;
    bool started_ = false;
};

} // namespace se::graph
