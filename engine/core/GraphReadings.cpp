// Port publication and the scope and XY captures. Audio thread.
#include <algorithm>
#include <cmath>

#include "core/Graph.h"
#include "core/Peaks.h"

namespace se::graph {
namespace {

// The setting that each of the XY plot's twelve modulation inputs (inputs 4..15) moves.
constexpr int xyModulationTarget[12] = {4, 5, 6, 7, 8, 2, 0, 9, 13, 14, 15, 16};

} // namespace

void Graph::recordCaptures(SectionRecord& record, int32_t node, int32_t frames, int32_t offset) {
    const size_t j = size_t(node);
    const auto& slots = publicationSlot[j];
    for (size_t o = 0; o < slots.size(); ++o) {
        const int32_t slot = slots[o];
        if (slot < 0 || frames <= 0) continue;
        const float* out = record.outputPointers[j][o];
        published[slot] = peakMagnitude(out, size_t(frames), published[slot]);
        publishedSecond[slot] = out[frames - 1];
        hasSecond[slot] = 1;
    }
    if (scopeIndex[j] >= 0 && !record.outputPointers[j].empty()) {
        float* capture = scopeCaptures[size_t(scopeIndex[j])].data() + offset;
        const float* out = record.outputPointers[j][0];
        for (int32_t f = 0; f < frames; ++f) capture[f] += out[f];
    }
    if (xyIndex[j] >= 0) {
        XyPlot& plot = xyPlots[size_t(xyIndex[j])];
        const size_t block = size_t(blockSize);
        const auto& in = record.inputPointers[j];
        for (size_t c = 0; c < 4; ++c) {
            float* channel = plot.capture.data() + c * block + size_t(offset);
            for (int32_t f = 0; f < frames; ++f) channel[f] += in[c][f];
        }
        float* voicesDrawn = plot.capture.data() + 4 * block + size_t(offset);
        for (int32_t f = 0; f < frames; ++f) voicesDrawn[f] += 1;
        for (int k = 0; k < 12; ++k) {
            if (!plot.modWired[k] || frames <= 0) continue;
            float sum = 0;
            for (int32_t f = 0; f < frames; ++f) sum += in[size_t(4 + k)][f];
            plot.modSums[k] += sum / float(frames);
        }
        plot.modCount += 1;
    }
}

void Graph::clearPublished() {
    std::fill(std::begin(published), std::end(published), 0.0f);
    std::fill(std::begin(hasSecond), std::end(hasSecond), uint8_t(0));
}

void Graph::publishPorts(PublishedPorts& table) const {
    for (int i = 0; i < publishedSlots; ++i) {
        table.value[i].store(published[i], std::memory_order_relaxed);
        table.second[i].store(hasSecond[i] ? publishedSecond[i] : 0.0f, std::memory_order_relaxed);
    }
}

void Graph::clearCaptures(int32_t frames) {
    for (auto& capture : scopeCaptures) std::fill_n(capture.begin(), frames, 0.0f);
    const size_t block = size_t(blockSize);
    for (XyPlot& plot : xyPlots) {
        for (size_t c = 0; c < 5; ++c) std::fill_n(plot.capture.begin() + ptrdiff_t(c * block), frames, 0.0f);
        std::fill(std::begin(plot.modSums), std::end(plot.modSums), 0.0f);
        plot.modCount = 0;
    }
}

void Graph::captureScopes(ScopeRing* rings, int32_t frames) {
    for (size_t j = 0; j < nodes.size(); ++j) {
        if (scopeIndex[j] < 0) continue;
        ScopeRing& ring = rings[scopeIndex[j]];
        const float* capture = scopeCaptures[size_t(scopeIndex[j])].data();
        ring.nodeHash.store(idHashes[j], std::memory_order_relaxed);
        const uint64_t total = ring.total.load(std::memory_order_relaxed);
        for (int32_t f = 0; f < frames; ++f)
            ring.samples[(total + uint64_t(f)) % scopeRingSize].store(capture[f], std::memory_order_relaxed);
        ring.total.store(total + uint64_t(frames), std::memory_order_release);
    }
}

void Graph::captureXy(XyRing* rings, int32_t frames, int64_t pieceSampleTime) {
    const size_t block = size_t(blockSize);
    for (size_t j = 0; j < nodes.size(); ++j) {
        if (xyIndex[j] < 0) continue;
        XyRing& ring = rings[xyIndex[j]];
        const XyPlot& plot = xyPlots[size_t(xyIndex[j])];
        if (ring.nodeHash.load(std::memory_order_relaxed) != idHashes[j] ||
            ring.next.load(std::memory_order_relaxed) != pieceSampleTime) {
            ring.start.store(pieceSampleTime, std::memory_order_relaxed);
            ring.nodeHash.store(idHashes[j], std::memory_order_relaxed);
        }
        const float* channel[5];
        for (size_t c = 0; c < 5; ++c) channel[c] = plot.capture.data() + c * block;
        for (int32_t f = 0; f < frames; ++f) {
            const size_t index = size_t((pieceSampleTime + f) % xyRingSize) * 4;
            const float brightness = plot.beamWired ? channel[3][f] : std::min(channel[4][f], 1.0f);
            const float point[4] = {channel[0][f], channel[1][f], channel[2][f], brightness};
            for (size_t c = 0; c < 4; ++c) ring.points[index + c].store(point[c], std::memory_order_relaxed);
        }
        const ModuleInfo& info = *nodes[j].info;
        float visual[xyVisualValues] = {};
        for (size_t s = 0; s < std::min(nodes[j].values.size(), size_t(xyVisualValues)); ++s) visual[s] = nodes[j].values[s];
        for (int k = 0; k < 12; ++k) {
            const size_t s = size_t(xyModulationTarget[k]);
            if (!plot.modWired[k] || plot.modCount <= 0 || s >= info.params.size()) continue;
            const float v = plot.modSums[k] / plot.modCount + nodes[j].values[s];
            visual[s] = std::isnan(v) ? v : clampAndSnap(info.params[s], v);
        }
        for (int s = 0; s < xyVisualValues; ++s) ring.visual[s].store(visual[s], std::memory_order_relaxed);
        ring.next.store(pieceSampleTime + frames, std::memory_order_release);
    }
}

} // namespace se::graph
