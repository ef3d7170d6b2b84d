// Offline rendering: drive a render callback over a number of frames in chunks and keep the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vltest {

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;
};

// Called with the chunk's left and right output and its frame count.
using RenderChunk = std::function<void(float* left, float* right, uint32_t frames)>;

// Renders `frames` frames in chunks of at most `chunk` frames (the last may be shorter). The output
// starts filled with a signalling value so that frames a renderer forgets to write show up.
StereoBuffer renderOffline(size_t frames, size_t chunk, const RenderChunk& render);

// The same with an explicit list of chunk sizes, repeated until `frames` are rendered.
StereoBuffer renderOfflineInPieces(size_t frames, const std::vector<size_t>& pieces, const RenderChunk& render);

} // namespace vltest
