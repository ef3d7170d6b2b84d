// The memory budget of a patch. Patches are shared and untrusted, and the operating system grants
// memory it may not have: a patch of a thousand granular modules would get the process killed
// rather than refused. So compile adds up what a patch's graph will hold before it allocates any of
// it, and refuses a patch that would take more than a sound may have beside what the engine already
// holds: the graph it plays, those waiting for the audio thread and those not yet freed.
#pragma once

#include <cstdint>

#include "core/Topology.h"
#include "modules/ModuleInfo.h"

namespace se::graph {

// The most sound memory an engine may hold at once: 512 MiB, for the graph it plays, those waiting
// for the audio thread and those given back but not yet freed, together.
inline constexpr uint64_t soundMemoryBudget = uint64_t(512) << 20;

// What an engine already holds when it compiles a patch, as the graphs' memory figures add up.
struct HeldMemory {
    // The graph the patch will replace (the one handed over last, else the one playing): it is
    // still held while the new graph takes over its state, so the two must fit the budget together.
    uint64_t replaced = 0;
    // Everything else: the graph playing before those still waiting, the others waiting, and those
    // given back but not yet freed. It goes once the audio thread has taken the waiting ones over.
    uint64_t waiting = 0;
};

// How many of a node's inputs are linked, and how many of those sum several sources.
struct LinkedInputs {
    uint32_t linked = 0;
    uint32_t summed = 0;
};

// The bytes a node of a kind takes in a graph compiled for a runtime (lanes or classic), block size
// and sample rate: its module instances as its kind states them (ModuleInfo::bytesFor; one per voice
// in the voice section, one elsewhere), its port buffers in the section records that run it and in
// the lane runtime, and its share of the graph's bookkeeping. The lane runtime's buffers of eight
// voices are shared by outputs whose lives do not overlap (LaneBuffers.h): `laneBuffers` is how many
// the node adds, outputs and summing inputs (LaneBufferLayout::made and sums), or -1 for one an
// output and linked input. The section records share their port buffers too (SectionRecord.cpp):
// `recordBuffers` is how many the node adds to each record that runs it, or -1 for one an output and
// summing (or copied-in) input. Any thread.
uint64_t nodeMemory(const ModuleInfo& info, Section section, bool lanes, int32_t blockSize, double sampleRate,
                    LinkedInputs inputs, int64_t laneBuffers = -1, int64_t recordBuffers = -1);

// The bytes a graph takes whatever its nodes: its own tables, each record's silent stretch and the
// buffers of every default an input may have
// (once, and again in the lane runtime's width).
uint64_t graphMemory(bool lanes, int32_t blockSize);

} // namespace se::graph
