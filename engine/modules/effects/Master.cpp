#include "modules/effects/Master.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

void Master::prepare(double sampleRate) {
    lookAhead_ = static_cast<int32_t>(std::clamp(std::lround(0.0015 * sampleRate), 8L, 255L));
    attack_ = static_cast<float>(1.0 - std::exp(-5.0 / lookAhead_));
    release_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.08 * sampleRate)));
    volumeCoefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.003 * sampleRate)));
    std::fill(std::begin(gainRing_), std::end(gainRing_), 1.0f);
}

namespace {

// One step of a one-pole glide in single precision. A step too small to change the value lands on
// the target: the glide would otherwise stop short of it for good.
inline void glide(float& value, float target, float coefficient) {
    const float next = value + (target - value) * coefficient;
    value = next == value ? target : next;
}

} // namespace

void Master::process(const ProcessBlock& block) {
    const float target = block.settings[Volume];
    if (!volumeSet_) {
        volume_ = target;
        volumeSet_ = true;
    }
    const int32_t frames = block.frames;
    if (frames <= 0) return;

    const float* inLeft = block.inputs[InLeft];
    const float* inRight = block.inputs[InRight];
    float* outLeft = block.outputs[OutLeft];
    float* outRight = block.outputs[OutRight];
    constexpr int32_t mask = ringSize - 1;
    int32_t i = index_;
    for (int32_t j = 0; j < frames; ++j) {
        glide(volume_, target, volumeCoefficient_);
        const float l = inLeft[j] * volume_;
        const float r = inRight[j] * volume_;
        const float peak = std::max(std::fabs(l), std::fabs(r));
        gainRing_[i] = peak > ceiling ? ceiling / peak : 1.0f;
        leftRing_[i] = l;
        rightRing_[i] = r;

        // The smallest gain that any frame from the delayed one to the newest needs.
        float g = 1.0f;
        for (int32_t k = 0; k <= lookAhead_; ++k) g = std::min(g, gainRing_[(i - k) & mask]);
        glide(gain_, g, g < gain_ ? attack_ : release_);

        const int32_t delayed = (i - lookAhead_) & mask;
        outLeft[j] = std::clamp(leftRing_[delayed] * gain_, -ceiling, ceiling);
        outRight[j] = std::clamp(rightRing_[delayed] * gain_, -ceiling, ceiling);
        i = (i + 1) & mask;
    }
    index_ = i;
}

void Master::swapState(Module& other) {
    auto& that = static_cast<Master&>(other);
    std::swap(gainRing_, that.gainRing_);
    std::swap(leftRing_, that.leftRing_);
    std::swap(rightRing_, that.rightRing_);
    std::swap(index_, that.index_);
    std::swap(lookAhead_, that.lookAhead_);
    std::swap(gain_, that.gain_);
    std::swap(attack_, that.attack_);
    std::swap(release_, that.release_);
    std::swap(volume_, that.volume_);
    std::swap(volumeCoefficient_, that.volumeCoefficient_);
    std::swap(volumeSet_, that.volumeSet_);
}

} // namespace se::graph
