// The delay lines of the module language: the ring that keeps a name's past values ("history w: 1 s")
// and the interpolated read w@d. The interpreter and the compiler share these rules, so that a patch
// plays the same in both.
#pragma once

#include <cstdint>

namespace se::dsp_level {

// The ring length of a history of `seconds` at `rate` samples per second: the smallest power of two
// that is at least 4 and at least the whole samples of the history plus 8 (1 s at 48000 Hz: 65536).
// The +8 leaves room for the four points of the curve, so the whole history can be read. Lengths stop
// growing at 2^31 (far beyond what the entry points accept). Any thread.
uint32_t ringSize(double seconds, double rate);

// The longest delay a ring of `length` can read: its length minus 7.
inline uint32_t longestDelay(uint32_t length) {
    return length - 7;
}

// The read of w@d on one lane's ring of `length` floats (a power of two) whose next write goes to
// position `sampleCount` modulo the length, so the newest entry is one sample old; x(i) is the entry i
// samples old. A delay that is NaN, infinite or below 1 reads x(1). Otherwise the delay is limited to
// `longest`; i is its whole part and f its fraction as a 32-bit float. Below 2 the read is linear,
// x(1) + (x(2) - x(1)) * f; from 2 on it is the Catmull-Rom curve through m = x(i - 1), p0 = x(i),
// p1 = x(i + 1), p2 = x(i + 2):
//   p0 + f * ((p1 - m) * 0.5 + f * ((m - 2.5 * p0 + 2 * p1 - 0.5 * p2) + f * ((p2 - m) * 0.5 + (p0 - p1) * 1.5)))
// Both forms are computed in 32-bit floats, left to right in exactly this nesting.
float readDelayLine(const float* ring, uint32_t length, uint32_t sampleCount, double delay, uint32_t longest);

} // namespace se::dsp_level
