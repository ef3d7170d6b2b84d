// The LFO, variance, steps and global LFO against the song: rates synced to note values, phases that
// follow the song position, bar restarts, gated steps, bounded offsets and repeatable random values.
#include "modules/modulators/GlobalLfoModule.h"

#include <limits>
#include "modules/modulators/LfoModule.h"
#include "modules/modulators/VarianceModule.h"

#include "tests/modules/ModuleHarness.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using vltest::ModuleHarness;

// Renders `frames` in blocks of `block` with the song playing from beat 0 at frame 0 (or stopped), the
// transport record refreshed before every block as the engine does.
std::vector<float> playSong(ModuleHarness& bench, int64_t frames, int32_t block, double tempo, int32_t beatsPerBar,
                            bool playing = true, const char* output = "out") {
    bench.linkTransport(tempo, beatsPerBar);
    std::vector<float> out;
    for (int64_t done = 0; done < frames; done += block) {
        se_host_transport& t = bench.transport();
        t.sample_time = double(bench.position());
        t.beat = double(bench.position()) * tempo / 60 / bench.sampleRate();
        t.playing = playing ? 1 : 0;
        const auto part = bench.render(std::min<int64_t>(block, frames - done))[output];
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Frames at which a rising saw fell back.
std::vector<size_t> wraps(const std::vector<float>& saw) {
    std::vector<size_t> at;
    for (size_t i = 1; i < saw.size(); ++i)
        if (saw[i] < saw[i - 1] - 0.5f) at.push_back(i);
    return at;
}

TEST(Lfo, SyncedToAQuarterAtOneHundredAndTwentyRunsAtTwoHertz) {
    for (double rate : {44100.0, 48000.0}) {
        for (bool playing : {false, true}) {
            ModuleHarness bench("lfo@1", rate);
            bench.set("shape", 2);
            bench.set("sync", 3); // "1/4"
            bench.set("retrigger", 1);
            const auto out = playSong(bench, int64_t(rate * 2.1), 64, 120, 4, playing);
            const auto at = wraps(out);
            ASSERT_EQ(at.size(), 4u) << rate;
            for (size_t k = 1; k < at.size(); ++k)
                EXPECT_NEAR(double(at[k] - at[k - 1]), rate / 2, 1) << rate << (playing ? " playing" : " stopped");
        }
    }
    // Free rates: 4 Hz rises from -1 in 0.25 s; above 1000 Hz acts as 1000 Hz; depth scales.
    ModuleHarness free("lfo@1");
    free.set("shape", 2);
    free.set("depth", 0.5f);
    const auto out = free.render(24000)["out"];
    EXPECT_NEAR(double(wraps(out).front()), 12000, 1);
    EXPECT_NEAR(out[12005], -0.5f, 1e-3) << "the depth glided to 0.5 in a few milliseconds";
    EXPECT_NEAR(out[23990], 0.5f, 2e-3);
    ModuleHarness fast("lfo@1");
    fast.set("shape", 2);
    fast.set("rate", 5000);
    EXPECT_EQ(wraps(fast.render(480)["out"]).size(), 9u) << "1000 Hz: a cycle every 48 frames";
}

// Mode Free follows the song while it plays: two voices started at different times show the same
// phase. In mode Note each start restarts the cycle, so they differ.
TEST(Lfo, FreeModeVoicesShareTheSongsPhase) {
    for (int32_t mode : {1, 0}) {
        ModuleHarness early("lfo@1"), late("lfo@1");
        for (ModuleHarness* bench : {&early, &late}) {
            bench->set("sync", 4); // "1/8"
            bench->set("retrigger", float(mode));
            bench->set("shape", 1);
        }
        early.start(1);
        const auto first = playSong(early, 30000, 100, 137, 4);
        playSong(late, 7300, 100, 137, 4);
        late.start(1);
        const auto second = playSong(late, 30000 - 7300, 100, 137, 4);
        const std::vector<float> tail(first.begin() + 7300, first.end());
        if (mode == 1)
            EXPECT_EQ(second, tail);
        else
            EXPECT_NE(second, tail);
    }
}

// Mode Bar, unsynced: the cycle restarts at the first frame at or after every bar line, inside a block.
TEST(Lfo, BarModeRestartsAtTheBarLine) {
    for (double rate : {44100.0, 48000.0}) {
        ModuleHarness bench("lfo@1", rate);
        bench.set("shape", 2);
        bench.set("rate", 3.3f);
        bench.set("retrigger", 2);
        const double tempo = 100;
        const auto out = playSong(bench, int64_t(rate * 5), 37, tempo, 3);
        const double bar = 3 * 60 / tempo * rate; // frames
        for (int k = 1; k <= 2; ++k) {
            const auto line = size_t(std::ceil(k * bar));
            EXPECT_EQ(out[line], -1.0f) << "bar " << k << " at " << rate;
            EXPECT_GT(out[line - 1], -0.9f) << "bar " << k << " at " << rate;
        }
    }
}

TEST(Steps, AZeroStepGatesItsStep) {
    struct Case {
        float steps, s2, depth, length;
        float levels[4]; // mid-step levels of steps 1..4
    };
    for (const Case& c : {Case{2, 0, 1, 1, {1, 0, 1, 0}}, Case{4, 0, 1, 1, {1, 0, 1, 1}}, Case{4, 0, 0.5f, 1, {1, 0.5f, 1, 1}},
                          Case{4, 1, 1, 1, {1, 1, 1, 1}}}) {
        ModuleHarness bench("mod.steps@1");
        bench.set("steps", c.steps);
        bench.set("s2", c.s2);
        bench.set("depth", c.depth);
        bench.set("length", c.length);
        bench.set("rate", 2); // "1/16": 6000 frames at 120 beats per minute
        const auto out = playSong(bench, 24000, 64, 120, 4);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[size_t(6000 * k + 3000)], c.levels[k], 1e-6) << "step " << k + 1;
    }
    // Half-length steps fall to 1 - depth in their second half.
    ModuleHarness half("mod.steps@1");
    half.set("length", 0.5f);
    half.set("depth", 0.6f);
    const auto out = playSong(half, 12000, 64, 120, 4);
    EXPECT_NEAR(out[1500], 1, 1e-6);
    EXPECT_NEAR(out[4500], 0.4f, 1e-6);
}

// Every voice's offset is fixed by its seed and lies within three standard deviations; the walk too.
TEST(Variance, OffsetsStayWithinThreeDeviations) {
    double sum = 0, squares = 0;
    const int voices = 400;
    for (int v = 0; v < voices; ++v) {
        ModuleHarness bench("mod.variance@1");
        bench.module().seed(0x1234567800000000ULL + uint64_t(v) * 0x9E3779B97F4A7C15ULL);
        bench.set("spread", 3);
        bench.set("wander", 10);
        bench.set("time", 0.01f); // acts as 0.05 s
        const auto rendered = bench.render(4096);
        const auto& offset = rendered["offset"];
        for (float o : offset) ASSERT_EQ(o, offset[0]);
        EXPECT_LE(std::fabs(offset[0]), 3 * 3 / 1200.0f);
        for (float d : rendered["drift"]) ASSERT_LE(std::fabs(d), 3 * 10 / 1200.0f + 1e-7f);
        for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(rendered["out"][i], rendered["drift"][i] + offset[0]);
        sum += offset[0];
        squares += double(offset[0]) * offset[0];
    }
    const double deviation = std::sqrt(squares / voices - (sum / voices) * (sum / voices));
    EXPECT_NEAR(deviation, 3 / 1200.0, 0.0003) << "spread is the standard deviation in cents";
    ModuleHarness still("mod.variance@1");
    still.module().seed(99);
    still.set("spread", 0);
    still.set("wander", 0);
    for (float v : still.render(512)["out"]) ASSERT_EQ(v, 0.0f);
}

// The random value of a cycle depends only on the cycle's number: synced to a bar, every run gives
// bar 5 the same value, however it got there.
TEST(GlobalLfo, RandomSyncedToABarRepeatsWithTheSong) {
    const auto valueAtBar = [](int bar, int64_t startBeat) {
        ModuleHarness bench("lfo.global@1");
        bench.set("shape", 4);
        bench.set("sync", 4); // "1 bar"
        bench.set("depth", 1);
        bench.linkTransport(120, 4);
        se_host_transport& t = bench.transport();
        t.playing = 1;
        t.sample_time = 0;
        t.beat = double(startBeat);
        bench.render(64);
        t.beat = bar * 4 + 1.5;
        return bench.render(64)["out"][10];
    };
    for (int bar : {0, 5, 17}) {
        EXPECT_EQ(valueAtBar(bar, 0), valueAtBar(bar, 40)) << bar;
        EXPECT_FLOAT_EQ(valueAtBar(bar, 3), se::graph::GlobalLfoModule::cycleValue(bar));
    }
    EXPECT_NE(valueAtBar(5, 0), valueAtBar(6, 0));
    // The phase setting shifts a synced saw by half a cycle.
    ModuleHarness shifted("lfo.global@1");
    shifted.set("shape", 2);
    shifted.set("depth", 1);
    shifted.set("phase", 0.5f);
    shifted.set("rate", 1);
    EXPECT_EQ(shifted.render(16)["out"][0], 0.0f);
}

// A broken song position or tempo from the host holds the phase; the next good one carries on.
TEST(GlobalLfo, ASongPositionOrTempoThatIsNotANumberLeavesThePhaseWhole) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), infinity = std::numeric_limits<double>::infinity();
    for (const auto& [beat, tempo] : {std::pair{nan, 120.0}, std::pair{infinity, 120.0}, std::pair{4.0, infinity}}) {
        SCOPED_TRACE(testing::Message() << beat << " beats at " << tempo);
        ModuleHarness bench("lfo.global@1");
        bench.set("shape", 2);
        bench.set("sync", 4);
        bench.set("depth", 1);
        bench.linkTransport(120, 4);
        se_host_transport& t = bench.transport();
        t.playing = 1;
        t.beat = beat;
        t.tempo = tempo;
        for (float v : bench.render(64)["out"]) ASSERT_TRUE(std::isfinite(v));
        t.beat = 2; // half a bar: the saw at its middle
        t.tempo = 120;
        EXPECT_NEAR(bench.render(64)["out"][0], 0.0f, 1e-6f);
    }
}

} // namespace
