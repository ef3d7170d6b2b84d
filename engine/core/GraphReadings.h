// What a graph shows of its rendering while it renders: the level of every published output port
// (the first 256 outputs of the patch), the signal of the first four analyzers and the beams of the
// first two XY plots. The render steps record into it on the audio thread; after each piece the
// engine copies it into the lock-free readings that the host reads (core/Readings.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/Readings.h"
#include "core/SectionRecord.h"
#include "core/Topology.h"

namespace se::graph {

class GraphReadings {
public:
    // One of the first two XY plots: its capture of a piece and what moves its visual settings.
    struct XyPlot {
        std::vector<float> capture; // x, y, z, beam, voice count: 5 channels of block size
        bool beamWired = false;
        float modSums[12] = {};
        float modCount = 0;
        bool modWired[12] = {};
    };

    // Loading thread: numbers the publication slots, analyzers and plots in builder order.
    void build(const Topology& topology, const PatchBuilder& builder);

    // ---- What the render steps record (audio thread) -------------------------------------------
    // The publication slot of node n's output o: 0..255, or -1 past the 256th output.
    int32_t slot(size_t n, size_t o) const { return publicationSlot_[firstOutput_[n] + o]; }
    std::span<const int32_t> slots(size_t n) const {
        return {publicationSlot_.data() + firstOutput_[n], publicationSlot_.data() + firstOutput_[n + 1]};
    }
    // Raises a slot's peak and sets its second value (the last sample, or the last note).
    void publish(int32_t slot, float peak, float second) {
        published_[slot] = peak;
        publishedSecond_[slot] = second;
        hasSecond_[slot] = 1;
    }
    float peak(int32_t slot) const { return published_[slot]; }
    bool hasSecond(int32_t slot) const { return hasSecond_[slot] != 0; }
    // The notes output of a note module: its count of notes adds to the peak; the last note is the
    // second value.
    void publishNotes(int32_t slot, uint32_t count, float lastNote);
    // A value output of a note module: its magnitude raises the peak.
    void publishValue(int32_t slot, float value);
    // The capture index of an analyzer (0..3) or XY plot (0..1) node, or -1.
    int32_t scopeIndex(size_t n) const { return scopeIndex_[n]; }
    int32_t xyIndex(size_t n) const { return xyIndex_[n]; }
    static_assert(scopeCount <= 127 && xyCount <= 127, "capture indexes are held in a byte");
    // The capture buffer of analyzer i (block size), to which every voice adds its signal.
    float* scopeCapture(int32_t i) { return scopeCaptures_[size_t(i)].data(); }
    const std::vector<float>& scopeCaptureOf(int32_t i) const { return scopeCaptures_[size_t(i)]; }
    XyPlot& xyPlot(int32_t i) { return xyPlots_[size_t(i)]; }
    const XyPlot& xyPlot(int32_t i) const { return xyPlots_[size_t(i)]; }
    // The classic step's readings of node n of a record for `frames` frames at `offset` in the piece.
    void recordNode(const SectionRecord& record, size_t n, int32_t frames, int32_t offset);

    // ---- Around a buffer or a piece (audio thread) ---------------------------------------------
    // Clears the peaks before a buffer.
    void clearPublished();
    // Copies the peaks and second values into the engine's table.
    void publishPorts(PublishedPorts& table) const;
    // Clears the captures before a piece of `frames` frames.
    void clearCaptures(int32_t frames);
    // Appends the piece's analyzer captures to the engine's scope rings.
    void captureScopes(const Topology& topology, ScopeRing* rings, int32_t frames);
    // Writes the piece's XY points and modulated visual settings into the engine's XY rings.
    void captureXy(const Topology& topology, XyRing* rings, int32_t frames, int64_t sampleTime);

private:
    size_t blockSize_ = 0;
    std::vector<int32_t> publicationSlot_; // per output, node after node: 0..255 or -1
    std::vector<uint32_t> firstOutput_;    // per node (and one past the last): its first output there
    float published_[publishedSlots] = {};
    float publishedSecond_[publishedSlots] = {};
    uint8_t hasSecond_[publishedSlots] = {};
    std::vector<int8_t> scopeIndex_; // per node: 0..3 or -1
    std::vector<std::vector<float>> scopeCaptures_;
    std::vector<int8_t> xyIndex_; // per node: 0..1 or -1
    std::vector<XyPlot> xyPlots_;
};

} // namespace se::graph
