// The piano strings measured on rendered notes: pitch and the stiff string's stretched partials at
// several rates, the unison count by key, the damper and its release noise, the pan by key, the
// fixed unison pattern of a key, a non-number clearing a loop, and both runtimes alike.
#include "modules/piano/PianoStringsModule.h"

#include "tests/graph/GraphTestSupport.h"
#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <vector>

namespace {

using se::graph::PianoStringsModule;
using vltest::cents;
using vltest::keyFrequency;
using vltest::ModuleHarness;
using vltest::window;

// A key struck by a short pulse (a hammer's shape: one raised-cosine millisecond).
void strikeKey(ModuleHarness& bench, double note) {
    // The pulse has 0.001·rate + 1 samples. Its raised cosine rises from 0 to 1 at the middle and
    // back down.
    const double rate = bench.sampleRate();
    bench.input("freq", float(keyFrequency(note)));
    bench.voice.gate = 1;
    std::vector<float> pulse(size_t(0.001 * rate) + 1, 0.0f);
    // The last sample is skipped and stays at 0, so the input ends at zero, as the non-number
    // input further down also does.
    for (size_t i = 0; i + 1 < pulse.size(); ++i)
        pulse[i] = 0.5f * float(1 - std::cos(2 * 3.141592653589793 * double(i) / double(pulse.size() - 1)));
    bench.input("in", pulse);
    bench.start(1);
}

// The frequency of the strongest spectral peak within ±4 % of a guess.
double peakNear(std::span<const float> x, double rate, double guess) {
    // If no peak qualifies, the guess itself is returned.
    double best = 0, at = guess;
    for (const auto& p : vltest::spectralPeaks(x, rate, 40, guess * 0.9))
        if (std::fabs(p.frequency / guess - 1) < 0.04 && p.amplitude > best) {
            best = p.amplitude;
            at = p.frequency;
        }
    return at;
}

TEST(PianoStrings, MiddleCSoundsWithinFiveCentsAtEveryRate) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        ModuleHarness bench("strings.piano@1", rate);
        strikeKey(bench, 60);
        const auto out = bench.render(int64_t(1.0 * rate))["out"];
        // The window starts at 0.3 s and runs 0.7 s, to the end of the one-second render.
        EXPECT_NEAR(cents(peakNear(window(out, rate, 0.3, 0.7), rate, 261.63), 261.63), 0, 5);
        EXPECT_GT(vltest::peak(out), 0.01f);
    }
}

TEST(PianoStrings, StiffnessStretchesTheTrebleSecondPartial) {
    for (double rate : {48000.0, 96000.0}) {
        // With full stiffness, the second partial of key 96 is expected to be 20 to 32 cents above
        // twice the fundamental. With no stiffness it must lie within ±2 cents.
        for (auto [stiffness, low, high] : {std::tuple{1.0f, 20.0, 32.0}, std::tuple{0.0f, -2.0, 2.0}}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, stiffness " << stiffness);
            ModuleHarness bench("strings.piano@1", rate);
            bench.set("stiffness", stiffness);
            bench.set("strings", 1); // one string: no unison spread to blur the partials
            strikeKey(bench, 96);
            const auto out = bench.render(int64_t(0.6 * rate))["out"];
            const auto tail = window(out, rate, 0.05, 0.5);
            const double f1 = peakNear(tail, rate, keyFrequency(96));
            // The search is centred 1 % sharp to lean toward the stretched partial. The 4 % band
            // still covers the exact harmonic.
            const double f2 = peakNear(tail, rate, 2 * f1 * 1.01);
            const double stretch = cents(f2, 2 * f1);
            EXPECT_GT(stretch, low);
            EXPECT_LT(stretch, high);
        }
    }
}

