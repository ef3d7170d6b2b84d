// The plucked string: its pitch, decay and release measured on rendered notes at several rates, the
// tone of the pluck, what may not disturb the loop, and both runtimes playing it alike.
#include "modules/strings/StringModule.h"

#include "tests/graph/GraphTestSupport.h"
#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <vector>

namespace {

using se::graph::StringModule;
using vltest::cents;
using vltest::decayTime;
using vltest::ModuleHarness;
using vltest::window;

// A held note on a fresh string.
void playNote(ModuleHarness& bench, double hz, float velocity = 0.8f) {
    // Sets the frequency, gate and velocity, then starts the voice.
    bench.input("freq", float(hz));
    bench.voice.gate = 1;
    bench.voice.velocity = velocity;
    bench.start(1);
}

TEST(PluckedString, SoundsWithinTwoCentsOfTheNoteAtEveryRate) {
    // Three rates, six frequencies and three damping values give 54 notes. Each must be within 2
    // cents, measured from 0.2 s to 0.6 s.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double hz : {55.0, 110.0, 220.0, 440.0, 880.0, 1760.0}) {
            for (float damping : {0.0f, 0.5f, 1.0f}) {
                ModuleHarness bench("string@1", rate);
                bench.set("damping", damping);
                playNote(bench, hz);
                const auto out = bench.render(int64_t(0.6 * rate))["out"];
                const double measured = vltest::estimatePitch(window(out, rate, 0.2, 0.4), rate, 30, 3000);
                EXPECT_NEAR(cents(measured, hz), 0, 2) << hz << " Hz at " << rate << " damping " << damping;
            }
        }
    }
}

TEST(PluckedString, PitchInputAddsOctavesAndFrequenciesAreHeldToTheirRange) {
    const double rate = 48000;
    struct Case {
        double freq, pitch, sameAs;
    };
    // A note below 20 Hz plays at 20 Hz, one above 0.45 × rate as 0.45 × rate; pitch is in octaves.
    for (const Case& c : {Case{10, 0, 20}, Case{-300, 0, 20}, Case{30000, 0, 0.45 * rate},
                          Case{std::numeric_limits<float>::infinity(), 0, 0.45 * rate}, Case{110, 2, 440},
                          Case{880, -1, 440}}) {
        ModuleHarness bench("string@1", rate), reference("string@1", rate);
        playNote(bench, c.freq);
        bench.input("pitch", float(c.pitch));
        playNote(reference, c.sameAs);
        const auto out = bench.render(4800)["out"];
        // Each case must match bit for bit a plain note at the frequency it is expected to land
        // on.
        EXPECT_EQ(out, reference.render(4800)["out"]) << c.freq << " Hz, pitch " << c.pitch;
        EXPECT_GT(vltest::peak(out), 0.05f);
    }
    ModuleHarness low("string@1", rate);
    playNote(low, 5);
    const auto out = low.render(int64_t(1.5 * rate))["out"];
    // A 5 Hz note must sound at the 20 Hz floor, measured from 0.3 s to 1.3 s.
    EXPECT_NEAR(cents(vltest::estimatePitch(window(out, rate, 0.3, 1.0), rate, 15, 100), 20), 0, 2);
}

