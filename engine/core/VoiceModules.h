// The voice section of a compiled graph as a patch of module-language instances, compiled to one
// WebAssembly module: every voice node whose kind has a reference module (whose ports and settings
// match the kind's) becomes an instance of that module; the others stay the engine's to render. Only
// the graph compile of the Compiled runtime builds it, and it drops the result: nothing runs the
// module yet. The addresses in the patch are the engine's own (setting values, port buffers, late
// links) cut to 32 bits, as a host that maps the engine's memory would see them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "vlpl/ModulePatch.h"
#include "vlpl/Problem.h"
#include "vlpl/compiler/Compiler.h"

namespace se::graph {

class Graph;

struct VoiceModules {
    dsp_level::ModulePatch patch;
    alignas(16) std::array<uint8_t, 40> clock{}; // the block clock the module reads (patch.clockAddress)
    bool compiled = false;                       // at least one instance got a module, so the compile ran
    dsp_level::Compiled result;
    dsp_level::Problem problem;
};

// Builds and compiles the voice modules of `graph` at `sampleRate` (loading thread). Null when the graph
// has no lane plan of its voice section or there are no reference modules. May throw std::bad_alloc.
std::unique_ptr<VoiceModules> compileVoiceModules(const Graph& graph, double sampleRate);

} // namespace se::graph
