/*
 * Feeds the render callback consecutive slices of two NaN-filled channel buffers until every frame
 * is covered, and returns the buffers; renderOffline is the single-size case.
 */
#include "testsupport/OfflineRender.h"

#include <algorithm>
#include <limits>

namespace vltest {

StereoBuffer renderOfflineInPieces(size_t frames, const std::vector<size_t>& pieces, const RenderChunk& render) {
    const float unwritten = std::numeric_limits<float>::quiet_NaN();
    StereoBuffer out{std::vector<float>(frames, unwritten), std::vector<float>(frames, unwritten)};
    size_t done = 0;
    for (size_t i = 0; done < frames; ++i) {
        // Sizes cycle through `pieces`, and a zero size is raised to 1 so the loop always
        // advances. An empty list renders everything in one call. For example, 10 frames with {4,
        // 0} give calls of 4, 1, 4 and 1.
        const size_t piece = std::max<size_t>(1, pieces.empty() ? frames : pieces[i % pieces.size()]);
        const size_t n = std::min(piece, frames - done);
        render(out.left.data() + done, out.right.data() + done, static_cast<uint32_t>(n));
        done += n;
    }
    return out;
}

StereoBuffer renderOffline(size_t frames, size_t chunk, const RenderChunk& render) {
    return renderOfflineInPieces(frames, {chunk}, render);
}

} // namespace vltest
