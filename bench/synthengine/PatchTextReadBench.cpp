// Reading compact patch text into a sound, as an attacker would write it to get the most out of each
// byte: short names, no blanks, defaults left out. At 1k, 10k and 100k elements (modules and links;
// the largest with 50k of each, under the most links a patch may hold): the time per element
// ("per_element") should stay flat, and the memory at the peak grow by a small multiple of each byte
// more ("peak_per_byte" at one size against another; the sound itself takes a few hundred bytes a
// module and a link). "engine_" figures are the engine's reader alone, its line form handed to a
// callback that keeps nothing.
#include "ResidentMemory.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "synthengine.h"

#include <benchmark/benchmark.h>
#include <string>
#include <string_view>

namespace {

// a to z, A to Z, then the same followed by letters, digits and _.
std::string shortName(std::size_t index) {
    static constexpr std::string_view first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::string_view rest = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::string name(1, first[index % first.size()]);
    for (index /= first.size(); index > 0; index /= rest.size()) name += rest[index % rest.size()];
    return name == "out" ? "out_9999" : name; // out names the output; far longer names come much later
}

enum Shape { longChains, oneWireALine, settings };

// `elements` modules and links together.
std::string compactText(Shape shape, std::size_t elements) {
    const std::size_t modules = shape == settings ? elements : elements / 2;
    std::string text;
    for (std::size_t i = 0; i < modules; ++i)
        (text += shortName(i)) += shape == settings       ? "=Envelope(attack:1,decay:1,sustain:0.5,release:1)\n"
                                  : shape == oneWireALine ? "=VCA(level:0.5)\n"
                                                          : "=VCA()\n";
    if (shape == settings) return text;
    // Each module into the next and the last into the output: a wire line each, or lines of a
    // thousand links.
    for (std::size_t i = 0; i < modules; ++i) {
        const std::string to = i + 1 < modules ? shortName(i + 1) : "out";
        text += shortName(i);
        if (shape == oneWireALine || (i + 1) % 1000 == 0 || i + 1 == modules) text += "->" + to + "\n";
        else text += "->";
    }
    return text;
}

void BM_ReadCompactPatchText(benchmark::State& state) {
    const auto shape = Shape(state.range(0));
    const std::string text = compactText(shape, std::size_t(state.range(1)));
    std::size_t elements = 0;
    for (auto _ : state) {
        const vl::Patch sound = vl::Vlpl::parse(text, "id");
        elements = sound.nodes.size() + sound.links.size();
        benchmark::DoNotOptimize(sound);
    }
    vlbench::countPeakMemory(state, text.size(), [&] { benchmark::DoNotOptimize(vl::Vlpl::parse(text, "id")); });
    vlbench::countPeakMemory(
        state, text.size(),
        [&] {
            const auto ignore = [](void*, const char*, std::size_t) { return 0; };
            benchmark::DoNotOptimize(se_patch_from_text_lines(text.c_str(), nullptr, ignore, nullptr));
        },
        "engine");
    state.counters["bytes"] = double(text.size());
    state.counters["elements"] = double(elements);
    state.counters["per_element"] = benchmark::Counter(
        double(elements), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadCompactPatchText)
    ->ArgNames({"shape", "elements"})
    ->ArgsProduct({{longChains, oneWireALine, settings}, {1'000, 10'000, 100'000}})
    ->Unit(benchmark::kMillisecond);

} // namespace