TEST(PianoStrings, AutoPlaysTheKeysStringCount) {
    struct Case {
        double note;
        float setting;
        int strings;
    };
    // Setting 0 takes the key's own count: key 25 gives 1 string, 40 gives 2, 60 gives 3, matching
    // the 31 and 49 thresholds of the note design. Settings 1 to 3 override the key.
    const Case cases[] = {{25, 0, 1}, {40, 0, 2}, {60, 0, 3}, {25, 3, 3}, {60, 1, 1}, {60, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        ModuleHarness bench("strings.piano@1");
        bench.set("strings", c.setting);
        strikeKey(bench, c.note);
        bench.render(4800);
        EXPECT_EQ(bench.as<PianoStringsModule>().params().strings, c.strings);
        // Each string is checked at polarization 2·s, and only strings below the count may have a
        // level.
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(bench.as<PianoStringsModule>().polarization(2 * s).level() > 0, s < c.strings) << s;
    }
}

TEST(PianoStrings, TheDamperSilencesMiddleKeysAndTheTopKeysRingOn) {
    for (double rate : {48000.0, 96000.0}) {
        // Key 60 must fall by 20 to 200 dB after key-up. Key 96 lies above the last damped key
        // (89), so it must fall by less than 6 dB.
        for (auto [note, minFall, maxFall] : {std::tuple{60.0, 20.0, 200.0}, std::tuple{96.0, 0.0, 6.0}}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, note " << note);
            ModuleHarness bench("strings.piano@1", rate);
            strikeKey(bench, note);
            const auto held = bench.render(int64_t(0.5 * rate))["out"];
            bench.voice.gate = 0;
            const auto released = bench.render(int64_t(0.25 * rate))["out"];
            // before is the last 50 ms of the held note (0.45 to 0.5 s); after is 0.2 to 0.25 s
            // after the release.
            const double before = vltest::rms(window(held, rate, 0.45, 0.05));
            const double after = vltest::rms(window(released, rate, 0.2, 0.05));
            const double fall = 20 * std::log10(before / after);
            EXPECT_GT(fall, minFall);
            EXPECT_LT(fall, maxFall);
        }
    }
}

TEST(PianoStrings, ReleaseNoiseLastsThirtyFiveMilliseconds) {
    const double rate = 48000;
    // A silent key: only the release noise's count keeps it busy after key-up.
    ModuleHarness quiet("strings.piano@1", rate);
    quiet.input("freq", float(keyFrequency(40)));
    quiet.voice.gate = 1;
    quiet.start(1);
    quiet.render(64);
    quiet.voice.gate = 0;
    // 1664 frames at 48000 Hz are just short of 35 ms. The next 64 frames carry the key past that
    // mark.
    quiet.render(32 * 52); // 34.7 ms
    EXPECT_TRUE(quiet.busy());
    quiet.render(64);
    EXPECT_FALSE(quiet.busy());
}

TEST(PianoStrings, PanFollowsTheKey) {
    struct Case {
        double note;
        float pan;
    };
    // The pan is expected at −0.75 at key 21 and below, 0 at 64.5 (halfway between 21 and 108),
    // and 0.75 at key 108 and above.
    for (const Case& c : {Case{21, -0.75f}, Case{10, -0.75f}, Case{64.5, 0.0f}, Case{108, 0.75f}, Case{120, 0.75f}}) {
        SCOPED_TRACE(c.note);
        ModuleHarness bench("strings.piano@1");
        strikeKey(bench, c.note);
        EXPECT_NEAR(bench.render(64)["pan"].back(), c.pan, 1e-5f);
    }
}

TEST(PianoStrings, AKeyAlwaysGetsTheSameUnisonPattern) {
    std::vector<float> outs[3];
    const double notes[] = {60, 60, 61};
    for (int i = 0; i < 3; ++i) {
        ModuleHarness bench("strings.piano@1");
        strikeKey(bench, notes[i]);
        outs[i] = bench.render(9600)["out"];
    }
    // Two strikes of the same key must render identically, while the next key up must differ.
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_NE(outs[0], outs[2]);
}

TEST(PianoStrings, ANonNumberClearsTheLoopUntilItIsExcitedAgain) {
    ModuleHarness bench("strings.piano@1");
    strikeKey(bench, 60);
    bench.render(4800);
    std::vector<float> poisoned(64, std::numeric_limits<float>::quiet_NaN());
    poisoned.push_back(0.0f);
    // 64 non-number samples are followed by a zero.
    bench.input("in", poisoned);
    bench.render(64);
    const auto after = bench.render(4800)["out"];
    // Once the loop is cleared it stays silent; only a new strike brings sound back.
    EXPECT_EQ(vltest::peak(after), 0.0f);
    strikeKey(bench, 60);
    EXPECT_GT(vltest::peak(bench.render(4800)["out"]), 0.01f);
}

graphtest::PatchBuilder pianoPatch() {
    using graphtest::build;
    // The voice's frequency and gate drive the hammer. The hammer's output excites the strings,
    // which also take the voice's frequency, then pass through the vca to the output.
    graphtest::PatchBuilder b = build({{"voice", "voice@1"}, {"ham", "hammer@1"}, {"str", "strings.piano@1"},
                                       {"vca", "vca@1"}, {"out", "out@1"}},
                                      {{"1", "voice.freq", "ham.freq"}, {"2", "voice.gate", "ham.gate"},
                                       {"3", "ham.out", "str.in"}, {"4", "voice.freq", "str.freq"},
                                       {"5", "str.out", "vca.in"}, {"6", "vca.out", "out.in"}});
    return b;
}

TEST(PianoStrings, HammerAndStringsRenderTheSameInBothRuntimesWithoutAllocating) {
    for (double rate : {44100.0, 96000.0}) {
        const graphtest::BothRuntimes rendered =
            graphtest::renderInBothRuntimes(pianoPatch(), rate, 30, 14, {37, 512, 1, 200, 93}, size_t(rate / 4));
        // Both runtimes must produce bit-identical output, and the output must not be silent.
        EXPECT_EQ(rendered.classic, rendered.lanes) << rate;
        EXPECT_GT(vltest::peak(rendered.classic), 1e-3f);
    }
}

} // namespace