TEST(PluckedString, HeldNotesFallSixtyDecibelsInTheDecayTimeAndReleasedOnesInTheShorterOfReleaseAndDecay) {
    struct Case {
        double hz;
        float decay, release;
        bool released; // key up at 0.1 s
        double expected, t1, t2;
    };
    // Released notes are expected to fall in the shorter of release and decay: 3.0 against 0.3
    // gives 0.3, and 0.2 against 2.0 gives 0.2.
    const Case cases[] = {
        {110, 1.0f, 0.3f, false, 1.0, 0.2, 0.8},
        {440, 2.5f, 0.3f, false, 2.5, 0.2, 1.2},
        {220, 3.0f, 0.3f, true, 0.3, 0.15, 0.35},
        {220, 0.2f, 2.0f, true, 0.2, 0.12, 0.3},
    };
    for (double rate : {44100.0, 96000.0}) {
        for (const Case& c : cases) {
            ModuleHarness bench("string@1", rate);
            bench.set("damping", 0);
            bench.set("decay", c.decay);
            bench.set("release", c.release);
            playNote(bench, c.hz);
            auto out = bench.render(int64_t(0.1 * rate))["out"];
            if (c.released) bench.voice.gate = 0;
            // Rendering goes 0.2 s past the end of the measuring window at t2.
            const auto rest = bench.render(int64_t((c.t2 + 0.2) * rate))["out"];
            out.insert(out.end(), rest.begin(), rest.end());
            // The measured time must be within 10 % of the expected one.
            EXPECT_NEAR(decayTime(out, rate, c.hz, c.t1, c.t2), c.expected, 0.1 * c.expected)
                << c.hz << " Hz at " << rate << (c.released ? " released" : " held");
        }
    }
}

// A pick at half the string is expected to cut the even harmonics. Amplitudes of harmonics 1 to 8
// are summed, even against odd.
TEST(PluckedString, PickingAtHalfTheStringLeavesOutTheEvenHarmonics) {
    const double rate = 48000, hz = 200;
    auto evenToOdd = [&](float pick) {
        ModuleHarness bench("string@1", rate);
        bench.set("damping", 0);
        bench.set("brightness", 1);
        bench.set("pick", pick);
        playNote(bench, hz);
        const auto out = bench.render(int64_t(0.2 * rate))["out"];
        const auto start = window(out, rate, 0.0, 0.15);
        double even = 0, odd = 0;
        for (int h = 1; h <= 8; ++h) (h % 2 == 0 ? even : odd) += vltest::toneAmplitude(start, h * hz, rate);
        return even / odd;
    };
    EXPECT_LT(evenToOdd(0.5f), 0.05) << "pick 0.5";
    EXPECT_GT(evenToOdd(0.13f), 0.3) << "pick 0.13 keeps them";
}

