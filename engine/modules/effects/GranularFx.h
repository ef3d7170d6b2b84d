// The granular effect: the grain cloud over the summed voices, in stereo.
#pragma once

#include <array>
#include <cstdint>

#include "modules/Module.h"
#include "modules/granular/GrainCloud.h"

namespace se::graph {

// "fx.granular@1". Records the mono sum of its input and plays the grains spread in stereo; the dry
// part of each channel is that channel's own input. The freeze holds the ring whenever it is on. Its
// grain pattern runs on from one fixed seed and is never reseeded.
class GranularFx : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Grain, Density, Position, Spray, Pitch, PitchSpray, Shimmer, Spread, Window, Freeze, Mix };

    // Bytes one instance holds once prepared at a sample rate: the object and its recording ring.
    static uint64_t bytesFor(double sampleRate);

    // Loading thread: sizes and clears the cloud.
    void prepare(double sampleRate) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the cloud, the ring included.
    void swapState(Module& other) override;

    const dsp::GrainCloud& cloud() const { return cloud_; }

private:
    double sampleRate_ = 48000;
    dsp::GrainCloud cloud_;
    std::array<float, dsp::GrainCloud::maxFrames> mono_{};
};

} // namespace se::graph
