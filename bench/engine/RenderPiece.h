// What the engine's benchmarks render: 48 kHz, in pieces of 256 frames (about 5 ms) as a device asks
// for them.
#pragma once

#include "core/Graph.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vlbench {

inline constexpr double sampleRate = 48000;
inline constexpr std::int32_t piece = 256;

// The buffers of one piece of a graph's sound and the graph's clock. Each render is what one device
// call does: the voices into the voice mix, then the global section from it into left and right.
struct GraphPiece {
    std::vector<float> voiceLeft = std::vector<float>(piece), voiceRight = std::vector<float>(piece);
    std::vector<float> left = std::vector<float>(piece), right = std::vector<float>(piece);
    std::uint64_t time = 0;

    void render(se::graph::Graph& graph) {
        std::fill(voiceLeft.begin(), voiceLeft.end(), 0.0f);
        std::fill(voiceRight.begin(), voiceRight.end(), 0.0f);
        graph.renderVoices(voiceLeft.data(), voiceRight.data(), piece, 0, time);
        graph.renderGlobal(voiceLeft.data(), voiceRight.data(), left.data(), right.data(), piece, time);
        time += piece;
    }
};

} // namespace vlbench
