// A stereo-linked look-ahead peak limiter: the master of a patch and the track mixer's sum end in it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "modules/dsp/Glide.h"

namespace se::dsp {

// Delays both channels by the look-ahead (1.5 ms, 8..255 frames) and scales them by one gain that
// has seen every frame up to the newest: the gain falls (attack over the look-ahead) before a peak
// arrives and recovers over 80 ms. What leaves is clipped to ±0.966.
class LookAheadLimiter {
public:
    // Largest magnitude that leaves the limiter.
    static constexpr float ceiling = 0.966f;
    // Length of the rings; the look-ahead is at most ringSize - 1 frames.
    static constexpr int32_t ringSize = 256;

    // Loading thread: derives the look-ahead and the coefficients for a sample rate in Hz. The
    // delayed samples stay; the gains the stored frames need go back to 1.
    void prepare(double sampleRate) {
        lookAhead_ = static_cast<int32_t>(std::clamp(std::lround(0.0015 * sampleRate), 8L, 255L));
        attack_ = static_cast<float>(1.0 - std::exp(-5.0 / lookAhead_));
        release_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.08 * sampleRate)));
        std::fill(std::begin(neededGain_), std::end(neededGain_), 1.0f);
    }

    // The look-ahead in frames: the delay from input to output.
    int32_t lookAhead() const { return lookAhead_; }

    // Audio thread: takes the frame (left, right) and gives the frame from lookAhead() frames ago,
    // limited.
    [[gnu::always_inline]] void step(float left, float right, float& outLeft, float& outRight) {
        constexpr int32_t mask = ringSize - 1;
        const int32_t i = index_;
        const float peak = std::max(std::fabs(left), std::fabs(right));
        neededGain_[i] = peak > ceiling ? ceiling / peak : 1.0f;
        left_[i] = left;
        right_[i] = right;

        // The smallest gain that any frame from the delayed one to the newest needs.
        float target = 1.0f;
        for (int32_t k = 0; k <= lookAhead_; ++k) target = std::min(target, neededGain_[(i - k) & mask]);
        gain_ = glide(gain_, target, target < gain_ ? attack_ : release_);

        const int32_t delayed = (i - lookAhead_) & mask;
        outLeft = std::clamp(left_[delayed] * gain_, -ceiling, ceiling);
        outRight = std::clamp(right_[delayed] * gain_, -ceiling, ceiling);
        index_ = (i + 1) & mask;
    }

    // Audio thread: exchanges the whole state, so the delay and the gain carry on in another limiter.
    void swapState(LookAheadLimiter& other) {
        std::swap(neededGain_, other.neededGain_);
        std::swap(left_, other.left_);
        std::swap(right_, other.right_);
        std::swap(index_, other.index_);
        std::swap(lookAhead_, other.lookAhead_);
        std::swap(gain_, other.gain_);
        std::swap(attack_, other.attack_);
        std::swap(release_, other.release_);
    }

private:
    float neededGain_[ringSize] = {}; // the gain each stored frame needs
    float left_[ringSize] = {};       // the delayed samples
    float right_[ringSize] = {};
    int32_t index_ = 0;               // where the next frame goes
    int32_t lookAhead_ = 64;
    float gain_ = 1;         // current gain
    float attack_ = 0.1f;    // coefficient when the gain falls
    float release_ = 0.001f; // coefficient when it recovers
};

} // namespace se::dsp
