// Which lane buffer each output of the voice section writes in the lane runtime. An output's buffer
// (eight voices of a block) is live from the entry that writes it to the last entry that reads it;
// outputs whose lives do not overlap share one buffer, so a patch holds as many as are live at once,
// not one per output. Worked out on the loading thread from the validated patch, before anything of
// the graph is allocated, so that the memory budget counts what the plan will hold.
//
// An output keeps a buffer of its own (never shared) where reading it after another output wrote
// there would change what is heard or shown:
//   - its kind's kernel does not write every lane of the width (inactive lanes, which kernels still
//     process, would read another output's samples); a kind without a kernel runs its classic modules
//     on the active lanes and writes silence on the others, so it shares;
//   - it runs in a one-sample loop (the loop renders frame by frame, and a late link reads the frame
//     before).
// An output stays live to the end of the voice step where the step reads it after every entry has
// rendered: the published port levels, the analyzers' and XY plots' captures and the voice mix. An
// input read inside a loop keeps its source live to the loop's end. A kernel that may render in its
// source's pass (a possible follower, LaneKernel::leads) writes from its source's place on.
#pragma once

#include <cstdint>
#include <vector>

#include "core/PatchBuilder.h"
#include "core/Topology.h"

namespace se::graph {

struct LaneBufferLayout {
    // Per render index of a voice node: where its outputs start in `bufferOf`; -1 for other nodes.
    std::vector<int32_t> firstOutput;
    // Per voice output (render order, then output order): its buffer, 0 .. buffers - 1.
    std::vector<int32_t> bufferOf;
    // Per render index: the buffers first made for its outputs (what it adds to the plan's memory).
    std::vector<uint32_t> made;
    // Per render index: its inputs with a summing buffer of their own (several sources, or one read a
    // sample late).
    std::vector<uint32_t> sums;
    // How many output buffers the plan holds.
    uint32_t buffers = 0;
};

// Loading thread: the layout of a validated builder's voice outputs, its nodes in `order` (builder
// indexes in render order) and sections, `loopGroup` per builder index (-1 off any loop). Without
// `share` every output gets a buffer of its own.
LaneBufferLayout layLaneBuffers(const PatchBuilder& builder, const std::vector<int32_t>& order,
                                const std::vector<Section>& sections, const std::vector<int32_t>& loopGroup,
                                bool share);

} // namespace se::graph
