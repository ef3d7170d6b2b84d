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

// The bytes a node of a kind takes in a graph compiled for a runtime (lanes or classic), block size
// and sample rate: its module instances as its kind states them (ModuleInfo::bytesFor; one per voice
// in the voice section, one elsewhere) and its port buffers in the section records. Any thread.
uint64_t nodeMemory(const ModuleInfo& info, Section section, bool lanes, int32_t blockSize, double sampleRate);

} // namespace se::graph
