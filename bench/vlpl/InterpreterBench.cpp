// The module-language interpreter against the lane runtime: the default sound written as a patch of
// the reference modules (Voice, Phasor, Sine, Envelope at 5 ms, 0, 1, 8 ms, VCA at 0.25), and the
// default patch compiled for the lane runtime, both holding 8 notes at 48 kHz, rendered 256 frames a
// call. Each reports ns_per_voice_sample (the time of one voice's sample) and realtime (seconds of
// 8-voice sound one CPU second renders).
#include "RenderPiece.h"
#include "core/DefaultPatch.h"
#include "core/Graph.h"
#include "vlpl/CheckModules.h"
#include "vlpl/Interpreter.h"
#include "vlpl/ReferenceModules.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vlbench::piece;
using vlbench::sampleRate;
using vlbench::voices;

// Both counters are multiplied by the iteration count and divided by the measured time. For
// ns_per_voice_sample, each iteration counts 256 × 8 = 2048 voice samples, scaled by 1e-9; kInvert
// flips the rate into nanoseconds per voice sample. For realtime, each iteration counts 256 /
// 48000 ≈ 5.33 ms of sound, so the counter reads as seconds of sound per second of time.
void reportPerVoiceSampleAndRealTime(benchmark::State& state) {
    const double voiceSamples = double(piece) * voices;
    state.counters["ns_per_voice_sample"] = benchmark::Counter(
        voiceSamples * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter(double(piece) / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_InterpreterDefaultSound8Voices(benchmark::State& state) {
    std::ifstream file(VL_DEFAULT_SOUND_VLPL);
    std::stringstream patchText;
    patchText << file.rdbuf();
    std::vector<se::dsp_level::Module> modules;
    se::dsp_level::ModulePatch patch;
    se::dsp_level::Problem problem;
    bool inPatch = false;
    if (!se::dsp_level::checkModules(se::dsp_level::referenceModulesText(), patchText.str(), modules, patch,
                                     problem, inPatch)) {
        state.SkipWithError(se::dsp_level::formatProblem(problem).c_str());
        return;
    }
    se::dsp_level::Interpreter interpreter(patch, voices, sampleRate);
    // Seven input planes, laid out signal by signal, then frame, then voice: entry (signal * piece
    // + j) * voices + k. For example, signal 2, frame 1, voice 3 sits at (2 * 256 + 1) * 8 + 3 =
    // 4107. Planes 5 and 6 stay zero.
    std::vector<float> planes(size_t(7 * piece * voices), 0.0f), out(size_t(piece * voices));
    for (int32_t j = 0; j < piece; ++j)
        for (int32_t k = 0; k < voices; ++k) {
            // Voices 0 to 7 hold notes 40, 43, … 61, the same notes the lane runtime benchmark
            // plays.
            const int note = 40 + 3 * k;
            const auto at = [&](int signal) -> float& { return planes[size_t((signal * piece + j) * voices + k)]; };
            // Equal-tempered pitch from the note number: note 40 gives 440 · 2^(−29/12) ≈ 82.4 Hz.
            // Signal 4 carries the note number itself.
            at(0) = float(440 * std::exp2((note - 69) / 12.0));
            at(1) = 1;
            at(2) = at(3) = 0.8f;
            at(4) = float(note);
        }
    se::dsp_level::VoiceInputs inputs;
    // Each signal pointer starts its plane, piece × voices = 2048 floats after the one before.
    for (size_t s = 0; s < 7; ++s) inputs.signals[s] = planes.data() + s * piece * voices;
    // All eight voices are started before the timed loop, so every iteration renders voices that
    // are already sounding.
    for (int32_t k = 0; k < voices; ++k) interpreter.startVoice(k, true);
    for (auto _ : state) {
        // Every call reads the same inputs and writes piece frames for each voice into out.
        interpreter.render(inputs, out.data(), piece);
        benchmark::DoNotOptimize(out.data());
    }
    reportPerVoiceSampleAndRealTime(state);
}
BENCHMARK(BM_InterpreterDefaultSound8Voices);

void BM_LaneRuntimeDefaultPatch8Voices(benchmark::State& state) {
    se::graph::PatchBuilder builder;
    se::fillDefaultPatch(builder);
    se::graph::LoadError error;
    // The graph is compiled for the lane runtime with a block size of one piece.
    const std::unique_ptr<se::graph::Graph> graph = se::graph::compile(builder, piece, error, se::graph::Runtime::Lanes, sampleRate);
    if (!graph) {
        state.SkipWithError(("compile: " + error.detail).c_str());
        return;
    }
    // Velocity 0.8 matches the value the interpreter benchmark puts in signals 2 and 3.
    for (int v = 0; v < voices; ++v) graph->voices().noteOn(v, 40 + 3 * v, 0.8f);
    float voiceLeft[piece], voiceRight[piece];
    uint64_t time = 0;
    for (auto _ : state) {
        // Both buffers are cleared before each call, so every iteration starts from the same
        // contents.
        for (int32_t i = 0; i < piece; ++i) voiceLeft[i] = voiceRight[i] = 0;
        graph->renderVoices(voiceLeft, voiceRight, piece, 0, time);
        benchmark::DoNotOptimize(voiceLeft);
        benchmark::DoNotOptimize(voiceRight);
        // The sample time advances one piece per call, so successive calls continue a single
        // timeline.
        time += piece;
    }
    reportPerVoiceSampleAndRealTime(state);
}
BENCHMARK(BM_LaneRuntimeDefaultPatch8Voices);

} // namespace
