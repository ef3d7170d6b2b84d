// A delay line of floats whose length is a power of two, read between samples by a four-point
// Catmull-Rom curve. Sized on the loading thread; written and read on the audio thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "modules/dsp/RecycledBlocks.h"

namespace se::dsp {

struct DelayLine {
    RecycledVector<float> buffer; // empty until sized
    uint32_t mask = 0;         // length - 1
    uint32_t write = 0;        // the slot written in the current frame

    // The length a line needs to hold `capacity` samples: the smallest power of two, at least 4.
    static uint32_t lengthFor(uint64_t capacity) {
        uint32_t n = 4;
        while (n < capacity) n <<= 1;
        return n;
    }

    // Loading thread: a cleared line of lengthFor(capacity) samples.
    void size(uint64_t capacity) {
        buffer.assign(lengthFor(capacity), 0.0f);
        mask = uint32_t(buffer.size() - 1);
        write = 0;
    }
    // Audio thread: zeros every sample and the write index.
    void clear() {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        write = 0;
    }
    uint32_t length() const { return uint32_t(buffer.size()); }
    // The longest delay a cubic read may ask for: length - 4 (0 when not sized).
    double longest() const { return buffer.empty() ? 0.0 : double(buffer.size() - 4); }

    // The sample `delay` samples back from the write slot, for a delay of at least 2.
    [[gnu::always_inline]] float read(float delay) const {
        const auto d = uint32_t(delay);
        const float f = delay - float(d);
        const float* buf = buffer.data();
        const float a = buf[(write - d + 1) & mask];
        const float b = buf[(write - d) & mask];
        const float c = buf[(write - d - 1) & mask];
        const float e = buf[(write - d - 2) & mask];
        const float c1 = 0.5f * (c - a);
        const float c2 = a - 2.5f * b + 2 * c - 0.5f * e;
        const float c3 = 0.5f * (e - a) + 1.5f * (b - c);
        return ((c3 * f + c2) * f + c1) * f + b;
    }
    [[gnu::always_inline]] void put(float value) { buffer[write] = value; }
    [[gnu::always_inline]] void advance() { write = (write + 1) & mask; }

    void swap(DelayLine& other) noexcept {
        buffer.swap(other.buffer);
        std::swap(mask, other.mask);
        std::swap(write, other.write);
    }
};

} // namespace se::dsp
