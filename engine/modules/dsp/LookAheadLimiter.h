// A stereo-linked look-ahead peak limiter: the master of a patch and the track mixer's sum end in it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "modules/dsp/Glide.h"

namespace se::dsp {

// Delays both channels by the look-ahead (1.5 ms, 8..255 frames) and scales them by one gain that
// has seen every frame up to the newest: the gain falls (attack over the look-ahead) before a peak
// arrives and recovers over 80 ms. What leaves is clipped to ±0.966. The smallest gain over the
// look-ahead window comes from a queue of the frames that may still be the smallest (each needing less
// gain than every frame before it in the window), so a frame costs the same whatever the window's
// length.
class LookAheadLimiter {
public:
    LookAheadLimiter() { rebuildQueue(); }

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
        rebuildQueue();
    }

    // The look-ahead in frames: the delay from input to output.
    int32_t lookAhead() const { return lookAhead_; }

    // Audio thread: takes the frame (left, right) and gives the frame from lookAhead() frames ago,
    // limited.
    [[gnu::always_inline]] void step(float left, float right, float& outLeft, float& outRight) {
        constexpr int32_t mask = ringSize - 1;
        const uint32_t now = frame_;
        const int32_t i = int32_t(now & mask);
        const float peak = std::max(std::fabs(left), std::fabs(right));
        const float needed = peak > ceiling ? ceiling / peak : 1.0f;
        neededGain_[i] = needed;
        left_[i] = left;
        right_[i] = right;

        // The smallest gain that any frame from the delayed one to the newest needs: the front of the
        // queue once the frames that left the window are gone.
        while (queueFront_ != queueBack_ && now - queue_[queueFront_ & mask] > uint32_t(lookAhead_)) ++queueFront_;
        push(now, needed);
        const float target = std::min(1.0f, neededGain_[queue_[queueFront_ & mask] & mask]);
        gain_ = glide(gain_, target, target < gain_ ? attack_ : release_);

        const int32_t delayed = (i - lookAhead_) & mask;
        outLeft = std::clamp(left_[delayed] * gain_, -ceiling, ceiling);
        outRight = std::clamp(right_[delayed] * gain_, -ceiling, ceiling);
        frame_ = now + 1;
    }

    // Audio thread: exchanges the whole state, so the delay and the gain carry on in another limiter.
    void swapState(LookAheadLimiter& other) {
        std::swap(neededGain_, other.neededGain_);
        std::swap(left_, other.left_);
        std::swap(right_, other.right_);
        std::swap(frame_, other.frame_);
        std::swap(queue_, other.queue_);
        std::swap(queueFront_, other.queueFront_);
        std::swap(queueBack_, other.queueBack_);
        std::swap(lookAhead_, other.lookAhead_);
        std::swap(gain_, other.gain_);
        std::swap(attack_, other.attack_);
        std::swap(release_, other.release_);
    }

private:
    // Appends a frame to the queue, dropping the frames before it that need no less gain: they can
    // no longer be the smallest while it is in the window.
    void push(uint32_t frame, float needed) {
        constexpr int32_t mask = ringSize - 1;
        while (queueBack_ != queueFront_ && neededGain_[queue_[(queueBack_ - 1) & mask] & mask] >= needed)
            --queueBack_;
        queue_[queueBack_++ & mask] = frame;
    }

    // Refills the queue from the stored frames that the next frame's window holds.
    void rebuildQueue() {
        constexpr int32_t mask = ringSize - 1;
        queueFront_ = queueBack_ = 0;
        for (uint32_t k = uint32_t(lookAhead_); k >= 1; --k) push(frame_ - k, neededGain_[(frame_ - k) & mask]);
    }

    float neededGain_[ringSize] = {}; // the gain each stored frame needs
    float left_[ringSize] = {};       // the delayed samples
    float right_[ringSize] = {};
    uint32_t frame_ = 0;              // the count of frames taken; the next goes to frame_ % ringSize
    uint32_t queue_[ringSize] = {};   // frames of the window, each needing less gain than those before it
    uint32_t queueFront_ = 0;         // the queue's bounds, counted on: its entries are at their value % ringSize
    uint32_t queueBack_ = 0;
    int32_t lookAhead_ = 64;
    float gain_ = 1;         // current gain
    float attack_ = 0.1f;    // coefficient when the gain falls
    float release_ = 0.001f; // coefficient when it recovers
};

} // namespace se::dsp
