/*
 * Scales both channels by a volume that glides frame by frame toward the setting, then passes each
 * pair of samples through the limiter.
 */
#include "modules/effects/Master.h"

#include <cmath>
#include <utility>

#include "modules/dsp/Glide.h"

namespace se::graph {

void Master::prepare(double sampleRate) {
    limiter_.prepare(sampleRate);
    // A one-pole coefficient with a 3 ms time constant: at 48000 Hz it is 1 − exp(−1/144), about
    // 0.0069.
    volumeCoefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.003 * sampleRate)));
}

void Master::process(const ProcessBlock& block) {
    const float target = block.settings[Volume];
    // On the first block the volume jumps to the setting instead of gliding from its default of 1.
    if (!volumeSet_) {
        volume_ = target;
        volumeSet_ = true;
    }
    const int32_t frames = block.frames;
    // An empty block still records the volume but leaves the limiter untouched.
    if (frames <= 0) return;

    const float* inLeft = block.inputs[InLeft];
    const float* inRight = block.inputs[InRight];
    float* outLeft = block.outputs[OutLeft];
    float* outRight = block.outputs[OutRight];
    for (int32_t j = 0; j < frames; ++j) {
        // The volume moves by one glide step per frame before the frame is scaled and limited.
        volume_ = dsp::glide(volume_, target, volumeCoefficient_);
        limiter_.step(inLeft[j] * volume_, inRight[j] * volume_, outLeft[j], outRight[j]);
    }
}

void Master::swapState(Module& other) {
    // The other module must be a Master.
    auto& that = static_cast<Master&>(other);
    limiter_.swapState(that.limiter_);
    std::swap(volume_, that.volume_);
    std::swap(volumeCoefficient_, that.volumeCoefficient_);
    std::swap(volumeSet_, that.volumeSet_);
}

} // namespace se::graph
