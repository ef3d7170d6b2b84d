// What the engine keeps of a graph's rendering for the host to read: port levels, scope signals and
// XY beams. The audio thread writes them; reading threads copy them out without locks. Every word
// is a relaxed atomic, and the scope count and XY end point are advanced with release ordering
// after the data of a piece, so a reader can tell when the writer overtook its copy.
#pragma once

#include <atomic>
#include <cstdint>

namespace se {

inline constexpr int publishedSlots = 256;
inline constexpr int scopeCount = 4;
inline constexpr int scopeRingSize = 16384;
inline constexpr int xyCount = 2;
inline constexpr int xyRingSize = 8192;
inline constexpr int xyVisualValues = 19;

// Per publication slot: the peak of the last buffer and a second value (the last sample, or for a
// notes output the last note), 0 when the graph published none.
struct PublishedPorts {
    std::atomic<float> value[publishedSlots];
    std::atomic<float> second[publishedSlots];
};

struct ScopeRing {
    std::atomic<float> samples[scopeRingSize];
    std::atomic<uint64_t> total;    // samples ever written
    std::atomic<uint64_t> nodeHash; // id hash of the analyzer that writes it
};

struct XyRing {
    std::atomic<float> points[xyRingSize * 4];  // x, y, z, brightness; sample s at index s & 8191
    std::atomic<float> visual[xyVisualValues];  // the plot's settings after modulation
    std::atomic<int64_t> start;                 // first valid point (sample time)
    std::atomic<int64_t> next;                  // end point (exclusive): where the next piece continues the run
    std::atomic<uint64_t> nodeHash;
};

} // namespace se
