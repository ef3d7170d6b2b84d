// Attaching lane kernels to the registry's kinds. The registry builder calls registerLaneKernels
// (declared with the registry, modules/ModuleInfo.h) once, after every kind has been registered.
#pragma once

#include "lanes/PerLane.h"
#include "modules/ModuleInfo.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <string_view>
#include <type_traits>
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

// What the memory budget counts a voice of a kind with a lane kernel and no figure of its own: the
// larger of its share of a kernel K of eight voices and one voice's module M (its class in the classic
// runtime; void where it has none).
template <class K, class M>
uint64_t laneShareOf(double) {
    const uint64_t share = (sizeof(K) + 7) / 8;
    if constexpr (std::is_void_v<M>)
        return share;
    else
        return std::max<uint64_t>(share, sizeof(M));
}

// Gives every entry whose type name is exactly `type` a maker of new T kernels (and, where it states
// none, the figure of T and the kind's module class M). A name that no entry has attaches nothing.
template <class T, class M = void>
void laneKernel(std::vector<ModuleInfo>& registry, std::string_view type) {
    for (ModuleInfo& info : registry) {
        if (info.type != type) continue;
        info.laneKernelMaker = LaneKernelMaker::placing(
            [] { return std::unique_ptr<LaneKernel>(new T()); }, sizeof(T), alignof(T),
            [](void* at, int32_t, int32_t) -> LaneKernel* { return new (at) T(); }, 0, 0);
        info.laneWritesEveryLane = writesEveryLane<T>();
        if (!info.bytesFor) info.bytesFor = &laneShareOf<T, M>;
    }
}

// The same as laneKernel, for the kinds that registerLaneKernels attaches itself.
template <class T, class M = void>
void kernel(std::vector<ModuleInfo>& registry, std::string_view type) {
    laneKernel<T, M>(registry, type);
}

// Gives every entry named `type` with at most 8 inputs and 8 outputs a maker of PerLane<T> adapters
// sized for the entry's ports; an entry with more keeps running one classic module per voice. The
// adapter writes every lane (PerLane.h).
template <class T>
void perLane(std::vector<ModuleInfo>& registry, std::string_view type) {
    for (ModuleInfo& info : registry) {
        if (info.type != type) continue;
        const auto inputs = int32_t(info.inputs.size()), outputs = int32_t(info.outputs.size());
        if (inputs > perLaneMaxPorts || outputs > perLaneMaxPorts) continue;
        LaneKernelMaker::Make make = [inputs, outputs] {
            return std::unique_ptr<LaneKernel>(new PerLane<T>(inputs, outputs));
        };
        LaneKernelMaker::Place place = [](void* at, int32_t in, int32_t out) -> LaneKernel* {
            return new (at) PerLane<T>(in, out);
        };
        info.laneKernelMaker = LaneKernelMaker::placing(std::move(make), sizeof(PerLane<T>), alignof(PerLane<T>),
                                                        place, inputs, outputs);
        info.laneWritesEveryLane = writesEveryLane<PerLane<T>>();
        if (!info.bytesFor) info.bytesFor = &laneShareOf<PerLane<T>, T>;
    }
}

// Attaches the kernels of the voice's source, oscillator, envelope and the per-lane adapters.
void attachVoiceKernels(std::vector<ModuleInfo>& registry);

} // namespace se::graph
