// Port publication and the scope and XY captures.
#include "core/GraphReadings.h"

#include <algorithm>
#include <cmath>

#include "core/Peaks.h"
#include "modules/TypeNames.h"

namespace se::graph {
namespace {

// The setting that each of the XY plot's twelve modulation inputs (inputs 4..15) moves.
constexpr int xyModulationTarget[12] = {4, 5, 6, 7, 8, 2, 0, 9, 13, 14, 15, 16};

} // namespace

// Called on the loading thread before rendering. Slots, analyzers and plots are numbered in
// builder order but stored by render index.
void GraphReadings::build(const Topology& topology, const PatchBuilder& builder) {
    const size_t count = topology.size();
    blockSize_ = size_t(topology.blockSize());
    firstOutput_.assign(count + 1, 0);
    // Running totals of output counts give each node its range of outputs. For example, nodes with
    // 2, 0 and 3 outputs get 0, 2, 2, 5.
    for (size_t n = 0; n < count; ++n) firstOutput_[n + 1] = firstOutput_[n] + uint32_t(topology.info(n).outputs.size());
    publicationSlot_.assign(firstOutput_[count], -1);
    scopeIndex_.assign(count, -1);
    xyIndex_.assign(count, -1);
    int32_t next = 0;
    for (size_t b = 0; b < count; ++b) {
        const size_t n = size_t(topology.renderIndex(int32_t(b)));
        const ModuleInfo& info = *builder.nodes[b].info;
        // Slots are handed out until publishedSlots run out, and any outputs after that keep -1.
        for (size_t o = 0; o < info.outputs.size() && next < publishedSlots; ++o)
            publicationSlot_[firstOutput_[n] + o] = next++;
        if (info.type == typeNames::analyzer && scopeCaptures_.size() < size_t(scopeCount)) {
            scopeIndex_[n] = int8_t(scopeCaptures_.size());
            // The index fits an int8_t because of the static_assert in the header.
            scopeCaptures_.emplace_back(blockSize_, 0.0f);
        }
        if (info.type == typeNames::xyPlot && xyPlots_.size() < size_t(xyCount)) {
            xyIndex_[n] = int8_t(xyPlots_.size());
            XyPlot plot;
            plot.capture.assign(5 * blockSize_, 0.0f);
            const int32_t beam = info.findInput("beam");
            // A link counts as wired when its builder toNode matches and toInput is not negative.
            // Inputs 4..15 map to modWired[0..11].
            for (const auto& link : builder.links) {
                if (link.toNode != int32_t(b) || link.toInput < 0) continue;
                if (link.toInput == beam) plot.beamWired = true;
                if (link.toInput >= 4 && link.toInput < 16) plot.modWired[link.toInput - 4] = true;
            }
            xyPlots_.push_back(std::move(plot));
        }
    }
}

// The peak here is a running count of notes, not a magnitude. If a later call in the same buffer
// brings no notes, the last note is kept; if no notes came at all since the clear, the second
// value is 0.
void GraphReadings::publishNotes(int32_t slot, uint32_t count, float lastNote) {
    published_[slot] += float(count);
    if (count > 0) publishedSecond_[slot] = lastNote;
    else if (!hasSecond_[slot]) publishedSecond_[slot] = 0;
    hasSecond_[slot] = 1;
}

// The peak only rises, while the second value always takes the latest value, sign included.
void GraphReadings::publishValue(int32_t slot, float value) {
    if (std::fabs(value) > published_[slot]) published_[slot] = std::fabs(value);
    publishedSecond_[slot] = value;
    hasSecond_[slot] = 1;
}

void GraphReadings::recordNode(const SectionRecord& record, size_t n, int32_t frames, int32_t offset) {
    const std::span<const int32_t> nodeSlots = slots(n);
    float* const* outputs = record.outputs(n);
    for (size_t o = 0; o < nodeSlots.size(); ++o) {
        const int32_t slot = nodeSlots[o];
        // Slots with no publication, or a call with no frames, publish nothing, because out[frames
        // - 1] needs at least one frame.
        if (slot < 0 || frames <= 0) continue;
        const float* out = outputs[o];
        publish(slot, peakMagnitude(out, size_t(frames), published_[slot]), out[frames - 1]);
    }
    // slots(n) covers every output of the node, even those marked -1, so an empty span means the
    // analyzer has no output.
    if (scopeIndex_[n] >= 0 && !nodeSlots.empty()) { // an analyzer with its output (one slot entry an output)
        float* capture = scopeCaptures_[size_t(scopeIndex_[n])].data() + offset;
        const float* out = outputs[0];
        for (int32_t f = 0; f < frames; ++f) capture[f] += out[f];
    }
    if (xyIndex_[n] >= 0) {
        XyPlot& plot = xyPlots_[size_t(xyIndex_[n])];
        const float* const* in = record.inputs(n);
        for (size_t c = 0; c < 4; ++c) {
            float* channel = plot.capture.data() + c * blockSize_ + size_t(offset);
            for (int32_t f = 0; f < frames; ++f) channel[f] += in[c][f];
        }
        float* voicesDrawn = plot.capture.data() + 4 * blockSize_ + size_t(offset);
        for (int32_t f = 0; f < frames; ++f) voicesDrawn[f] += 1;
        // As in the lane step, each call adds one per-call mean and one to modCount. Here the
        // frames <= 0 check keeps the division away from zero.
        for (int k = 0; k < 12; ++k) {
            if (!plot.modWired[k] || frames <= 0) continue;
            float sum = 0;
            for (int32_t f = 0; f < frames; ++f) sum += in[size_t(4 + k)][f];
            plot.modSums[k] += sum / float(frames);
        }
        plot.modCount += 1;
    }
}

// Second values are not erased; clearing hasSecond_ makes publishPorts report 0 and lets
// publishNotes start again from 0.
void GraphReadings::clearPublished() {
    std::fill(std::begin(published_), std::end(published_), 0.0f);
    std::fill(std::begin(hasSecond_), std::end(hasSecond_), uint8_t(0));
}

void GraphReadings::publishPorts(PublishedPorts& table) const {
    for (int i = 0; i < publishedSlots; ++i) {
        table.value[i].store(published_[i], std::memory_order_relaxed);
        // The stores are relaxed, so a reader may see values from two different buffers mixed
        // together.
        table.second[i].store(hasSecond_[i] ? publishedSecond_[i] : 0.0f, std::memory_order_relaxed);
    }
}

void GraphReadings::clearCaptures(int32_t frames) {
    // Only the first frames of each capture are cleared, since that is all the render steps add
    // into for this piece.
    for (auto& capture : scopeCaptures_) std::fill_n(capture.begin(), frames, 0.0f);
    for (XyPlot& plot : xyPlots_) {
        for (size_t c = 0; c < 5; ++c) std::fill_n(plot.capture.begin() + ptrdiff_t(c * blockSize_), frames, 0.0f);
        std::fill(std::begin(plot.modSums), std::end(plot.modSums), 0.0f);
        plot.modCount = 0;
    }
}

void GraphReadings::captureScopes(const Topology& topology, ScopeRing* rings, int32_t frames) {
    for (size_t j = 0; j < topology.size(); ++j) {
        if (scopeIndex_[j] < 0) continue;
        ScopeRing& ring = rings[scopeIndex_[j]];
        const float* capture = scopeCaptures_[size_t(scopeIndex_[j])].data();
        ring.nodeHash.store(topology.idHash(j), std::memory_order_relaxed);
        const uint64_t total = ring.total.load(std::memory_order_relaxed);
        // Samples go in at positions that wrap modulo scopeRingSize, starting from the ring's
        // running total.
        for (int32_t f = 0; f < frames; ++f)
            ring.samples[(total + uint64_t(f)) % scopeRingSize].store(capture[f], std::memory_order_relaxed);
        // The total is stored with release after the samples, so a reader that loads it with
        // acquire sees those samples.
        ring.total.store(total + uint64_t(frames), std::memory_order_release);
    }
}

void GraphReadings::captureXy(const Topology& topology, XyRing* rings, int32_t frames, int64_t pieceSampleTime) {
    for (size_t j = 0; j < topology.size(); ++j) {
        if (xyIndex_[j] < 0) continue;
        XyRing& ring = rings[xyIndex_[j]];
        const XyPlot& plot = xyPlots_[size_t(xyIndex_[j])];
        const uint64_t idHash = topology.idHash(j);
        // When the ring held another node, or the last piece did not end where this one starts,
        // start is reset to this piece's time.
        if (ring.nodeHash.load(std::memory_order_relaxed) != idHash ||
            ring.next.load(std::memory_order_relaxed) != pieceSampleTime) {
            ring.start.store(pieceSampleTime, std::memory_order_relaxed);
            ring.nodeHash.store(idHash, std::memory_order_relaxed);
        }
        const float* channel[5];
        for (size_t c = 0; c < 5; ++c) channel[c] = plot.capture.data() + c * blockSize_;
        for (int32_t f = 0; f < frames; ++f) {
            const size_t index = size_t((pieceSampleTime + f) % xyRingSize) * 4;
            // Without a wired beam, brightness is the voice count capped at 1: 1 wherever any
            // voice drew and 0 where none did.
            const float brightness = plot.beamWired ? channel[3][f] : std::min(channel[4][f], 1.0f);
            const float point[4] = {channel[0][f], channel[1][f], channel[2][f], brightness};
            for (size_t c = 0; c < 4; ++c) ring.points[index + c].store(point[c], std::memory_order_relaxed);
        }
        const ModuleInfo& info = topology.info(j);
        const std::span<const float> values = topology.settingValues(j);
        float visual[xyVisualValues] = {};
        for (size_t s = 0; s < std::min(values.size(), size_t(xyVisualValues)); ++s) visual[s] = values[s];
        for (int k = 0; k < 12; ++k) {
            const size_t s = size_t(xyModulationTarget[k]);
            if (!plot.modWired[k] || plot.modCount <= 0 || s >= info.params.size()) continue;
            // The mean of each wired input over all calls is added to the setting. A NaN result is
            // passed through; any other result is clamped and snapped by the parameter.
            const float v = plot.modSums[k] / plot.modCount + values[s];
            visual[s] = std::isnan(v) ? v : clampAndSnap(info.params[s], v);
        }
        for (int s = 0; s < xyVisualValues; ++s) ring.visual[s].store(visual[s], std::memory_order_relaxed);
        // next is stored last, with release. It marks where this piece ends, which the next call
        // compares against to check that pieces follow on.
        ring.next.store(pieceSampleTime + frames, std::memory_order_release);
    }
}

} // namespace se::graph
