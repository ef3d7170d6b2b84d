// The lane runtime's voice step: eight voices of a group rendered side by side, kernel by kernel,
// with one-sample loops run frame by frame and kinds without a kernel run as classic modules lane by
// lane.
#include <algorithm>
#include <bit>
#include <cmath>

#include "core/Graph.h"
#include "core/Peaks.h"

namespace se::graph {
namespace {

// The voice mix of a group whose lanes below the width all sound: the sum over the lanes, lane by
// lane in order, added to the output.
template <int W>
[[gnu::always_inline]] inline void mixFullWidth(const float* signal, const float* rightSignal, const float* gainLeft, const float* gainRight,
                  float* left, float* right, int32_t from, int32_t to) {
    // Buffers are interleaved by frame, so lane l of frame f sits at f * W + l. Each frame's lane
    // sums are added to what the output already holds, which lets every group add its voices onto
    // the same left and right buffers.
    for (int32_t f = from; f < to; ++f) {
        float sumLeft = 0, sumRight = 0;
        for (int l = 0; l < W; ++l) {
            sumLeft += gainLeft[l] * signal[f * W + l];
            sumRight += gainRight[l] * rightSignal[f * W + l];
        }
        left[f] += sumLeft;
        right[f] += sumRight;
    }
}

// Gives the buffer stride for a group: the index of the highest set bit, rounded up to 1, 2, 4 or
// 8. For example, mask 0b00101 has highest bit 2, so the width is 4. Lanes above the highest
// active one are left out. The mask must not be zero, which the caller checks before calling.
int32_t laneWidth(uint32_t mask) {
    const int highest = 31 - std::countl_zero(mask);
    return highest == 0 ? 1 : highest == 1 ? 2 : highest <= 3 ? 4 : 8;
}

} // namespace

// Always takes the vectorized step; there is no other lane path here.
void Graph::renderLaneGroup(int group, float* left, float* right, int32_t frames, int32_t offset) {
    renderLaneGroupVectorized(group, left, right, frames, offset);
}

void Graph::renderLaneGroupVectorized(int group, float* left, float* right, int32_t frames, int32_t offset) {
    LanePlan& plan = *lanePlan;
    // Bit l is set when voice group * lanesPerGroup + l is active.
    uint32_t mask = 0;
    for (int l = 0; l < lanesPerGroup; ++l)
        if (voiceActive[group * lanesPerGroup + l]) mask |= 1u << l;
    // With no active voice, the group renders nothing, publishes no readings, adds nothing to the
    // mix and leaves its late-link values as they were.
    if (mask == 0) return;
    const int32_t width = laneWidth(mask);

    // The lane table holds seven rows of lanesPerGroup columns, with the value of row r for lane l
    // at r * lanesPerGroup + l. For example, lane 3's gate is at 1 * lanesPerGroup + 3. Inactive
    // lanes are written too.
    for (int l = 0; l < lanesPerGroup; ++l) {
        const VoiceValues& v = voices[group * lanesPerGroup + l].voice;
        const float row[7] = {v.frequency, v.gate, v.velocity, v.velocity2, v.note, v.bend, v.mod};
        for (int r = 0; r < 7; ++r) plan.laneTable.values[r * lanesPerGroup + l] = row[r];
    }

    for (const PlanGroup& run : plan.groups) {
        // A run without a loop renders each of its entries over the whole block in turn, starting
        // from frame 0.
        if (!run.loop) {
            for (int32_t e = run.first; e < run.end; ++e) renderEntry(e, group, 0, frames, width, mask);
            continue;
        }
        // A loop run renders all of its entries for one frame before moving to the next. This lets
        // an entry read, one sample late, what a later entry of the run wrote on the previous
        // frame.
        for (int32_t j = 0; j < frames; ++j)
            for (int32_t e = run.first; e < run.end; ++e) renderEntry(e, group, j, 1, width, mask);
        // Keeps the final frame of each late link for each active lane. renderEntry reads these
        // values at frame 0 of the next block in place of the missing previous frame.
        for (int32_t index : run.lateLinks) {
            LateLinkState& late = plan.lateLinks[size_t(index)];
            for (int l = 0; l < lanesPerGroup; ++l)
                if (mask & (1u << l)) late.last[group][l] = late.buffer[(frames - 1) * width + l];
        }
    }

    // Readings of every entry over the active lanes.
    for (const PlanEntry& entry : plan.entries) {
        const size_t n = size_t(entry.node);
        // Only the highest active lane gives the second value, taken from its last frame. A later
        // group's call overwrites it.
        const int highest = 31 - std::countl_zero(mask);
        for (size_t o = 0; o < entry.outputBuffers.size(); ++o) {
            const int32_t slot = publicationSlot[n][o];
            if (slot < 0) continue;
            const float* buffer = entry.outputBuffers[o];
            // The slot's current peak is passed in and the result replaces it, so the reading
            // builds up over groups until the peaks are cleared.
            published[slot] = lanePeak(buffer, frames, width, mask, published[slot]);
            publishedSecond[slot] = buffer[(frames - 1) * width + highest];
            hasSecond[slot] = 1;
        }
        const bool scoped = scopeIndex[n] >= 0, plotted = xyIndex[n] >= 0;
        if (!scoped && !plotted) continue;
        for (int l = 0; l < lanesPerGroup; ++l) {
            if (!(mask & (1u << l))) continue;
            // An analyzer with no outputs adds nothing. Each active lane adds its output 0 onto
            // the capture at the piece offset.
            if (scoped && !entry.outputBuffers.empty()) {
                float* capture = scopeCaptures[size_t(scopeIndex[n])].data() + offset;
                for (int32_t f = 0; f < frames; ++f) capture[f] += entry.outputBuffers[0][f * width + l];
            }
            if (plotted) {
                XyPlot& plot = xyPlots[size_t(xyIndex[n])];
                // The capture's channels lie one block size apart.
                const size_t block = size_t(blockSize);
                for (int c = 0; c < 4; ++c) {
                    const float* in = entry.inputs[size_t(c)].source;
                    float* channel = plot.capture.data() + size_t(c) * block + size_t(offset);
                    for (int32_t f = 0; f < frames; ++f) channel[f] += in[f * width + l];
                }
                float* voicesDrawn = plot.capture.data() + 4 * block + size_t(offset);
                // Channel 4 counts how many voices drew at each frame.
                for (int32_t f = 0; f < frames; ++f) voicesDrawn[f] += 1;
                for (int k = 0; k < 12; ++k) {
                    if (!plot.modWired[k]) continue;
                    const float* in = entry.inputs[size_t(4 + k)].source;
                    float sum = 0;
                    for (int32_t f = 0; f < frames; ++f) sum += in[f * width + l];
                    // The mean of each wired modulation input is added once per lane, and modCount
                    // counts those additions, so a later division gives the mean over voices.
                    plot.modSums[k] += sum / float(frames);
                }
                plot.modCount += 1;
            }
        }
    }

    // The voice mix of the group.
    const PlanEntry& out = plan.entries[size_t(plan.entryOfNode[size_t(outNode)])];
    const float* signal = out.inputs[0].source;
    const float* panInput = out.inputs[1].source;
    // A mono output uses the same signal for both sides.
    const float* rightSignal = outStereo ? out.inputs[2].source : signal;
    int active[lanesPerGroup];
    int count = 0;
    for (int l = 0; l < lanesPerGroup; ++l)
        if (mask & (1u << l)) active[count++] = l;
    for (int32_t s = 0; s < frames;) {
        // The mix goes in chunks that end on panGrid boundaries of absolute sample time. For
        // example, with panGrid 64 and sampleTime + s = 100, u is 36 and m is min(28, frames - s).
        const int32_t u = int32_t((sampleTime + uint64_t(s)) % panGrid);
        const int32_t m = std::min(panGrid - u, frames - s);
        float gl[lanesPerGroup], gr[lanesPerGroup];
        bool unscaled = true;
        for (int i = 0; i < count; ++i) {
            const int l = active[i], v = group * lanesPerGroup + l;
            // Pan is re-read from the pan input at the chunk's first frame when the grid restarts,
            // when the voice has just started from silence, or at the start of an event block. The
            // gains read next are then held for the whole chunk.
            if (u == 0 || panDirty[v] || (s == 0 && eventBlock)) setPan(v, panInput[s * width + l]);
            gl[i] = gainLeft[v];
            gr[i] = gainRight[v];
            unscaled = unscaled && gl[i] == 1 && gr[i] == 1;
        }
        // A single voice is added directly, and the multiply is skipped when both of its gains are
        // exactly 1.
        if (count == 1) {
            const int l = active[0];
            if (unscaled) {
                for (int32_t f = s; f < s + m; ++f) {
                    left[f] += signal[f * width + l];
                    right[f] += rightSignal[f * width + l];
                }
            } else {
                for (int32_t f = s; f < s + m; ++f) {
                    left[f] += gl[0] * signal[f * width + l];
                    right[f] += gr[0] * rightSignal[f * width + l];
                }
            }
        } else if (count == width) {
            if (width == 2) mixFullWidth<2>(signal, rightSignal, gl, gr, left, right, s, s + m);
            else if (width == 4) mixFullWidth<4>(signal, rightSignal, gl, gr, left, right, s, s + m);
            else mixFullWidth<8>(signal, rightSignal, gl, gr, left, right, s, s + m);
        } else {
            // Otherwise only the listed active lanes are summed, skipping the gaps in the mask.
            for (int32_t f = s; f < s + m; ++f) {
                float sumLeft = 0, sumRight = 0;
                for (int i = 0; i < count; ++i) {
                    sumLeft += gl[i] * signal[f * width + active[i]];
                    sumRight += gr[i] * rightSignal[f * width + active[i]];
                }
                left[f] += sumLeft;
                right[f] += sumRight;
            }
        }
        s += m;
    }
}

// A block run calls this with frame 0 and count equal to the block's frames. A loop run calls it
// with count 1 at each frame in turn.
void Graph::renderEntry(int32_t entryIndex, int group, int32_t frame, int32_t count, int32_t width, uint32_t mask) {
    LanePlan& plan = *lanePlan;
    PlanEntry& entry = plan.entries[size_t(entryIndex)];
    const size_t n = size_t(entry.node);
    const int32_t h = frame * width;

    for (PlanInput& input : entry.inputs) {
        // An input with no sum buffer reaches the kernel through its source pointer unchanged.
        if (input.sum == nullptr) continue;
        if (input.sampleWise) {
            float* sum = input.sum + h;
            // The frame's width values are zeroed before the sources add into them.
            std::fill_n(sum, width, 0.0f);
            for (const PlanSource& source : input.sources) {
                const float* from = source.buffer + h;
                // A late source reads the previous frame. At frame 0 it reads the value this group
                // kept from the previous block, which laneStart zeroes for a voice starting from
                // silence.
                if (source.late)
                    from = frame >= 1 ? source.buffer + (frame - 1) * width
                                      : plan.lateLinks[size_t(source.lateIndex)].last[group];
                for (int32_t l = 0; l < width; ++l) sum[l] += from[l];
            }
        } else {
            const int32_t total = count * width;
            // A block input sums every source over count * width values, starting from the
            // buffers' beginning.
            std::fill_n(input.sum, total, 0.0f);
            for (const PlanSource& source : input.sources)
                for (int32_t i = 0; i < total; ++i) input.sum[i] += source.buffer[i];
        }
    }
    // The pointers are shifted to the current frame, so the kernel always treats its first value
    // as this frame.
    for (size_t i = 0; i < entry.inputs.size(); ++i) entry.kernelInputs[i] = entry.inputs[i].source + h;
    for (size_t o = 0; o < entry.outputBuffers.size(); ++o) entry.kernelOutputs[o] = entry.outputBuffers[o] + h;

    const float* settings = nodes[n].values.data();
    if (entry.kernels[group]) {
        const LaneBlock block{entry.kernelInputs.data(), entry.kernelOutputs.data(), settings,
                              count,                     width,
                              mask,                      &plan.laneTable,
                              sampleTime + uint64_t(frame), frame == 0 && eventBlock};
        entry.kernels[group]->process(&block);
        return;
    }

    // A kind without a lane kernel: its classic module of each active voice, lane by lane. Such a kind
    // cannot be in a one-sample loop, so this runs only in block runs, from frame 0.
    const size_t block = size_t(blockSize);
    for (int l = 0; l < lanesPerGroup; ++l) {
        if (!(mask & (1u << l))) continue;
        SectionRecord& record = voices[group * lanesPerGroup + l];
        for (size_t k = 0; k < entry.inputs.size(); ++k) {
            // Constant inputs are not copied, so the record's buffer for them is left as it is.
            if (entry.inputs[k].constant) continue;
            float* to = record.inputSums[n].data() + k * block;
            const float* from = entry.inputs[k].source;
            // Lane l is taken out of the interleaved source into the record's plain buffer. Each
            // input in that buffer lies one block size apart.
            for (int32_t f = 0; f < count; ++f) to[f] = from[f * width + l];
        }
        const ProcessBlock process{record.inputPointers[n].data(), record.outputPointers[n].data(), settings, count,
                                   &record.voice, sampleTime, bool(eventBlock)};
        record.modules[n]->process(process);
        for (size_t o = 0; o < entry.outputBuffers.size(); ++o) {
            const float* from = record.outputPointers[n][o];
            float* to = entry.outputBuffers[o];
            // The module's plain output is put back into lane l only; the other lanes of the
            // buffer are not written here.
            for (int32_t f = 0; f < count; ++f) to[f * width + l] = from[f];
        }
    }
}

} // namespace se::graph
