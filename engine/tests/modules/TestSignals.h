// Input signals for module tests: seeded white noise and a single impulse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vltest {

// Uniform noise in -0.5..0.5, the same for the same seed.
inline std::vector<float> noise(size_t frames, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> out(frames);
    for (float& v : out) v = uniform(random);
    return out;
}

// A unit impulse at `at`, silence elsewhere.
inline std::vector<float> impulse(size_t frames, size_t at = 0) {
    std::vector<float> out(frames, 0.0f);
    if (at < frames) out[at] = 1;
    return out;
}

} // namespace vltest
