// Peak magnitudes of rendered buffers, for the port readings. Eight running maxima side by side, so
// that the compiler can keep them in vector registers; a NaN sample never wins.
#pragma once

#include <cmath>
#include <cstddef>

namespace se::graph {

// Raises p[k] to the magnitude of d[k] where that is larger, for k in 0..7; a NaN never wins.
[[gnu::always_inline]] inline void raise8(float* p, const float* d) {
    for (int k = 0; k < 8; ++k) {
        const float a = std::fabs(d[k]);
        p[k] = a > p[k] ? a : p[k];
    }
}

// Raises each of peaks[0..7] to the largest magnitude among the elements whose index is k modulo 8.
// The caller passes a count that is a multiple of 8 or handles the rest itself. Four sets of maxima
// run side by side so that consecutive comparisons do not wait for one another; the largest of the
// four is the same whatever the order.
[[gnu::always_inline]] inline void raisePeaks8(const float* data, size_t count, float peaks[8]) {
    float p0[8], p1[8], p2[8], p3[8];
    for (int k = 0; k < 8; ++k) p0[k] = p1[k] = p2[k] = p3[k] = peaks[k];
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        raise8(p0, data + i);
        raise8(p1, data + i + 8);
        raise8(p2, data + i + 16);
        raise8(p3, data + i + 24);
    }
    for (; i + 8 <= count; i += 8) raise8(p0, data + i);
    raise8(p0, p1); // maxima are never negative, so their magnitudes are themselves
    raise8(p2, p3);
    raise8(p0, p2);
    for (int k = 0; k < 8; ++k) peaks[k] = p0[k];
}

// The largest of `start` and the magnitudes of count samples.
inline float peakMagnitude(const float* data, size_t count, float start) {
    float peaks[8] = {start, start, start, start, start, start, start, start};
    const size_t whole = count & ~size_t(7);
    raisePeaks8(data, whole, peaks);
    float peak = start;
    for (float p : peaks) peak = p > peak ? p : peak;
    for (size_t i = whole; i < count; ++i) {
        const float a = std::fabs(data[i]);
        peak = a > peak ? a : peak;
    }
    return peak;
}

// The largest of `start` and the magnitudes of the lanes in `mask` over `frames` frames of a buffer
// interleaved by lane with `width` lanes (1, 2, 4 or 8).
[[gnu::always_inline]] inline float lanePeak(const float* buffer, int frames, int width, unsigned mask, float start) {
    const size_t count = size_t(frames) * size_t(width);
    float peaks[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const size_t whole = count & ~size_t(7);
    // Element i belongs to lane i % width, and width divides 8 (so i % 8 % width is i & (width - 1)).
    if (whole > 8)
        raisePeaks8(buffer, whole, peaks);
    else if (whole == 8)
        raise8(peaks, buffer); // a steady output's one frame of eight lanes
    for (size_t i = whole; i < count; ++i) {
        const float a = std::fabs(buffer[i]);
        float& p = peaks[i & 7];
        p = a > p ? a : p;
    }
    // The largest of the mask's lanes, pairwise; a lane outside the mask counts as 0, which a peak
    // (never negative) already is or exceeds.
    const unsigned lanes = unsigned(width) - 1;
    float kept[8];
    for (unsigned k = 0; k < 8; ++k) kept[k] = (mask >> (k & lanes)) & 1u ? peaks[k] : 0.0f;
    for (int k = 0; k < 4; ++k) kept[k] = kept[k + 4] > kept[k] ? kept[k + 4] : kept[k];
    for (int k = 0; k < 2; ++k) kept[k] = kept[k + 2] > kept[k] ? kept[k + 2] : kept[k];
    const float largest = kept[1] > kept[0] ? kept[1] : kept[0];
    return largest > start ? largest : start;
}

} // namespace se::graph
