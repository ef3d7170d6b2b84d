// The memory budget of a patch. Patches are shared and untrusted, and the operating system grants
// memory it may not have: a patch of a thousand granular modules would get the process killed
// rather than refused. So compile adds up what a patch's graph will hold before it allocates any of
// it, and refuses a patch that would take more than a sound may have.
#pragma once

#include <cstdint>

#include "core/Topology.h"
#include "modules/ModuleInfo.h"

namespace se::graph {

// The most memory one compiled patch may hold: 512 MiB.
inline constexpr uint64_t soundMemoryBudget = uint64_t(512) << 20;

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
// output and linked input. Any thread.
uint64_t nodeMemory(const ModuleInfo& info, Section section, bool lanes, int32_t blockSize, double sampleRate,
                    LinkedInputs inputs, int64_t laneBuffers = -1);

// The bytes a graph takes whatever its nodes: its own tables, each record's silent stretch and the
// buffers of every default an input may have
// (once, and again in the lane runtime's width). In the lane runtime each voice record also holds one
// set of port buffers that the kinds without a lane kernel take turns with: `classicPorts`, the most
// outputs and linked inputs of a voice node of such a kind (classicPortsOf).
uint64_t graphMemory(bool lanes, int32_t blockSize, uint32_t classicPorts = 0);

// The outputs and linked inputs of a voice node of a kind without a lane kernel, else 0: its share of
// the set of buffers graphMemory counts.
uint32_t classicPortsOf(const ModuleInfo& info, Section section, LinkedInputs inputs);

} // namespace se::graph
