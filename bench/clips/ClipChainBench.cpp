// Time to take a clip file through the whole chain the sound assistant runs for every clip it
// writes: read the file, check it, print it as steps text and read the steps back. The clip is the
// largest a check lets through: 16 bars, 512 notes (two on every sixteenth, some held, some out of
// key, some overlapping). Each step is also timed alone.
#include "app/clips/Clip.h"
#include "app/clips/ClipValidation.h"
#include "app/clips/StepsText.h"

#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

vl::Clip largestClip() {
    vl::Clip clip;
    clip.name = "Sixteen bars";
    clip.lengthBars = 16;
    clip.tempo = 128;
    clip.key = "A";
    clip.scale = "minor";
    // A bass and a line above it on every step, lengths of one to four sixteenths.
    const int bass[] = {45, 45, 57, 45, 48, 45, 55, 52};
    const int line[] = {69, 72, 76, 74, 73, 71, 69, 67, 64, 66};
    for (int step = 0; step < 256; ++step) {
        const double start = step * 0.25, room = 64 - start;
        clip.notes.push_back(
            {start, std::min(room, 0.2 + 0.25 * (step % 2)), bass[step % 8], step % 4 == 0 ? 1.0 : 0.7});
        clip.notes.push_back(
            {start, std::min(room, 0.2 + 0.25 * (step % 4)), line[step % 10], step % 3 == 0 ? 0.95 : 0.6});
    }
    return clip;
}

const std::string& clipFile() {
    static const std::string bytes = largestClip().jsonData();
    return bytes;
}

vl::ValidatedClip check(const vl::Clip& clip) {
    return vl::validateClip(clip.name, clip.lengthBars, clip.beatsPerBar, clip.key, clip.tempo, clip.scale,
                            clip.notes, true);
}

void BM_ClipChain(benchmark::State& state) {
    for (auto _ : state) {
        const vl::Clip read = vl::Clip::decode(clipFile());
        const vl::ValidatedClip checked = check(read);
        const std::string steps = vl::stepsText(checked.clip);
        const vl::ParsedSteps parsed = vl::parseSteps(steps);
        benchmark::DoNotOptimize(parsed.notes.data());
    }
    state.counters["fileBytes"] = double(clipFile().size());
}
BENCHMARK(BM_ClipChain)->Unit(benchmark::kMicrosecond);

void BM_ClipDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vl::Clip::decode(clipFile()));
}
BENCHMARK(BM_ClipDecode)->Unit(benchmark::kMicrosecond);

void BM_ClipValidate(benchmark::State& state) {
    const vl::Clip clip = largestClip();
    for (auto _ : state) benchmark::DoNotOptimize(check(clip));
}
BENCHMARK(BM_ClipValidate)->Unit(benchmark::kMicrosecond);

void BM_StepsTextPrint(benchmark::State& state) {
    const vl::Clip clip = check(largestClip()).clip;
    for (auto _ : state) benchmark::DoNotOptimize(vl::stepsText(clip));
}
BENCHMARK(BM_StepsTextPrint)->Unit(benchmark::kMicrosecond);

void BM_StepsTextParse(benchmark::State& state) {
    const std::string text = vl::stepsText(check(largestClip()).clip);
    for (auto _ : state) benchmark::DoNotOptimize(vl::parseSteps(text));
}
BENCHMARK(BM_StepsTextParse)->Unit(benchmark::kMicrosecond);

void BM_ClipJsonData(benchmark::State& state) {
    const vl::Clip clip = largestClip();
    for (auto _ : state) benchmark::DoNotOptimize(clip.jsonData());
}
BENCHMARK(BM_ClipJsonData)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