TEST(PluckedString, BlockCutsChangeNothingAndAnEmptyBlockLeavesTheStringUntouched) {
    // Each render plays a note, then retriggers it while it still rings. Every block size must
    // reproduce the 512-frame run exactly.
    auto renderIn = [](int32_t block) {
        ModuleHarness bench("string@1", 44100);
        playNote(bench, 330);
        auto out = bench.render(3000, block)["out"];
        bench.voice.gate = 0;
        bench.start(0); // a retrigger while ringing plucks on top
        bench.voice.gate = 1;
        const auto more = bench.render(3000, block)["out"];
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    const auto whole = renderIn(512);
    for (int32_t block : {1, 17, 32, 64, 100}) EXPECT_EQ(renderIn(block), whole) << "blocks of " << block;

    ModuleHarness bench("string@1");
    playNote(bench, 220);
    bench.render(1000);
    const auto& string = bench.as<StringModule>();
    // line, write index and level are snapshotted before the calls that must leave them unchanged.
    const auto line = string.line(); // a copy
    const uint64_t write = string.writeIndex();
    const float level = string.level();
    const float* inputs[2] = {nullptr, nullptr};
    float out[1] = {0};
    float* outputs[1] = {out};
    const float settings[5] = {3, 0.7f, 0.5f, 0.13f, 0.3f};
    bench.start(0);
    // A zero or negative frame count must leave the string untouched, even when a start is
    // pending.
    for (int32_t frames : {0, -5}) {
        bench.module().process({inputs, outputs, settings, frames, &bench.voice, 1000, true});
        EXPECT_EQ(string.line(), line);
        EXPECT_EQ(string.writeIndex(), write);
        EXPECT_EQ(string.level(), level);
    }
}

TEST(PluckedString, AFrequencyThatIsNotANumberNeitherPoisonsTheLoopNorTheNextNote) {
    const double rate = 48000;
    ModuleHarness bench("string@1", rate);
    bench.input("freq", std::numeric_limits<float>::quiet_NaN());
    bench.voice.gate = 1;
    bench.voice.velocity = 0.8f;
    bench.start(1);
    const auto first = bench.render(4800)["out"];
    // A non-number frequency must still give finite output.
    for (float v : first) ASSERT_TRUE(std::isfinite(v));
    bench.input("freq", 330);
    bench.start(0);
    const auto next = bench.render(int64_t(0.5 * rate))["out"];
    for (float v : next) ASSERT_TRUE(std::isfinite(v));
    // The next note must leave no non-finite value in the loop and must sound in tune at 330 Hz.
    for (float v : bench.as<StringModule>().line()) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(cents(vltest::estimatePitch(window(next, rate, 0.2, 0.25), rate, 30, 3000), 330), 0, 2);
}

TEST(PluckedString, StaysBusyWhileItRingsAndStopsSoonAfterKeyUp) {
    ModuleHarness bench("string@1");
    EXPECT_FALSE(bench.busy()) << "a string never plucked";
    playNote(bench, 220);
    bench.render(64);
    EXPECT_TRUE(bench.busy());
    bench.render(24000);
    EXPECT_TRUE(bench.busy()) << "0.5 s into a 3 s decay";
    bench.voice.gate = 0; // release 0.3 s: -80 dB within about 0.4 s
    bench.render(int64_t(0.5 * 48000));
    EXPECT_FALSE(bench.busy());
    // A level below 0.0001 is the −80 dB mentioned above.
    EXPECT_LT(bench.as<StringModule>().level(), 0.0001f);
}

TEST(PluckedString, StatesTheBytesItHoldsAndSwapsItsWholeState) {
    for (double rate : {44100.0, 48000.0, 192000.0}) {
        // The line holds one period of the 20 Hz floor plus 8 samples; at 48000 Hz that is 2408.
        EXPECT_EQ(StringModule::lineLength(rate), uint32_t(rate / 20) + 8);
        // The bytes are the module itself plus three float arrays of that length.
        EXPECT_EQ(se::graph::findModuleInfo("string@1")->bytesFor(rate),
                  sizeof(StringModule) + 3 * sizeof(float) * StringModule::lineLength(rate));
    }
    // ringing and reference play the same 700 frames. After the swap, fresh must carry on exactly
    // as reference does.
    ModuleHarness ringing("string@1"), fresh("string@1"), reference("string@1");
    playNote(ringing, 261.6);
    playNote(reference, 261.6);
    ringing.render(700);
    reference.render(700);
    fresh.input("freq", 261.6f);
    fresh.voice = ringing.voice;
    fresh.swapStateWith(ringing);
    EXPECT_EQ(fresh.render(2000, 32)["out"], reference.render(2000, 32)["out"]);
}

graphtest::PatchBuilder stringPatch() {
    using graphtest::build;
    graphtest::PatchBuilder b =
        build({{"voice", "voice@1"}, {"str", "string@1"}, {"vca", "vca@1"}, {"out", "out@1"}},
              {{"1", "voice.freq", "str.freq"}, {"2", "str.out", "vca.in"}, {"3", "vca.out", "out.in"}});
    // The vca level is set to 0.3.
    b.setParam(b.findNode("vca"), "level", 0.3f);
    return b;
}

TEST(PluckedString, RendersTheSameInBothRuntimesWithoutAllocating) {
    for (double rate : {44100.0, 96000.0}) {
        const graphtest::BothRuntimes rendered =
            graphtest::renderInBothRuntimes(stringPatch(), rate, 40, 7, {37, 512, 1, 200, 93, 512, 512}, size_t(rate));
        // Both runtimes must produce bit-identical output, and the peak must exceed 0.05.
        EXPECT_EQ(rendered.classic, rendered.lanes) << rate;
        EXPECT_GT(vltest::peak(rendered.classic), 0.05f);
    }
}

} // namespace
