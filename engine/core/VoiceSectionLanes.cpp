// The lane runtime's voice step: eight voices of a group rendered side by side, kernel by kernel,
// with one-sample loops run frame by frame and kinds without a kernel run as classic modules lane by
// lane.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/Peaks.h"
#include "core/VoiceSection.h"

namespace se::graph {
namespace {

using Vector8 = float __attribute__((vector_size(32)));

// Turns eight rows of eight lanes into eight rows of eight frames: rows[i][l] becomes rows[l][i].
[[gnu::always_inline]] inline void transpose8(Vector8 rows[8]) {
    const Vector8 t0 = __builtin_shufflevector(rows[0], rows[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Vector8 t1 = __builtin_shufflevector(rows[0], rows[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Vector8 t2 = __builtin_shufflevector(rows[2], rows[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Vector8 t3 = __builtin_shufflevector(rows[2], rows[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const Vector8 t4 = __builtin_shufflevector(rows[4], rows[5], 0, 8, 1, 9, 4, 12, 5, 13);
    const Vector8 t5 = __builtin_shufflevector(rows[4], rows[5], 2, 10, 3, 11, 6, 14, 7, 15);
    const Vector8 t6 = __builtin_shufflevector(rows[6], rows[7], 0, 8, 1, 9, 4, 12, 5, 13);
    const Vector8 t7 = __builtin_shufflevector(rows[6], rows[7], 2, 10, 3, 11, 6, 14, 7, 15);
    const Vector8 s0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    const Vector8 s1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    const Vector8 s2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    const Vector8 s3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    const Vector8 s4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
    const Vector8 s5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
    const Vector8 s6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
    const Vector8 s7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    rows[0] = __builtin_shufflevector(s0, s4, 0, 1, 2, 3, 8, 9, 10, 11);
    rows[1] = __builtin_shufflevector(s1, s5, 0, 1, 2, 3, 8, 9, 10, 11);
    rows[2] = __builtin_shufflevector(s2, s6, 0, 1, 2, 3, 8, 9, 10, 11);
    rows[3] = __builtin_shufflevector(s3, s7, 0, 1, 2, 3, 8, 9, 10, 11);
    rows[4] = __builtin_shufflevector(s0, s4, 4, 5, 6, 7, 12, 13, 14, 15);
    rows[5] = __builtin_shufflevector(s1, s5, 4, 5, 6, 7, 12, 13, 14, 15);
    rows[6] = __builtin_shufflevector(s2, s6, 4, 5, 6, 7, 12, 13, 14, 15);
    rows[7] = __builtin_shufflevector(s3, s7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Adds the lanes of `active` (in lane order) of frames from..to of the buffers interleaved by `width`
// lanes to `outLeft` and `outRight`, each scaled by its gain (gainsLeft, gainsRight): lane by lane, so
// that every output sample receives the voices in the same order as the classic runtime adds them.
// Eight lanes go eight frames at a time, transposed so that the frames lie side by side; when both
// channels mix the same signal it is transposed once for both. The arithmetic is the same either way.
[[gnu::always_inline]] inline void mixLanes(const float* signalLeft, const float* signalRight, const float* gainsLeft,
                                            const float* gainsRight, const int* active, int count, float* outLeft,
                                            float* outRight, int32_t from, int32_t to, int32_t width) {
    int32_t f = from;
    if (width == 8) {
        const bool mono = signalLeft == signalRight;
        for (; f + 8 <= to; f += 8) {
            Vector8 rows[8], rowsRight[8];
            std::memcpy(rows, signalLeft + f * 8, sizeof rows);
            transpose8(rows);
            if (mono) {
                std::memcpy(rowsRight, rows, sizeof rows);
            } else {
                std::memcpy(rowsRight, signalRight + f * 8, sizeof rowsRight);
                transpose8(rowsRight);
            }
            Vector8 sumLeft, sumRight;
            std::memcpy(&sumLeft, outLeft + f, sizeof sumLeft);
            std::memcpy(&sumRight, outRight + f, sizeof sumRight);
            if (count == 8) {
                for (int l = 0; l < 8; ++l) {
                    sumLeft += gainsLeft[l] * rows[l];
                    sumRight += gainsRight[l] * rowsRight[l];
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    sumLeft += gainsLeft[i] * rows[active[i]];
                    sumRight += gainsRight[i] * rowsRight[active[i]];
                }
            }
            std::memcpy(outLeft + f, &sumLeft, sizeof sumLeft);
            std::memcpy(outRight + f, &sumRight, sizeof sumRight);
        }
    }
    for (; f < to; ++f) {
        float sumLeft = outLeft[f], sumRight = outRight[f];
        for (int i = 0; i < count; ++i) {
            sumLeft += gainsLeft[i] * signalLeft[f * width + active[i]];
            sumRight += gainsRight[i] * signalRight[f * width + active[i]];
        }
        outLeft[f] = sumLeft;
        outRight[f] = sumRight;
    }
}

int32_t laneWidth(uint32_t mask) {
    const int highest = 31 - std::countl_zero(mask);
    return highest == 0 ? 1 : highest == 1 ? 2 : highest <= 3 ? 4 : 8;
}

} // namespace

void VoiceSection::renderLaneGroup(int group, float* left, float* right, int32_t frames, int32_t offset) {
    renderLaneGroupVectorized(group, left, right, frames, offset);
}

void VoiceSection::renderLaneGroupVectorized(int group, float* left, float* right, int32_t frames, int32_t offset) {
    LanePlan& plan = *lanePlan_;
    GraphReadings& readings = *readings_;
    uint32_t mask = 0;
    for (int l = 0; l < lanesPerGroup; ++l)
        if (voiceActive_[group * lanesPerGroup + l]) mask |= 1u << l;
    if (mask == 0) return;
    const int32_t width = laneWidth(mask);

    for (int l = 0; l < lanesPerGroup; ++l) {
        const VoiceValues& v = records_[group * lanesPerGroup + l].voice();
        const float row[7] = {v.frequency, v.gate, v.velocity, v.velocity2, v.note, v.bend, v.mod};
        for (int r = 0; r < 7; ++r) plan.laneTable.values[r * lanesPerGroup + l] = row[r];
    }

    for (const PlanGroup& run : plan.groups) {
        if (!run.loop) {
            for (int32_t e = run.first; e < run.end; ++e) renderEntry(e, group, 0, frames, width, mask);
            continue;
        }
        for (int32_t j = 0; j < frames; ++j)
            for (int32_t e = run.first; e < run.end; ++e) renderEntry(e, group, j, 1, width, mask);
        for (int32_t index : run.lateLinks) {
            LateLinkState& late = plan.lateLinks[size_t(index)];
            for (int l = 0; l < lanesPerGroup; ++l)
                if (mask & (1u << l)) late.last[group][l] = late.buffer[(frames - 1) * width + l];
        }
    }

    // Readings of every entry over the active lanes.
    for (const PlanEntry& entry : plan.entries) {
        const size_t n = size_t(entry.node);
        const int highest = 31 - std::countl_zero(mask);
        for (size_t o = 0; o < entry.outputBuffers.size(); ++o) {
            const int32_t slot = readings.slot(n, o);
            if (slot < 0) continue;
            const float* buffer = entry.outputBuffers[o];
            // A steady output's every frame is its first.
            const int32_t read = entry.steadyOutputs[o] ? 1 : frames;
            readings.publish(slot, lanePeak(buffer, read, width, mask, readings.peak(slot)),
                             buffer[(read - 1) * width + highest]);
        }
        const int32_t scope = readings.scopeIndex(n), xy = readings.xyIndex(n);
        if (scope < 0 && xy < 0) continue;
        for (int l = 0; l < lanesPerGroup; ++l) {
            if (!(mask & (1u << l))) continue;
            if (scope >= 0 && !entry.outputBuffers.empty()) {
                float* capture = readings.scopeCapture(scope) + offset;
                for (int32_t f = 0; f < frames; ++f) capture[f] += entry.outputBuffers[0][f * width + l];
            }
            if (xy >= 0) {
                GraphReadings::XyPlot& plot = readings.xyPlot(xy);
                const size_t block = size_t(topology_->blockSize());
                for (int c = 0; c < 4; ++c) {
                    const float* in = entry.inputs[size_t(c)].source;
                    float* channel = plot.capture.data() + size_t(c) * block + size_t(offset);
                    for (int32_t f = 0; f < frames; ++f) channel[f] += in[f * width + l];
                }
                float* voicesDrawn = plot.capture.data() + 4 * block + size_t(offset);
                for (int32_t f = 0; f < frames; ++f) voicesDrawn[f] += 1;
                for (int k = 0; k < 12; ++k) {
                    if (!plot.modWired[k]) continue;
                    const float* in = entry.inputs[size_t(4 + k)].source;
                    float sum = 0;
                    for (int32_t f = 0; f < frames; ++f) sum += in[f * width + l];
                    plot.modSums[k] += sum / float(frames);
                }
                plot.modCount += 1;
            }
        }
    }

    // The voice mix of the group.
    const PlanEntry& out = plan.entries[size_t(plan.entryOfNode[size_t(topology_->outNode())])];
    const float* signal = out.inputs[0].source;
    const float* panInput = out.inputs[1].source;
    const float* rightSignal = topology_->outStereo() ? out.inputs[2].source : signal;
    int active[lanesPerGroup];
    int count = 0;
    for (int l = 0; l < lanesPerGroup; ++l)
        if (mask & (1u << l)) active[count++] = l;
    for (int32_t s = 0; s < frames;) {
        const int32_t u = int32_t((sampleTime_ + uint64_t(s)) % panGrid);
        const int32_t m = std::min(panGrid - u, frames - s);
        float gl[lanesPerGroup], gr[lanesPerGroup];
        for (int i = 0; i < count; ++i) {
            const int l = active[i];
            VoicePan& pan = pans_[group * lanesPerGroup + l];
            if (u == 0 || pan.stale || (s == 0 && eventStep_)) pan.set(panInput[s * width + l]);
            gl[i] = pan.gainLeft;
            gr[i] = pan.gainRight;
        }
        mixLanes(signal, rightSignal, gl, gr, active, count, left, right, s, s + m, width);
        s += m;
    }
}

void VoiceSection::renderEntry(int32_t entryIndex, int group, int32_t frame, int32_t count, int32_t width,
                               uint32_t mask) {
    LanePlan& plan = *lanePlan_;
    PlanEntry& entry = plan.entries[size_t(entryIndex)];
    const size_t n = size_t(entry.node);
    const int32_t h = frame * width;

    for (PlanInput& input : entry.inputs) {
        if (input.sum == nullptr) continue;
        if (input.sampleWise) {
            float* sum = input.sum + h;
            std::fill_n(sum, width, 0.0f);
            for (const PlanSource& source : input.sources) {
                const float* from = source.buffer + h;
                if (source.late)
                    from = frame >= 1 ? source.buffer + (frame - 1) * width
                                      : plan.lateLinks[size_t(source.lateIndex)].last[group];
                for (int32_t l = 0; l < width; ++l) sum[l] += from[l];
            }
        } else {
            const int32_t total = count * width;
            std::fill_n(input.sum, total, 0.0f);
            for (const PlanSource& source : input.sources)
                for (int32_t i = 0; i < total; ++i) input.sum[i] += source.buffer[i];
        }
    }
    for (size_t i = 0; i < entry.inputs.size(); ++i) entry.kernelInputs[i] = entry.inputs[i].source + h;
    for (size_t o = 0; o < entry.outputBuffers.size(); ++o) entry.kernelOutputs[o] = entry.outputBuffers[o] + h;

    const float* settings = topology_->values(n);
    std::fill(entry.steadyOutputs.begin(), entry.steadyOutputs.end(), uint8_t(0));
    if (entry.kernels[group]) {
        // In a loop run the kernel renders one frame at a time, so a steady frame says nothing of the
        // block.
        const LaneBlock block{entry.kernelInputs.data(),
                              entry.kernelOutputs.data(),
                              settings,
                              count,
                              width,
                              mask,
                              &plan.laneTable,
                              sampleTime_ + uint64_t(frame),
                              frame == 0 && eventStep_,
                              entry.loopGroup == -1 ? entry.steadyOutputs.data() : nullptr,
                              entry.linkedOutputs.data()};
        entry.kernels[group]->process(&block);
        return;
    }

    // A kind without a lane kernel: its classic module of each active voice, lane by lane. Such a kind
    // cannot be in a one-sample loop, so this runs only in block runs, from frame 0.
    for (int l = 0; l < lanesPerGroup; ++l) {
        if (!(mask & (1u << l))) continue;
        SectionRecord& record = records_[group * lanesPerGroup + l];
        for (size_t k = 0; k < entry.inputs.size(); ++k) {
            if (entry.inputs[k].constant) continue;
            float* to = record.inputBuffer(n, k);
            const float* from = entry.inputs[k].source;
            for (int32_t f = 0; f < count; ++f) to[f] = from[f * width + l];
        }
        const ProcessBlock process{record.inputs(n), record.outputs(n), settings, count,
                                   &record.voice(), sampleTime_, eventStep_};
        record.module(n)->process(process);
        for (size_t o = 0; o < entry.outputBuffers.size(); ++o) {
            const float* from = record.outputs(n)[o];
            float* to = entry.outputBuffers[o];
            for (int32_t f = 0; f < count; ++f) to[f * width + l] = from[f];
        }
    }
}

} // namespace se::graph
