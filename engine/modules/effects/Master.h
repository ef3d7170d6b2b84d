// The last module of the effect section: patch volume and a stereo-linked look-ahead limiter.
#pragma once

#include "modules/Module.h"
#include "modules/dsp/LookAheadLimiter.h"

namespace se::graph {

// "master@1". Scales both channels by the smoothed volume, then limits them (dsp::LookAheadLimiter:
// a delay of 1.5 ms and a clip to ±0.966).
class Master : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Volume };

    // Largest magnitude that leaves the module.
    static constexpr float ceiling = dsp::LookAheadLimiter::ceiling;
    // Length of the limiter's rings; the look-ahead is at most ringSize - 1 frames.
    static constexpr int32_t ringSize = dsp::LookAheadLimiter::ringSize;

    // Loading thread: derives look-ahead and coefficients; the delayed samples and gains keep their values.
    void prepare(double sampleRate) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the whole state, so the delay and the gain continue in a new graph.
    void swapState(Module& other) override;

    // The look-ahead in frames, 8..255: the delay from input to output.
    int32_t lookAhead() const { return limiter_.lookAhead(); }

private:
    dsp::LookAheadLimiter limiter_;
    float volume_ = 1; // smoothed volume
    float volumeCoefficient_ = 0.007f;
    bool volumeSet_ = false; // false until the first block set the smoothed volume
};

} // namespace se::graph
