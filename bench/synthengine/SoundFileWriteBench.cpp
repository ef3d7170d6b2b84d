// Writing a sound file: the text made a value at a time (Patch::encoded), against the tree of the
// library's JSON it was made from before ("tree", kept as the tests' reference). A chain of 1k, 10k
// and 100k amplifiers, each with a setting and a link: the time per element ("per_element") and per
// megabyte of text ("per_MB") should stay flat, and the memory at the peak should be the text's
// own ("peak_per_byte" near 1; the tree's is many times its text).
#include "ResidentMemory.h"
#include "SynthEngine/patch/Patch.h"
#include "testsupport/ReferencePatchJson.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using vl::Patch;

Patch amplifierChainOf(std::size_t count) {
    Patch sound;
    sound.id = "bench";
    sound.name = "Chain";
    sound.nodes.reserve(count);
    sound.links.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Patch::Node& node = sound.nodes.emplace_back();
        node.id = "a" + std::to_string(i);
        node.type = "vca@1";
        node.rack.order = std::int64_t(i);
        node.params["level"] = 0.5f;
        if (i > 0)
            sound.links.push_back({"l" + std::to_string(i), {"a" + std::to_string(i - 1), "out"}, {node.id, "in"}});
    }
    return sound;
}

template <class Write>
void writeSoundFile(benchmark::State& state, Write write) {
    const Patch sound = amplifierChainOf(std::size_t(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = write(sound);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    vlbench::countPeakMemory(state, bytes, [&] { benchmark::DoNotOptimize(write(sound)); });
    const double elements = double(sound.nodes.size() + sound.links.size());
    state.counters["bytes"] = double(bytes);
    state.counters["per_element"] =
        benchmark::Counter(elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["per_MB"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}

void BM_WriteSoundFile(benchmark::State& state) {
    writeSoundFile(state, [](const Patch& sound) { return sound.encoded(); });
}
BENCHMARK(BM_WriteSoundFile)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_WriteSoundFileTree(benchmark::State& state) {
    writeSoundFile(state, [](const Patch& sound) { return vltest::reference::text(sound); });
}
BENCHMARK(BM_WriteSoundFileTree)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
