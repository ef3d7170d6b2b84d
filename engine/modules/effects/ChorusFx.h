// The stereo chorus of the effect section: three modulated voices a channel, or a bucket-brigade
// chorus with its own fixed rate and depth.
#pragma once

#include <cstdint>

#include "modules/Module.h"
#include "modules/dsp/DelayLine.h"
#include "modules/dsp/Smoother.h"

namespace se::graph {

// "fx.chorus@1". "Classic" reads each channel three times at 8.3, 11.1 and 13.7 ms, swept by one sine
// whose voices lie a third of a cycle apart, the right channel a quarter cycle ahead; "rate" and
// "depth" (up to 4 ms) drive it. The three bucket-brigade modes read the mono sum at two taps swept by
// a triangle in opposite directions, with their own rate and depth, through an 8 kHz low-pass; moving
// between "Classic" and them crossfades over 20 ms. At "mix" 0 the input passes bit for bit.
class ChorusFx : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Rate, Depth, Mix, Mode };

    static uint64_t lineCapacity(double sampleRate);
    // Bytes one instance holds once prepared at a sample rate: the object and its three lines.
    static uint64_t bytesFor(double sampleRate);

    void prepare(double sampleRate) override;
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges all running state, the started flag included.
    void swapState(Module& other) override;

    double bucketAmount() const { return bucket_.value; }

private:
    void updateTargets(const float* settings);
    void snap();

    double sampleRate_ = 48000;
    int32_t mode_ = 0;
    double bucketPhase_ = 0, bucketIncrement_ = 0, bucketCentre_ = 0, bucketDepth_ = 0;
    float bucketCoefficient_ = 1;
    float bucketState_[4] = {};
    dsp::DelayLine bucketLine_;
    dsp::Smoother bucket_;
    double rate_ = 0.6, increment_ = 0, depth_ = 0.5;
    double phase_ = 0;
    double centre_[3] = {};
    dsp::DelayLine left_, right_;
    dsp::Smoother depthSamples_, mix_;
    bool started_ = false;
};

} // namespace se::graph
