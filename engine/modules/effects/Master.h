// The last module of the effect section: patch volume and a stereo-linked look-ahead limiter.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "master@1". Scales both channels by the smoothed volume, delays them by the look-ahead (1.5 ms) and
// limits them with one shared gain that has seen every frame up to the newest, then clips to ±0.966.
class Master : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Volume };

    // Largest magnitude that leaves the module.
    static constexpr float ceiling = 0.966f;
    // Length of the rings; the look-ahead is at most ringSize - 1 frames.
    static constexpr int32_t ringSize = 256;

    // Loading thread: derives look-ahead and coefficients; the sample rings and gains keep their values.
    void prepare(double sampleRate) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the whole state, so the delay and the gain continue in a new graph.
    void swapState(Module& other) override;

    // The look-ahead in frames, 8..255: the delay from input to output.
    int32_t lookAhead() const { return lookAhead_; }

private:
    float gainRing_[ringSize] = {}; // the gain each stored frame needs
    float leftRing_[ringSize] = {}; // delayed, volume-scaled samples
    float rightRing_[ringSize] = {};
    int32_t index_ = 0;
    int32_t lookAhead_ = 64;
    float gain_ = 1;         // current limiter gain
    float attack_ = 0.1f;    // coefficient when the gain falls
    float release_ = 0.001f; // coefficient when it recovers
    float volume_ = 1;       // smoothed volume
    float volumeCoefficient_ = 0.007f;
    bool volumeSet_ = false; // false until the first block set the smoothed volume
};

} // namespace se::graph
