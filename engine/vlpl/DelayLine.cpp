/*
 * Sizes the history rings and reads them with the interpolated delay that both runners share.
 */
#include "vlpl/DelayLine.h"

#include <cmath>

namespace se::dsp_level {

uint32_t ringSize(double seconds, double rate) {
    constexpr uint64_t largest = uint64_t(1) << 31;
    // The floor counts only whole samples: 0.0051 s at 1000 Hz is 5 samples, so 13 are needed and
    // the ring gets 16.
    const double samples = std::floor(seconds * rate);
    // NaN and lengths of no whole sample need the 8 samples of room alone.
    uint64_t needed = 8;
    if (samples >= double(largest)) // also infinity
        needed = largest;
    else if (samples > 0)
        needed = uint64_t(samples) + 8;
    // Doubling from 4 keeps the length a power of two, which lets the reader wrap positions with a
    // mask.
    uint64_t length = 4;
    while (length < needed && length < largest) length <<= 1;
    return uint32_t(length);
}

float readDelayLine(const float* ring, uint32_t length, uint32_t sampleCount, double delay, uint32_t longest) {
    // The mask works only for a power-of-two length: sampleCount - age wraps in unsigned
    // arithmetic, and the mask folds it back into the ring.
    const uint32_t mask = length - 1;
    const auto x = [&](uint32_t age) { return ring[(sampleCount - age) & mask]; };
    // The negated test also catches NaN, since any comparison with NaN is false.
    if (!(delay >= 1) || std::isinf(delay)) return x(1);
    if (delay > double(longest)) delay = double(longest);
    const auto i = uint32_t(delay);
    const auto f = float(delay - double(i));
    if (delay < 2) {
        const float x1 = x(1), x2 = x(2);
        return x1 + (x2 - x1) * f;
    }
    const float m = x(i - 1), p0 = x(i), p1 = x(i + 1), p2 = x(i + 2);
    return p0 + f * ((p1 - m) * 0.5f +
                     f * ((m - 2.5f * p0 + 2.0f * p1 - 0.5f * p2) + f * ((p2 - m) * 0.5f + (p0 - p1) * 1.5f)));
}

} // namespace se::dsp_level
