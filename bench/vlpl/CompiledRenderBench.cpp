// The default sound compiled to WebAssembly and run in Node.js, beside the interpreter and the lane
// runtime: 8 held notes at 48 kHz, 256 frames a call, each settled (nothing changes between calls) and
// unsettled (the VCA's level moves on every call, so its glide never settles). Each reports
// ns_per_voice_sample. The compiled module is timed inside Node (tools/wasm-host/time-render.mjs, the
// mean of 200 calls a round) and each round is one iteration's manual time.
#include "RenderPiece.h"
#include "core/DefaultPatch.h"
#include "core/Graph.h"
#include "vlpl/CheckModules.h"
#include "vlpl/Interpreter.h"
#include "vlpl/ReferenceModules.h"
#include "vlpl/compiler/Compiler.h"

#include <benchmark/benchmark.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace se::dsp_level;

using vlbench::piece;
using vlbench::sampleRate;
using vlbench::voices;
// The two VCA levels that the unsettled runs alternate between on every call, so the glide never
// settles. The compiled run passes the same pair to the Node script through --change.
constexpr float levels[2] = {0.25f, 0.26f};

// Turns the iteration time into nanoseconds per voice sample: an inverted, iteration-invariant
// rate of piece × voices × 1e-9. With 256 frames and 8 voices, 2,048 voice samples take, say, 20
// µs, which reports about 9.8.
void reportPer(benchmark::State& state) {
    state.counters["ns_per_voice_sample"] = benchmark::Counter(
        double(piece) * voices * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Reads the default sound's text and checks it against the reference modules into `modules` and
// `patch`. When the check fails, `ok` stays false and `problem` says why.
struct DefaultSound {
    std::vector<Module> modules;
    ModulePatch patch;
    Problem problem;
    bool ok = false;
    // Is the last instance named "amp", or 0 when no instance has that name.
    size_t amp = 0; // the VCA's instance

    DefaultSound() {
        std::ifstream file(VL_DEFAULT_SOUND_VLPL);
        std::stringstream text;
        text << file.rdbuf();
        bool inPatch = false;
        ok = checkModules(referenceModulesText(), text.str(), modules, patch, problem, inPatch);
        for (size_t i = 0; i < patch.instances.size(); ++i)
            if (patch.instances[i].name == "amp") amp = i;
    }
};

void BM_CompiledDefaultSound8Voices(benchmark::State& state) {
    const bool unsettled = state.range(0) != 0;
    DefaultSound sound;
    if (!sound.ok) {
        state.SkipWithError(sound.problem.message.c_str());
        return;
    }
    // An empty result means the compile failed, with `problem` holding the message.
    const std::vector<uint8_t> bytes = compileToBytes(sound.patch, sound.problem, sampleRate);
    if (bytes.empty()) {
        state.SkipWithError(sound.problem.message.c_str());
        return;
    }
    // The VCA's level is located in the flat setting list by adding up the settings of every
    // instance before it; instances without a module add none. For example, earlier instances with
    // 3 and 2 settings give index 5.
    size_t levelIndex = 0;
    for (size_t i = 0; i < sound.amp; ++i)
        if (sound.patch.instances[i].module != nullptr) levelIndex += sound.patch.instances[i].module->settings.size();
    std::string settings, notes;
    // Each setting is written in to_chars' shortest form and joined with commas. The notes are 40,
    // 43, 46 and so on, one per voice.
    for (float value : settingArray(sound.patch)) {
        char text[32];
        settings += (settings.empty() ? "" : ",") + std::string(text, std::to_chars(text, text + 32, value).ptr);
    }
    for (int32_t k = 0; k < voices; ++k) notes += (k == 0 ? "" : ",") + std::to_string(40 + 3 * k);

    // The process id in the name keeps parallel runs from writing the same file. The file is
    // removed once Node has finished.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vellora-bench-" + std::to_string(::getpid()) + ".wasm");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    constexpr int rounds = 20;
    // The script and file paths are single-quoted. The settings and notes are comma lists with no
    // spaces, so they pass as single words.
    std::string command = "node '" VL_WASM_TOOLS "/time-render.mjs' '" + file.string() + "' --settings " + settings +
                          " --notes " + notes + " --block " + std::to_string(piece) + " --calls 200 --rounds " +
                          std::to_string(rounds);
    if (unsettled) command += " --change " + std::to_string(levelIndex) + ",0.25,0.26";
    std::vector<double> times;
    // Each output line is read as one round's mean time per call in nanoseconds. A failed popen,
    // or any count of lines other than `rounds`, skips the benchmark below.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[64];
        while (std::fgets(line, sizeof line, pipe) != nullptr) times.push_back(std::strtod(line, nullptr));
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    if (times.size() != size_t(rounds)) {
        state.SkipWithError("node did not time the module (scripts/setup installs nodejs)");
        return;
    }
    size_t k = 0;
    // Each iteration replays one round's time as its manual time. Iterations(20) matches `rounds`,
    // so each round is used once.
    for (auto _ : state) state.SetIterationTime(times[k++ % times.size()] * 1e-9);
    reportPer(state);
}
BENCHMARK(BM_CompiledDefaultSound8Voices)->ArgName("unsettled")->Arg(0)->Arg(1)->UseManualTime()->Iterations(20);

void BM_InterpreterDefaultSound8VoicesBy(benchmark::State& state) {
    const bool unsettled = state.range(0) != 0;
    DefaultSound sound;
    if (!sound.ok) {
        state.SkipWithError(sound.problem.message.c_str());
        return;
    }
    Interpreter interpreter(sound.patch, voices, sampleRate);
    // Seven signal planes of piece × voices, indexed signal first, then frame, then voice. Signal
    // 0 is the note's frequency (note 40 gives about 82.4 Hz, taking 69 as 440 Hz), 1 is held at
    // 1, 2 and 3 at 0.8, 4 is the note number, and 5 and 6 stay zero.
    std::vector<float> planes(size_t(7 * piece * voices), 0.0f), out(size_t(piece * voices));
    for (int32_t j = 0; j < piece; ++j)
        for (int32_t k = 0; k < voices; ++k) {
            const int note = 40 + 3 * k;
            const auto at = [&](int signal) -> float& { return planes[size_t((signal * piece + j) * voices + k)]; };
            at(0) = float(440 * std::exp2((note - 69) / 12.0));
            at(1) = 1;
            at(2) = at(3) = 0.8f;
            at(4) = float(note);
        }
    VoiceInputs inputs;
    for (size_t s = 0; s < 7; ++s) inputs.signals[s] = planes.data() + s * piece * voices;
    for (int32_t k = 0; k < voices; ++k) interpreter.startVoice(k, true);
    int call = 0;
    for (auto _ : state) {
        // Only the unsettled run rewrites the amp instance's first setting value, alternating
        // between the two levels.
        if (unsettled) sound.patch.instances[sound.amp].settingValues[0] = levels[call++ % 2];
        interpreter.render(inputs, out.data(), piece);
        benchmark::DoNotOptimize(out.data());
    }
    reportPer(state);
}
BENCHMARK(BM_InterpreterDefaultSound8VoicesBy)->ArgName("unsettled")->Arg(0)->Arg(1);

void BM_LaneRuntimeDefaultPatch8VoicesBy(benchmark::State& state) {
    const bool unsettled = state.range(0) != 0;
    se::graph::PatchBuilder builder;
    se::fillDefaultPatch(builder);
    se::graph::LoadError error;
    const std::unique_ptr<se::graph::Graph> graph =
        se::graph::compile(builder, piece, error, se::graph::Runtime::Lanes, sampleRate);
    if (!graph) {
        state.SkipWithError(("compile: " + error.detail).c_str());
        return;
    }
    uint64_t vca = 0;
    // Stays 0 when no node has the id "vca".
    for (size_t n = 0; n < graph->topology().size(); ++n)
        if (graph->topology().node(n).id == "vca") vca = graph->topology().idHash(n);
    for (int v = 0; v < voices; ++v) graph->voices().noteOn(v, 40 + 3 * v, 0.8f);
    float voiceLeft[piece], voiceRight[piece];
    uint64_t time = 0;
    int call = 0;
    for (auto _ : state) {
        if (unsettled) graph->applyLiveSetting(vca, 0, levels[call++ % 2]);
        for (int32_t i = 0; i < piece; ++i) voiceLeft[i] = voiceRight[i] = 0;
        graph->renderVoices(voiceLeft, voiceRight, piece, 0, time);
        benchmark::DoNotOptimize(voiceLeft);
        benchmark::DoNotOptimize(voiceRight);
        // Time advances by one piece a call, so each render continues where the last one ended.
        time += piece;
    }
    reportPer(state);
}
BENCHMARK(BM_LaneRuntimeDefaultPatch8VoicesBy)->ArgName("unsettled")->Arg(0)->Arg(1);

} // namespace
