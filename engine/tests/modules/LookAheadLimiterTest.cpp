// The look-ahead limiter's window minimum, taken from its queue, against the plain scan of the whole
// window that it replaces: the same frames out, bit for bit.
#include "modules/dsp/LookAheadLimiter.h"

#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using se::dsp::LookAheadLimiter;
using vltest::sameBits;

// The limiter as it was: the smallest needed gain by a scan of every frame of the window.
class ScanningLimiter {
public:
    void prepare(double sampleRate) {
        lookAhead_ = int32_t(std::clamp(std::lround(0.0015 * sampleRate), 8L, 255L));
        attack_ = float(1.0 - std::exp(-5.0 / lookAhead_));
        release_ = float(1.0 - std::exp(-1.0 / (0.08 * sampleRate)));
        std::fill(std::begin(neededGain_), std::end(neededGain_), 1.0f);
    }
    void step(float left, float right, float& outLeft, float& outRight) {
        constexpr int32_t mask = LookAheadLimiter::ringSize - 1;
        const float top = LookAheadLimiter::ceiling;
        const int32_t i = index_;
        const float peak = std::max(std::fabs(left), std::fabs(right));
        neededGain_[i] = peak > top ? top / peak : 1.0f;
        left_[i] = left;
        right_[i] = right;
        float target = 1.0f;
        for (int32_t k = 0; k <= lookAhead_; ++k) target = std::min(target, neededGain_[(i - k) & mask]);
        gain_ = se::dsp::glide(gain_, target, target < gain_ ? attack_ : release_);
        const int32_t delayed = (i - lookAhead_) & mask;
        outLeft = std::clamp(left_[delayed] * gain_, -top, top);
        outRight = std::clamp(right_[delayed] * gain_, -top, top);
        index_ = (i + 1) & mask;
    }
    void swapState(ScanningLimiter& other) { std::swap(*this, other); }

private:
    float neededGain_[LookAheadLimiter::ringSize] = {};
    float left_[LookAheadLimiter::ringSize] = {};
    float right_[LookAheadLimiter::ringSize] = {};
    int32_t index_ = 0;
    int32_t lookAhead_ = 64;
    float gain_ = 1;
    float attack_ = 0.1f;
    float release_ = 0.001f;
};

// Quiet stretches, loud bursts of every size, lone spikes, infinities and NaN, at random.
float nextSample(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 999);
    const int kind = pick(random);
    if (kind < 2) return std::numeric_limits<float>::infinity();
    if (kind < 3) return std::numeric_limits<float>::quiet_NaN();
    if (kind < 40) return 40 * unit(random); // a spike
    if (kind < 400) return 3 * unit(random); // over the ceiling, often
    return 0.5f * unit(random);
}

TEST(LookAheadLimiter, QueueGivesTheFramesOfAScanOfTheWholeWindow) {
    const double rates[] = {4000, 44100, 48000, 96000, 192000};
    for (double rate : rates) {
        std::mt19937 random{uint32_t(rate)};
        // Two of each, so that a swap of state in the middle carries on in the other.
        LookAheadLimiter limiters[2];
        ScanningLimiter references[2];
        for (int k = 0; k < 2; ++k) {
            limiters[k].prepare(rate);
            references[k].prepare(rate);
        }
        size_t mismatches = 0;
        for (int step = 0; step < 40000; ++step) {
            if (step == 10000) {
                // Another rate: another window over the frames already stored, all needing gain 1.
                limiters[0].prepare(rate * 2);
                references[0].prepare(rate * 2);
            }
            if (step == 20000 || step == 30000) {
                limiters[0].swapState(limiters[1]);
                references[0].swapState(references[1]);
            }
            for (int k = 0; k < 2; ++k) {
                const float left = nextSample(random), right = nextSample(random);
                float outLeft, outRight, expectedLeft, expectedRight;
                limiters[k].step(left, right, outLeft, outRight);
                references[k].step(left, right, expectedLeft, expectedRight);
                if ((!sameBits(outLeft, expectedLeft) || !sameBits(outRight, expectedRight)) && mismatches++ < 5)
                    ADD_FAILURE() << "rate " << rate << ", limiter " << k << ", frame " << step << ": " << outLeft
                                  << ", " << outRight << " instead of " << expectedLeft << ", " << expectedRight;
            }
        }
        EXPECT_EQ(mismatches, 0u) << rate;
    }
}

// A limiter that was never prepared still scans what its zeroed store holds: gain 0 until the
// frames it takes fill the window.
TEST(LookAheadLimiter, AnUnpreparedLimiterMatchesTheScanToo) {
    LookAheadLimiter limiter;
    ScanningLimiter reference;
    std::mt19937 random(7);
    for (int step = 0; step < 2000; ++step) {
        const float left = nextSample(random), right = nextSample(random);
        float outLeft, outRight, expectedLeft, expectedRight;
        limiter.step(left, right, outLeft, outRight);
        reference.step(left, right, expectedLeft, expectedRight);
        ASSERT_TRUE(sameBits(outLeft, expectedLeft) && sameBits(outRight, expectedRight)) << "frame " << step;
    }
}

} // namespace
