// Attaching lane kernels to the registry's kinds. The registry builder calls registerLaneKernels
// (declared with the registry, modules/ModuleInfo.h) once, after every kind has been registered.
#pragma once

#include "lanes/PerLane.h"
#include "modules/ModuleInfo.h"

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <string_view>
#include <vector>

namespace se::graph {

// Whether kernel class T declares `static constexpr bool writesEveryLane = true`: every call writes
// every lane of the width of its outputs, inactive lanes too (frame 0 alone where it marks an output
// steady that no input reads every frame of).
template <class T>
constexpr bool writesEveryLane() {
    if constexpr (requires { T::writesEveryLane; }) return T::writesEveryLane;
    return false;
}

// Gives every entry whose type name is exactly `type` a maker of new T kernels. A name that no entry
// has attaches nothing.
template <class T>
void laneKernel(std::vector<ModuleInfo>& registry, std::string_view type) {
    for (ModuleInfo& info : registry) {
        if (info.type != type) continue;
        info.laneKernelMaker = LaneKernelMaker::placing(
            [] { return std::unique_ptr<LaneKernel>(new T()); }, sizeof(T), alignof(T),
            [](void* at, int32_t, int32_t, float*) -> LaneKernel* { return new (at) T(); }, 0, 0);
        info.laneWritesEveryLane = writesEveryLane<T>();
    }
}

// The same as laneKernel, for the kinds that registerLaneKernels attaches itself.
template <class T>
void kernel(std::vector<ModuleInfo>& registry, std::string_view type) {
    laneKernel<T>(registry, type);
}

// Gives every entry named `type` with at most 8 inputs and 8 outputs a maker of PerLane<T> adapters
// sized for the entry's ports; an entry with more keeps running one classic module per voice. The
// adapter writes only the active lanes, unless its specialisation for T declares writesEveryLane.
template <class T>
void perLane(std::vector<ModuleInfo>& registry, std::string_view type) {
    for (ModuleInfo& info : registry) {
        if (info.type != type) continue;
        const auto inputs = int32_t(info.inputs.size()), outputs = int32_t(info.outputs.size());
        if (inputs > perLaneMaxPorts || outputs > perLaneMaxPorts) continue;
        LaneKernelMaker::Make make = [inputs, outputs] {
            return std::unique_ptr<LaneKernel>(new PerLane<T>(inputs, outputs));
        };
        // An adapter that can borrow its port buffers does, for the length of a call.
        constexpr bool borrows = std::is_constructible_v<PerLane<T>, int32_t, int32_t, float*>;
        LaneKernelMaker::Place place = [](void* at, int32_t in, int32_t out, float* scratch) -> LaneKernel* {
            if constexpr (borrows)
                return new (at) PerLane<T>(in, out, scratch);
            else
                return (void)scratch, new (at) PerLane<T>(in, out);
        };
        size_t scratch = 0;
        if constexpr (borrows) scratch = PerLane<T>::scratchFloats(inputs, outputs);
        info.laneKernelMaker = LaneKernelMaker::placing(std::move(make), sizeof(PerLane<T>), alignof(PerLane<T>),
                                                        place, inputs, outputs, scratch);
        info.laneWritesEveryLane = writesEveryLane<PerLane<T>>();
    }
}

// Attaches the kernels of the voice's source, oscillator, envelope and the per-lane adapters.
void attachVoiceKernels(std::vector<ModuleInfo>& registry);

} // namespace se::graph
