// Reading compact patch text into a sound, as an attacker would write it to get the most out of each
// byte: short names, no blanks, defaults left out. At 1k, 10k and 100k elements (modules and links;
// the largest with 50k of each, under the most links a patch may hold): the time per element
// ("per_element") should stay flat, and the memory at the peak grow by a small multiple of each byte
// more ("peak_per_byte" at one size against another; the sound itself takes a few hundred bytes a
// module and a link; "given_over_" when the reader takes the text over). "engine_" figures are the
// engine's reader alone, its line form handed to a callback that keeps nothing ("engine_in_place_"
// reading a text of the caller's where it stands, so that only the reader's own room counts).
#include "ResidentMemory.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "synthengine.h"
#include "testsupport/CompactPatchText.h"

#include <benchmark/benchmark.h>
#include <string>
#include <string_view>

namespace {

using vl::testsupport::CompactShape;

void BM_ReadCompactPatchText(benchmark::State& state) {
    const auto shape = CompactShape(state.range(0));
    const auto elements = std::size_t(state.range(1));
    const std::string text =
        vl::testsupport::compactPatchText(shape, shape == CompactShape::settings || shape == CompactShape::modulesAlone
                                                     ? elements
                                                     : elements / 2);
    std::size_t read = 0;
    for (auto _ : state) {
        const vl::Patch sound = vl::Vlpl::parse(text, "id");
        read = sound.nodes.size() + sound.links.size();
        benchmark::DoNotOptimize(sound);
    }
    vlbench::countPeakMemory(state, text.size(), [&] { benchmark::DoNotOptimize(vl::Vlpl::parse(text, "id")); });
    // Given over, as se-probe and a pasted text give it: read in place and freed before the sound is back.
    std::string given = text;
    vlbench::countPeakMemory(
        state, text.size(), [&] { benchmark::DoNotOptimize(vl::Vlpl::parse(std::move(given), "id")); }, "given_over");
    const auto ignore = [](void*, const char*, std::size_t) { return 0; };
    vlbench::countPeakMemory(
        state, text.size(),
        [&] { benchmark::DoNotOptimize(se_patch_from_text_lines(text.c_str(), nullptr, ignore, nullptr)); },
        "engine");
    // The engine's reader on a text of the caller's, read in place: what its record holds beside the text.
    std::string inPlace = text;
    vlbench::countPeakMemory(
        state, text.size(),
        [&] { benchmark::DoNotOptimize(se_patch_from_text_lines_in_place(inPlace.data(), nullptr, ignore, nullptr)); },
        "engine_in_place");
    state.counters["bytes"] = double(text.size());
    state.counters["elements"] = double(read);
    state.counters["per_element"] = benchmark::Counter(
        double(read), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadCompactPatchText)
    ->ArgNames({"shape", "elements"})
    ->ArgsProduct({{int(CompactShape::longChains), int(CompactShape::oneWireALine), int(CompactShape::settings),
                    int(CompactShape::modulesAlone)},
                   {1'000, 10'000, 100'000}})
    ->Unit(benchmark::kMillisecond);

} // namespace
