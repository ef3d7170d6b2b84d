// The lane runtime's voice step: eight voices of a group rendered side by side, kernel by kernel,
// with one-sample loops run frame by frame and kinds without a kernel run as classic modules lane by
// lane.
#include "core/Peaks.h"
#include "core/VoiceSection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace se::graph {
namespace {

using Vector8 = float __attribute__((vector_size(32)));

using Vector4 = float __attribute__((vector_size(16)));

// Loads eight frames of eight lanes (frame f, lane l at m[f * 8 + l]) as eight vectors of eight
// frames: rows[l][f] = m[f * 8 + l]. The loads pair frame f with frame f + 4 half by half, so that
// only a 4 x 4 transposition within each half is left to the shuffles.
[[gnu::always_inline]] inline void loadTransposed8(const float* m, Vector8 rows[8]) {
    Vector8 low[4], high[4]; // lanes 0..3 and 4..7 of frames f (first half) and f + 4 (second half)
    for (int f = 0; f < 4; ++f) {
        Vector4 a, b, c, d;
        std::memcpy(&a, m + f * 8, sizeof a);
        std::memcpy(&b, m + (f + 4) * 8, sizeof b);
        std::memcpy(&c, m + f * 8 + 4, sizeof c);
        std::memcpy(&d, m + (f + 4) * 8 + 4, sizeof d);
        low[f] = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
        high[f] = __builtin_shufflevector(c, d, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    for (int side = 0; side < 2; ++side) {
        const Vector8* q = side == 0 ? low : high;
        const Vector8 t0 = __builtin_shufflevector(q[0], q[1], 0, 8, 1, 9, 4, 12, 5, 13);
        const Vector8 t1 = __builtin_shufflevector(q[0], q[1], 2, 10, 3, 11, 6, 14, 7, 15);
        const Vector8 t2 = __builtin_shufflevector(q[2], q[3], 0, 8, 1, 9, 4, 12, 5, 13);
        const Vector8 t3 = __builtin_shufflevector(q[2], q[3], 2, 10, 3, 11, 6, 14, 7, 15);
        rows[side * 4 + 0] = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
        rows[side * 4 + 1] = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
        rows[side * 4 + 2] = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        rows[side * 4 + 3] = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    }
}

// Adds eight frames of eight lanes (`signalLeft`, `signalRight` at frame f, interleaved by eight lanes)
// to eight frames of `outLeft` and `outRight`, as mixLanes describes. The frames are transposed so
// that they lie side by side (loadTransposed8); a signal shared by both channels (Mono) is transposed once and stays in
// registers for both sums.
template <bool Mono>
[[gnu::always_inline]] inline void
mixEightFrames(const float* signalLeft, const float* signalRight, const float* gainsLeft,
               const float* gainsRight, const int* active, int count, float* outLeft, float* outRight) {
    Vector8 rows[8], rowsRight[8];
    loadTransposed8(signalLeft, rows);
    if constexpr (!Mono) loadTransposed8(signalRight, rowsRight);
    const Vector8* right = Mono ? rows : rowsRight;
    Vector8 sumLeft, sumRight;
    std::memcpy(&sumLeft, outLeft, sizeof sumLeft);
    std::memcpy(&sumRight, outRight, sizeof sumRight);
    if (count == 8) {
#pragma GCC unroll 8
        for (int l = 0; l < 8; ++l) {
            sumLeft += gainsLeft[l] * rows[l];
            sumRight += gainsRight[l] * right[l];
        }
    } else {
        for (int i = 0; i < count; ++i) {
            sumLeft += gainsLeft[i] * rows[active[i]];
            sumRight += gainsRight[i] * right[active[i]];
        }
    }
    std::memcpy(outLeft, &sumLeft, sizeof sumLeft);
    std::memcpy(outRight, &sumRight, sizeof sumRight);
}

// Adds the lanes of `active` (in lane order) of frames from..to of the buffers interleaved by `width`
// lanes to `outLeft` and `outRight`, each scaled by its gain (gainsLeft, gainsRight): lane by lane, so
// that every output sample receives the voices in the same order as the classic runtime adds them.
// Eight lanes go eight frames at a time (mixEightFrames). The arithmetic is the same either way.
[[gnu::always_inline]] inline void mixLanes(const float* signalLeft, const float* signalRight,
                                            const float* gainsLeft, const float* gainsRight,
                                            const int* active, int count, float* outLeft, float* outRight,
                                            int32_t from, int32_t to, int32_t width) {
    int32_t f = from;
    if (width == 8) {
        if (signalLeft == signalRight) {
            for (; f + 8 <= to; f += 8)
                mixEightFrames<true>(signalLeft + f * 8, signalLeft + f * 8, gainsLeft, gainsRight, active,
                                     count, outLeft + f, outRight + f);
        } else {
            for (; f + 8 <= to; f += 8)
                mixEightFrames<false>(signalLeft + f * 8, signalRight + f * 8, gainsLeft, gainsRight, active,
                                      count, outLeft + f, outRight + f);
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

void VoiceSection::renderLaneGroupVectorized(int group, float* left, float* right, int32_t frames,
                                             int32_t offset) {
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
            const int32_t read = entry.steadyOutputs()[o] ? 1 : frames;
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
    if (out.inputs[1].constant) {
        // A pan without a link holds its default. Where every active voice has taken that value, no
        // step of the grid would change a gain, and the block mixes in one piece.
        const float value = panInput[0];
        float gl[lanesPerGroup], gr[lanesPerGroup];
        bool settled = true;
        for (int i = 0; i < count; ++i) {
            const VoicePan& pan = pans_[group * lanesPerGroup + active[i]];
            settled = settled && !pan.stale && value == pan.position;
            gl[i] = pan.gainLeft;
            gr[i] = pan.gainRight;
        }
        if (settled) {
            mixLanes(signal, rightSignal, gl, gr, active, count, left, right, 0, frames, width);
            return;
        }
    }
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
    if (entry.led) return; // its leader rendered it
    const size_t n = size_t(entry.node);
    const int32_t h = frame * width;

    for (PlanInput& input : entry.inputs) {
        if (!input.summed) continue;
        if (input.sampleWise) {
            float* sum = input.source + h;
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
            std::fill_n(input.source, total, 0.0f);
            for (const PlanSource& source : input.sources)
                for (int32_t i = 0; i < total; ++i) input.source[i] += source.buffer[i];
        }
    }
    const float** kernelInputs = plan.kernelInputs.data();
    float** kernelOutputs = plan.kernelOutputs.data();
    uint8_t* steadyInputs = entry.steadyInputs();
    for (size_t i = 0; i < entry.inputs.size(); ++i) {
        kernelInputs[i] = entry.inputs[i].source + h;
        const PlanInput& input = entry.inputs[i];
        steadyInputs[i] =
            input.steady ? plan.entries[size_t(input.from.entry)].steadyOutputs()[size_t(input.from.output)] : 0;
    }
    for (size_t o = 0; o < entry.outputBuffers.size(); ++o) kernelOutputs[o] = entry.outputBuffers[o] + h;

    const float* settings = topology_->values(n);
    std::fill_n(entry.steadyOutputs(), entry.outputBuffers.size(), uint8_t(0));
    if (entry.kernels[group]) {
        float* const* followerOutputs = nullptr;
        if (entry.follower >= 0) {
            PlanEntry& follower = plan.entries[size_t(entry.follower)];
            for (size_t o = 0; o < follower.outputBuffers.size(); ++o)
                plan.followerOutputs[o] = follower.outputBuffers[o] + h;
            followerOutputs = plan.followerOutputs.data();
        }
        // In a loop run the kernel renders one frame at a time, so a steady frame says nothing of the
        // block.
        const LaneBlock block{kernelInputs,
                              kernelOutputs,
                              settings,
                              count,
                              width,
                              mask,
                              &plan.laneTable,
                              sampleTime_ + uint64_t(frame),
                              frame == 0 && eventStep_,
                              entry.loopGroup == -1 ? entry.steadyOutputs() : nullptr,
                              entry.linkedOutputs(),
                              followerOutputs,
                              steadyInputs};
        entry.kernels[group]->process(&block);
        return;
    }

    // A kind without a lane kernel: its classic module of each active voice, lane by lane, and silence
    // on the inactive lanes of the width, so that every lane is written and its outputs' buffers may be
    // shared. Such a kind cannot be in a one-sample loop, so this runs only in block runs, from frame 0.
    for (int l = 0; l < width; ++l) {
        if (!(mask & (1u << l))) {
            for (float* to : entry.outputBuffers)
                for (int32_t f = 0; f < count; ++f) to[f * width + l] = 0.0f;
            continue;
        }
        SectionRecord& record = records_[group * lanesPerGroup + l];
        for (size_t k = 0; k < entry.inputs.size(); ++k) {
            if (entry.inputs[k].constant) continue;
            float* to = record.inputBuffer(n, k);
            const float* from = entry.inputs[k].source;
            for (int32_t f = 0; f < count; ++f) to[f] = from[f * width + l];
        }
        const ProcessBlock process{record.inputs(n), record.outputs(n), settings,  count,
                                   &record.voice(),  sampleTime_,       eventStep_};
        record.module(n)->process(process);
        for (size_t o = 0; o < entry.outputBuffers.size(); ++o) {
            const float* from = record.outputs(n)[o];
            float* to = entry.outputBuffers[o];
            for (int32_t f = 0; f < count; ++f) to[f * width + l] = from[f];
        }
    }
}

} // namespace se::graph
