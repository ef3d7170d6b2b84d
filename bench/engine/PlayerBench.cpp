// What the Player's performer costs: the default sound with 16 voices playing a dense timed phrase,
// and one buffer that receives 1024 timed note events at once, each with the track's notes reaching
// the voice through a Player (feel, dynamics, voicing 1, pedal 0.5, rubato 0.5, the transport
// playing) and directly. The counter "realtime" is audio seconds rendered per second of CPU time.
#include "RenderPiece.h"
#include "synthengine.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vlbench::sampleRate;
constexpr uint32_t buffer = 256;

// The default patch, with the track's notes reaching its voice through a Player when asked.
se_engine* playerEngine(bool player) {
    se_engine* engine = se_engine_create(buffer, sampleRate);
    se_patch* patch = se_patch_new();
    // The default patch's line form: "N id type", "P node setting value", "L id from port to port".
    std::istringstream lines(se_patch_default_line_form());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, a, b, c, d, e;
        words >> kind >> a >> b >> c >> d >> e;
        if (kind == "N") se_patch_add_node(patch, a.c_str(), b.c_str());
        if (kind == "P") se_patch_set_param(patch, a.c_str(), b.c_str(), std::stof(c));
        if (kind == "L") se_patch_add_link(patch, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str());
    }
    se_patch_add_node(patch, "track", "notes.in@1");
    if (player) {
        se_patch_add_node(patch, "player", "perform@1");
        se_patch_set_param(patch, "player", "rubato", 0.5f);
        se_patch_add_link(patch, "n1", "track", "notes", "player", "in");
        se_patch_add_link(patch, "n2", "player", "out", "voice", "notes");
    } else {
        se_patch_add_link(patch, "n1", "track", "notes", "voice", "notes");
    }
    se_engine_load_patch(engine, patch, nullptr);
    se_patch_free(patch);
    se_timeline timeline{};
    timeline.centi_bpm = 12000;
    timeline.beats_per_bar = 4;
    timeline.playing = 1;
    se_engine_set_timeline(engine, &timeline);
    return engine;
}

// Empties the played-notes ring, as the host's visuals do.
void drainPlayed(se_engine* engine) {
    se_played_event event;
    while (se_engine_pop_played_event(engine, &event)) {
    }
}

// A note every buffer, each held for 16 buffers over 16 pitches: 16 voices always sound. Notes are
// sent 150 ms ahead, beyond the Player's reach.
void playerDensePhrase(benchmark::State& state) {
    const bool player = state.range(0) != 0;
    se_engine* engine = playerEngine(player);
    std::vector<float> left(buffer), right(buffer);
    int64_t i = 0;
    const auto sendNext = [&] {
        const int64_t at = se_engine_sample_time(engine) + 7200;
        const int note = 40 + 3 * int(i % 16);
        se_engine_note_on_at(engine, note, 0.8f, at);
        se_engine_note_off_at(engine, note, at + 16 * buffer - 64);
        ++i;
    };
    for (int warm = 0; warm < 64; ++warm) {
        sendNext();
        se_engine_render(engine, left.data(), right.data(), buffer);
        drainPlayed(engine);
    }
    for (auto _ : state) {
        sendNext();
        se_engine_render(engine, left.data(), right.data(), buffer);
        benchmark::DoNotOptimize(left.data());
        drainPlayed(engine);
    }
    if (se_engine_active_voices(engine) < 15) state.SkipWithError("the phrase stopped filling the voices");
    if (se_engine_dropped_events(engine) != 0) state.SkipWithError("events were dropped");
    state.counters["realtime"] =
        benchmark::Counter(double(buffer) / sampleRate * double(state.iterations()), benchmark::Counter::kIsRate);
    se_engine_destroy(engine);
}

// 512 timed notes (1024 events) arrive for one buffer; the buffers that play them out are not timed.
void playerBurst(benchmark::State& state) {
    const bool player = state.range(0) != 0;
    se_engine* engine = playerEngine(player);
    std::vector<float> left(buffer), right(buffer);
    se_engine_render(engine, left.data(), right.data(), buffer);
    for (auto _ : state) {
        const int64_t at = se_engine_sample_time(engine) + 4800;
        for (int n = 0; n < 512; ++n) {
            se_engine_note_on_at(engine, 36 + n % 64, 0.8f, at + n % int(buffer));
            se_engine_note_off_at(engine, 36 + n % 64, at + n % int(buffer) + 1);
        }
        se_engine_render(engine, left.data(), right.data(), buffer);
        benchmark::DoNotOptimize(left.data());
        state.PauseTiming();
        drainPlayed(engine);
        for (int rest = 0; rest < 80; ++rest) {
            se_engine_render(engine, left.data(), right.data(), buffer);
            drainPlayed(engine);
        }
        state.ResumeTiming();
    }
    if (se_engine_dropped_events(engine) != 0) state.SkipWithError("events were dropped");
    se_engine_destroy(engine);
}

BENCHMARK(playerDensePhrase)->ArgName("player")->Arg(0)->Arg(1);
BENCHMARK(playerBurst)->ArgName("player")->Arg(0)->Arg(1);

} // namespace
