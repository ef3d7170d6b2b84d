// Time to read and resolve module-language texts: the reference text of the seven built-in voice
// modules, a generated text of 200 modules of the size people write, and the check entry as a host
// calls it (the reference text with a patch of eight of its modules, asked twice for its result), and
// the same entry refusing a hostile text nested far past the limit.
#include "synthengine.h"
#include "vlpl/CheckModules.h"
#include "vlpl/ModuleParser.h"
#include "vlpl/ReferenceModules.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

namespace {

// 200 modules of 18 lines: inputs, outputs, settings with units and ranges, a delay line, actions,
// a busy line and statements with calls, histories, a delayed read and nested ifs.
std::string generatedText() {
    std::string text = "# 200 generated modules\n";
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        text += "\nmodule M" + n +
                "\n"
                "  in x\n"
                "  in gain: 1\n"
                "  out y\n"
                "  out level\n"
                "  setting cutoff: " +
                std::to_string(1000 + i) +
                " Hz, from 20 Hz to 20 kHz\n"
                "  setting mix: 0.5, from 0 to 1\n"
                "  history w: 50 ms\n"
                "  on start: clear w\n"
                "  on note: stage = 1\n"
                "  busy: stage' != 0 or level' > 0.0001\n"
                "  k = 1 - exp(-2 * pi * cutoff / rate)\n"
                "  lp = lp' + (x * gain - lp') * k\n"
                "  w = lp\n"
                "  echo = w@(rate * 0.01 + " +
                std::to_string(i % 7) +
                ")\n"
                "  stage = if gate > 0.5 then 1 else if stage' == 1 and level' < 0.001 then 0 else stage'\n"
                "  level = abs(lp) * (1 - mix) + abs(echo) * mix\n"
                "  y = single(if stage == 0 then 0 else lp * (1 - mix) + echo * mix)\n"
                "end\n";
    }
    return text;
}

void parseBenchmark(benchmark::State& state, const std::string& text) {
    size_t modules = 0;
    for (auto _ : state) {
        std::vector<se::dsp_level::Module> parsed;
        se::dsp_level::Problem problem;
        if (!se::dsp_level::parseModules(text, parsed, problem)) {
            state.SkipWithError(se::dsp_level::formatProblem(problem).c_str());
            return;
        }
        modules = parsed.size();
        benchmark::DoNotOptimize(parsed.data());
    }
    state.counters["modules"] = double(modules);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_ParseReference(benchmark::State& state) {
    parseBenchmark(state, se::dsp_level::referenceModulesText());
}
BENCHMARK(BM_ParseReference)->Unit(benchmark::kMicrosecond);

void BM_Parse200Modules(benchmark::State& state) {
    static const std::string text = generatedText();
    parseBenchmark(state, text);
}
BENCHMARK(BM_Parse200Modules)->Unit(benchmark::kMillisecond);

void BM_CheckEntryReferenceWithPatch(benchmark::State& state) {
    const std::string& modules = se::dsp_level::referenceModulesText();
    const char* patch = "v = Voice(glide: 20 ms)\nph = Phasor()\nsn = Sine()\nenv = Envelope(attack: 5 ms)\n"
                        "amp = VCA(level: 0.8)\nd = Delay(time: 250)\nf = Filter(cutoff: 2 kHz)\n"
                        "v.hz -> ph -> sn -> f -> amp -> out\nvoice.gate -> env -> amp.gain, f.env\n"
                        "amp -> d\nd' -> f.mod\n";
    std::string result;
    for (auto _ : state) {
        result.resize(se_module_check(modules.c_str(), patch, nullptr, 0) + 1);
        se_module_check(modules.c_str(), patch, result.data(), result.size());
        benchmark::DoNotOptimize(result.data());
    }
    if (result.c_str() != std::string("OK")) state.SkipWithError(result.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(modules.size()));
}
BENCHMARK(BM_CheckEntryReferenceWithPatch)->Unit(benchmark::kMicrosecond);

// A hostile text through the check entry: a module whose one statement opens two million parentheses,
// refused at the nesting limit.
void BM_CheckEntryRefusesTwoMegabytesOfParentheses(benchmark::State& state) {
    const std::string text = "module Deep\n  out x\n  x = " + std::string(2'000'000, '(') + "\nend\n";
    std::string result;
    for (auto _ : state) {
        result.resize(se_module_check(text.c_str(), nullptr, nullptr, 0) + 1);
        se_module_check(text.c_str(), nullptr, result.data(), result.size());
        benchmark::DoNotOptimize(result.data());
    }
    if (result.find("nested too deeply") == std::string::npos) state.SkipWithError(result.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CheckEntryRefusesTwoMegabytesOfParentheses)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
