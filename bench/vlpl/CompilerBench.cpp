// Compiling the default sound, written as a patch of the reference modules, to the bytes of a
// WebAssembly module at 48 kHz: the compiler alone (the patch read once, outside the loop), and the
// compile entry as a host calls it (the texts read, the patch compiled, the bytes copied out).
#include "synthengine.h"
#include "vlpl/CheckModules.h"
#include "vlpl/ReferenceModules.h"
#include "vlpl/compiler/Compiler.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string defaultSound() {
    std::ifstream file(VL_DEFAULT_SOUND_VLPL);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void BM_CompileDefaultSound(benchmark::State& state) {
    std::vector<se::dsp_level::Module> modules;
    se::dsp_level::ModulePatch patch;
    se::dsp_level::Problem problem;
    bool inPatch = false;
    if (!se::dsp_level::checkModules(se::dsp_level::referenceModulesText(), defaultSound(), modules, patch,
                                     problem, inPatch)) {
        state.SkipWithError(se::dsp_level::formatProblem(problem).c_str());
        return;
    }
    size_t size = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = se::dsp_level::compileToBytes(patch, problem, 48000);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_CompileDefaultSound)->Unit(benchmark::kMicrosecond);

void BM_CompileEntryDefaultSound(benchmark::State& state) {
    const std::string modules = se::dsp_level::referenceModulesText();
    const std::string patch = defaultSound();
    std::vector<uint8_t> bytes(
        se_module_compile(modules.c_str(), patch.c_str(), nullptr, 0, nullptr, 0, 48000));
    for (auto _ : state) {
        const size_t length =
            se_module_compile(modules.c_str(), patch.c_str(), bytes.data(), bytes.size(), nullptr, 0, 48000);
        benchmark::DoNotOptimize(length);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_CompileEntryDefaultSound)->Unit(benchmark::kMicrosecond);

} // namespace
