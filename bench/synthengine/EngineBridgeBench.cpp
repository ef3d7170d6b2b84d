// The engine bridge's costs: loading a sound into an engine (flatten, build, compile, hand over),
// rendering the mixer of eight parts for one device buffer, and a round trip through the
// engine-control queue, which every keyboard note and load waits for.
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/control/EngineControl.h"
#include "SynthEngine/mixer/EngineMixer.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

void BM_LoadDefaultPatch(benchmark::State& state) {
    vl::SynthEngine engine(512, 48000);
    const vl::Patch sound = vl::Patch::defaultPatch();
    std::vector<float> left(64), right(64);
    for (auto _ : state) {
        engine.load(sound);
        // The audio thread takes the graph over, so that the next load finds room.
        se_engine_render(engine.handle(), left.data(), right.data(), 64);
    }
}
BENCHMARK(BM_LoadDefaultPatch);

// Eight parts, each sounding `range(0)` notes of the default voice, mixed into 128-frame buffers.
void BM_MixEightParts(benchmark::State& state) {
    vl::EngineMixer mixer(vl::EngineMixer::maxParts, 128, 48000);
    for (const auto& part : mixer.parts()) {
        part->load(vl::Patch::defaultPatch());
        for (int note = 0; note < state.range(0); ++note) part->noteOn(std::uint8_t(48 + note * 4), 0.8f);
    }
    std::vector<float> left(128), right(128);
    std::uint64_t hostTime = 1;
    for (auto _ : state) {
        mixer.render(left.data(), right.data(), 128, hostTime++);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_MixEightParts)->Arg(0)->Arg(1)->Arg(4);

void BM_ControlQueueRoundTrip(benchmark::State& state) {
    vl::EngineControl control({std::make_shared<vl::SynthEngine>(512, 48000)});
    for (auto _ : state)
        benchmark::DoNotOptimize(control.syncSelected([](vl::SynthEngine& e) { return e.sampleTime(); }));
}
BENCHMARK(BM_ControlQueueRoundTrip);

} // namespace
