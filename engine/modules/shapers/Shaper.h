// The per-voice waveshaper.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// What one voice of "shaper@1" keeps from call to call: the states of its filters and the curve's last
// argument.
class ShaperVoice {
public:
    // Audio thread: one call of the voice at `sampleRate`.
    void process(const ProcessBlock& block, double sampleRate);

private:
    double lowIn_ = 0;
    double lowA_ = 0;
    double lowB_ = 0;
    double previousArgument_ = 0;
    double dcIn_ = 0;
    double dcOut_ = 0;
};

// "shaper@1": a soft (tanh), hard (clip) or folding (sine) curve after a drive, mixed with the dry input.
// A bias makes the curve asymmetric and its offset is taken out again (the curve's value at the bias, and
// a DC blocker at 10 Hz); `focus` shapes only the content above a frequency and adds the result to the
// dry signal; `smooth` takes the curve through its antiderivative between samples (first-order
// anti-aliasing). With bias, focus and smooth all off it is stateless and in single precision.
class Shaper : public Module {
public:
    enum Input { In };
    enum Output { Out };
    enum Setting { Drive, Shape, Mix, Focus, Bias, Smooth };

    // Loading thread: stores the rate (the states stay).
    void prepare(double sampleRate) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the rate and the states.
    void swapState(Module& other) override;

private:
    double sampleRate_ = 48000;
    ShaperVoice voice_;
};

} // namespace se::graph
