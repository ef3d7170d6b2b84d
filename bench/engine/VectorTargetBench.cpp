// The kernels that choose their vectors' width by the instruction set they run on, on each instruction
// set the processor runs (argument: 0 the x86-64 baseline, 1 x86-64-v2, 2 v3, 3 v4): the lanes' sine of
// a buffer of phases, the phasor's steady step with its sines, and 16 voices of the phasor-and-sine
// voice struck every half second (counter "realtime": seconds of audio per CPU second). A case on an
// instruction set the processor lacks reports an error. Run with --benchmark_repetitions=5 on a loaded
// machine.
#include "StruckVoices.h"
#include "lanes/PhaseLanes.h"
#include "modules/dsp/Vectorize.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using se::dsp::VectorTarget;

// Chooses the case's instruction set for its run; false (with an error reported) where the processor
// lacks it.
bool choose(benchmark::State& state) {
    const auto target = VectorTarget(state.range(0));
    if (se::dsp::chooseVectorTarget(target)) return true;
    state.SkipWithError("the processor does not run this instruction set");
    return false;
}

// Restores the processor's own instruction set when a case ends.
struct NativeAfter {
    ~NativeAfter() { se::dsp::chooseVectorTarget(se::dsp::nativeVectorTarget()); }
};

constexpr int32_t frames = 256;
constexpr int32_t lanes = 8;

// Eight lanes of phases across the cycle, a buffer of 256 frames.
void sineLanes(benchmark::State& state) {
    NativeAfter restore;
    if (!choose(state)) return;
    std::vector<float> phase(size_t(frames * lanes)), out(phase.size());
    for (size_t i = 0; i < phase.size(); ++i) phase[i] = float(double(i * 37 % 1000) / 1000);
    for (auto _ : state) {
        se::graph::PhaseSineLanes::renderAll(phase.data(), out.data(), int32_t(phase.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(phase.size()));
}
BENCHMARK(sineLanes)->DenseRange(0, 3);

// The phasor's eight lanes on steady frequencies, with their sines, a buffer of 256 frames.
void steadyPhasorSines(benchmark::State& state) {
    NativeAfter restore;
    if (!choose(state)) return;
    double step[lanes], phase[lanes] = {};
    for (int l = 0; l < lanes; ++l) step[l] = (110.0 * (l + 1) + 3.7 * l) / 48000;
    std::vector<float> phases(size_t(frames * lanes)), sines(phases.size());
    for (auto _ : state) {
        se::graph::PhaseSineLanes::renderSteadyPhasor(step, phase, phases.data(), sines.data(), frames);
        benchmark::DoNotOptimize(sines.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(phases.size()));
}
BENCHMARK(steadyPhasorSines)->DenseRange(0, 3);

// voice → osc.phasor → osc.sine → amplifier opened by an ADSR → output, in the lane runtime.
se::graph::PatchBuilder phasorSine() {
    se::graph::PatchBuilder b;
    for (auto [id, type] : {std::pair{"voice", "voice@1"}, std::pair{"phasor", "osc.phasor@1"},
                            std::pair{"sine", "osc.sine@1"}, std::pair{"env", "env.adsr@1"},
                            std::pair{"vca", "vca@1"}, std::pair{"out", "out@1"}})
        b.addNode(id, type);
    b.addLink("1", "voice", "freq", "phasor", "freq");
    b.addLink("2", "phasor", "out", "sine", "phase");
    b.addLink("3", "sine", "out", "vca", "in");
    b.addLink("4", "voice", "gate", "env", "gate");
    b.addLink("5", "env", "out", "vca", "gain");
    b.addLink("6", "vca", "out", "out", "in");
    b.setParam(b.findNode("env"), "sustain", 1);
    b.setParam(b.findNode("vca"), "level", 0.1f);
    return b;
}

void phasorSineVoices(benchmark::State& state) {
    NativeAfter restore;
    if (!choose(state)) return;
    struck::renderPatch(state, phasorSine(), se::graph::Runtime::Lanes);
}
BENCHMARK(phasorSineVoices)->DenseRange(0, 3);

} // namespace

BENCHMARK_MAIN();
