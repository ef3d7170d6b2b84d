#include "modules/ModuleInfo.h"

namespace se::graph {

// Attaches each lane kernel to the kind of the same type name. Kinds left without one run as
// classic modules, voice by voice, inside the lane runtime.
void registerLaneKernels(std::vector<ModuleInfo>& registry) {
    const std::vector<std::pair<const char*, LaneKernelMaker>> kernels = {};
    for (const auto& [type, kernelMaker] : kernels)
        for (ModuleInfo& info : registry)
            if (info.type == type) info.laneKernelMaker = kernelMaker;
}

} // namespace se::graph
