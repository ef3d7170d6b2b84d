// The bowed cello string: pitch measured on rendered notes across the range and at several rates,
// the Helmholtz motion under the bow and the bow's effect on brightness, the choice of string, slurs
// with their jumps and slides, the blow-up guard, bounds at extreme settings, block cuts, and the bow,
// string, vibrato and body chain in both runtimes.
#include "modules/cello/CelloStringCore.h"
#include "modules/cello/CelloStringModule.h"

#include "tests/graph/GraphTestSupport.h"
#include "tests/modules/CelloPlayer.h"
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

using se::graph::CelloStringModule;
using vltest::CelloPlayer;
using vltest::cents;
using vltest::ModuleHarness;
using vltest::window;

// Each rate and pitch gets a fresh player and 0.8 s of sound in 128-sample blocks. Pitch is
// searched between 40 and 2000 Hz in a window after the attack and must land within 10 cents. The
// RMS floor keeps a silent or near-silent render from passing.
TEST(CelloString, ABowedNoteSettlesInTuneAcrossTheRangeAndRates) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double hz : {65.0, 98.0, 130.81, 220.0, 261.63, 440.0, 659.26, 880.0}) {
            CelloPlayer player(rate);
            player.play(hz, 0.7f);
            // For example, 0.8 s at 44100 Hz is 35280 samples.
            const auto out = player.render(int64_t(0.8 * rate), 128);
            const double measured = vltest::estimatePitch(window(out, rate, 0.5, 0.3), rate, 40, 2000);
            EXPECT_NEAR(cents(measured, hz), 0, 10) << hz << " Hz at " << rate;
            EXPECT_GT(vltest::rms(window(out, rate, 0.5, 0.3)), 0.01) << hz << " Hz at " << rate;
        }
    }
}


// The bow's sliding velocity at every sample of a settled note, and the bridge force.
struct Motion {
    // One entry per sample, read from the core after each single-sample render, so it lines up
    // index for index with out.
    std::vector<double> sliding;
    std::vector<float> out;
};

// Renders 0.6 s first and discards it so the note has settled. Then it renders one sample at a
// time so the core's sliding velocity can be read after every sample. The default 0.1 s gives 4800
// samples at the fixed 48 kHz.
Motion settledMotion(double hz, float pressure, float speed, double seconds = 0.1) {
    const double rate = 48000;
    CelloPlayer player(rate);
    player.bow.set("pressure", pressure);
    player.bow.set("speed", speed);
    player.bow.set("swell", 0);
    player.play(hz, 0.7f);
    player.render(int64_t(0.6 * rate), 128);
    Motion motion;
    const auto& core = player.string.as<CelloStringModule>().core();
    // render(1, 1) advances exactly one sample in a one-sample block, so slidingVelocity() belongs
    // to the sample just pushed.
    for (int64_t i = 0; i < int64_t(seconds * rate); ++i) {
        motion.out.push_back(player.render(1, 1)[0]);
        motion.sliding.push_back(core.slidingVelocity());
    }
    return motion;
}

// Helmholtz motion: once a period the string slips under the bow, briefly; the rest of the period it
// sticks to the hair. The force on the bridge is then a sawtooth, its harmonics falling about as 1/n.
TEST(CelloString, TheBowedStringSticksAndSlipsOncePerPeriodAndTheBridgeForceIsASawtooth) {
    const double rate = 48000;
    for (double hz : {98.0, 220.0, 440.0}) {
        const Motion motion = settledMotion(hz, 1, 1);
        // A slip is counted on each rising edge of |v| above 0.5, so a slip lasting several
        // samples counts once.
        int slips = 0, sticking = 0;
        bool slipping = false;
        for (double v : motion.sliding) {
            const bool slides = std::fabs(v) > 0.5; // sticking, it creeps by hundredths
            if (slides && !slipping) ++slips;
            slipping = slides;
            sticking += !slides;
        }
        // The expected slip count is the number of periods in the capture: at 220 Hz, 4800 samples
        // at 48 kHz hold 22 periods, allowing 0.05·22+1 = 2.1 slips either way.
        const double periods = hz * double(motion.sliding.size()) / rate;
        EXPECT_NEAR(slips, periods, 0.05 * periods + 1) << hz << " Hz: one slip a period";
        EXPECT_GT(double(sticking) / double(motion.sliding.size()), 0.6) << hz << " Hz sticks most of the period";

        const auto amplitude = [&](int n) { return vltest::toneAmplitude(motion.out, n * hz, rate); };
        const double fundamental = amplitude(1);
        for (int n = 2; n <= 5; ++n) {
            // Bounds of 0.25/n and 2.5/n bracket a 1/n fall-off. For n = 4 the ratio must lie
            // between 0.0625 and 0.625.
            const double ratio = amplitude(n) / fundamental;
            EXPECT_GT(ratio, 0.25 / n) << hz << " Hz, harmonic " << n;
            EXPECT_LT(ratio, 2.5 / n) << hz << " Hz, harmonic " << n;
        }
    }
}

// The amplitude-weighted mean frequency of the first twenty harmonics.
double brightness(const std::vector<float>& out, double hz) {
    // The result is a mean harmonic number, not Hz. For example, amplitudes 1 and 0.5 at n = 1 and
    // 2 give (1+1)/1.5 ≈ 1.33.
    double weighted = 0, total = 0;
    for (int n = 1; n <= 20; ++n) {
        // The rate is fixed at 48000 to match settledMotion, which always renders at that rate.
        const double a = vltest::toneAmplitude(out, n * hz, 48000);
        weighted += n * a;
        total += a;
    }
    return weighted / total;
}

TEST(CelloString, AHeavierBowSoundsBrighterAndAFasterBowLouder) {
    // The note is about 176.2 Hz. Pressure 1.6 must raise the brightness measure by more than 6%
    // over pressure 0.5. Speed 2 must give over 1.5 times the RMS of speed 0.4.
    const double hz = 146.83 * 1.2;
    const double light = brightness(settledMotion(hz, 0.5f, 1).out, hz);
    const double heavy = brightness(settledMotion(hz, 1.6f, 1).out, hz);
    EXPECT_GT(heavy, light * 1.06) << "light " << light << ", heavy " << heavy;
    const double slow = vltest::rms(settledMotion(hz, 1, 0.4f).out);
    const double fast = vltest::rms(settledMotion(hz, 1, 2).out);
    EXPECT_GT(fast, slow * 1.5) << "slow " << slow << ", fast " << fast;
}

// In these cases a nonzero setting k forces string index k−1, and setting 0 lets the module
// choose. The stopped flag tells whether the chosen string is stopped or played open.
TEST(CelloString, ChoosesTheStringAsACellistWouldAndOpenStringsIgnoreThePitchInput) {
    struct Case {
        double hz;
        float setting;
        int32_t string;
        bool stopped;
    };
    // An open string's own pitch is played stopped on the string below; "A" forces the A string.
    for (const Case& c : {Case{65.41, 0, 0, false}, Case{98, 0, 0, true}, Case{99.2, 0, 1, true},
                          Case{146.83, 0, 1, true}, Case{150, 0, 2, true}, Case{220, 0, 2, true},
                          Case{223, 0, 3, true}, Case{220, 4, 3, false}, Case{98, 4, 3, false},
                          Case{300, 1, 0, true}, Case{98, 2, 1, false}}) {
        CelloPlayer player;
        player.string.set("string", c.setting);
        player.play(c.hz, 0.7f);
        // The pitch window starts well into the 0.6 s render, after the attack.
        const auto out = player.render(int64_t(0.6 * 48000), 128);
        const auto& string = player.string.as<CelloStringModule>();
        EXPECT_EQ(string.stringIndex(), c.string) << c.hz << " Hz, setting " << c.setting;
        EXPECT_EQ(string.stopped(), c.stopped) << c.hz << " Hz, setting " << c.setting;
        const double measured = vltest::estimatePitch(window(out, 48000, 0.4, 0.2), 48000, 40, 2000);
        EXPECT_NEAR(cents(measured, c.hz), 0, 10) << c.hz << " Hz, setting " << c.setting;
        // Checking the core's impedance against the table entry shows the chosen string's
        // parameters were loaded, not just its index reported.
        EXPECT_NEAR(string.core().impedance(), se::graph::CelloStringCore::strings[c.string].impedance(), 1e-3);
    }
    // A third of an octave on the pitch input: a stopped note follows it, an open one does not.
    for (auto [hz, follows] : {std::pair{110.0, true}, std::pair{65.41, false}, std::pair{146.83, true}}) {
        CelloPlayer player;
        // A pitch input of 1/3 expects hz·2^(1/3), so 110 Hz should become about 138.6 Hz. The
        // open 65.41 Hz note must stay put.
        player.string.input("pitch", 1.0f / 3);
        player.play(hz, 0.7f);
        const auto out = player.render(int64_t(0.6 * 48000), 128);
        const double expected = follows ? hz * std::exp2(1.0 / 3) : hz;
        EXPECT_NEAR(cents(vltest::estimatePitch(window(out, 48000, 0.4, 0.2), 48000, 40, 2000), expected), 0, 10)
            << hz << " Hz";
    }
}

// A slur on one string: the new pitch waits for the bow to turn, then jumps (shift 0, with a noise
// transient) or slides over the shift time.
TEST(CelloString, ASlurJumpsWithATransientWithoutShiftAndSlidesWithIt) {
    // The two notes are log2(250/180) ≈ 0.47 octave apart. String setting 3 forces index 2 by the
    // mapping in the string-choice test.
    const double rate = 48000, from = 180, to = 250; // 0.47 octave on the D string
    for (float shift : {0.0f, 0.3f}) {
        CelloPlayer player(rate);
        player.string.set("string", 3);
        player.string.set("shift", shift);
        player.play(from, 0.7f);
        player.render(int64_t(0.5 * rate), 128);
        // The trailing 0 is the form of play used throughout this file for a slur on the sounding
        // note.
        player.play(to, 0.7f, 0);
        auto& string = player.string.as<CelloStringModule>();
        double transient = 0;
        bool slid = false, waited = false;
        std::vector<float> out;
        // 900 chunks of 32 samples cover 0.6 s. The flags and the peak transient are sampled
        // between chunks, so a state lasting under 32 samples can be missed.
        for (int i = 0; i < int(0.6 * rate / 32); ++i) {
            const auto chunk = player.render(32, 32);
            out.insert(out.end(), chunk.begin(), chunk.end());
            transient = std::max(transient, string.core().transient);
            slid = slid || string.shifting();
            waited = waited || string.pending();
        }
        EXPECT_TRUE(waited) << "the change waits for the bow to turn";
        // By the end of the render the pending change must have been applied.
        EXPECT_FALSE(string.pending());
        if (shift == 0) {
            EXPECT_GT(transient, 0.7) << "a jump upwards";
            EXPECT_FALSE(slid);
            // This window starts earlier than the final check, so the jump must reach the new
            // pitch soon after the bow turns. The tolerance is looser, at 15 cents.
            EXPECT_NEAR(cents(vltest::estimatePitch(window(out, rate, 0.15, 0.2), rate, 40, 2000), to), 0, 15);
        } else {
            EXPECT_TRUE(slid);
            EXPECT_GT(transient, 0.2) << "the slide's end";
            EXPECT_LT(transient, 0.7);
            // Searching only 150–400 Hz, the pitch must lie between 185.4 Hz (180·1.03) and about
            // 242.7 Hz (250/1.03), so it is caught mid-slide.
            const double midway = vltest::estimatePitch(window(out, rate, 0.12, 0.04), rate, 150, 400);
            EXPECT_GT(midway, from * 1.03) << "sliding";
            EXPECT_LT(midway, to / 1.03) << "sliding";
        }
        EXPECT_NEAR(cents(vltest::estimatePitch(window(out, rate, 0.4, 0.2), rate, 40, 2000), to), 0, 10) << shift;
    }
}

TEST(CelloString, ANonNumberSilencesItsChunkAndTheStringRestartsFromSilence) {
    const double rate = 48000;
    CelloPlayer player(rate);
    player.play(220, 0.7f);
    // The warm-up is rounded down to a whole number of 32-sample chunks, here 24000 samples. The
    // poisoned chunk below then covers exactly one 32-sample render.
    player.render(int64_t(0.5 * rate) / 32 * 32, 32);
    // The bow is rendered alone and its three outputs are fed straight to the string as speed,
    // force and position. Only force sample 10 is made NaN.
    auto bowed = player.bow.render(32, 32);
    bowed.outputs[1][10] = std::numeric_limits<float>::quiet_NaN();
    player.string.input("speed", bowed.outputs[0]);
    player.string.input("force", bowed.outputs[1]);
    player.string.input("position", bowed.outputs[2]);
    const auto spoiled = player.string.render(32, 32)["out"];
    for (float v : spoiled) ASSERT_EQ(v, 0.0f);
    const auto& core = player.string.as<CelloStringModule>().core();
    // Four lines are cleared, matching the two transverse and two torsional lines counted in the
    // byte-size test.
    for (int line = 0; line < 4; ++line)
        for (float v : core.line(line)) ASSERT_EQ(v, 0.0f);
    EXPECT_FALSE(player.string.busy());
    // The bow still plays: the string starts again from rest and comes back in tune.
    const auto out = player.render(int64_t(0.6 * rate), 128);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(cents(vltest::estimatePitch(window(out, rate, 0.4, 0.2), rate, 40, 2000), 220), 0, 10);
}

TEST(CelloString, StaysBoundedWithEverySettingAtItsExtremes) {
    struct Extreme {
        float string, rosin, brightness, decay, release, shift, pressure, speed, contact, velocity;
    };
    const Extreme extremes[] = {
        {0, 1, 4, 4, 5, 0.4f, 1.6f, 2, 0.5f, 1},    {4, 0, 0.25f, 0.25f, 0.05f, 0, 0.5f, 0.4f, 2, 0.05f},
        {1, 1, 4, 4, 0.05f, 0, 1.6f, 2, 2, 1},      {2, 0, 4, 0.25f, 5, 0.4f, 1.6f, 0.4f, 0.5f, 1},
        {3, 1, 0.25f, 4, 5, 0.4f, 0.5f, 2, 0.5f, 1}, {0, 0, 4, 4, 5, 0, 1.6f, 2, 2, 0},
    };
    // Each row runs at 65.41 and 880 Hz. It plays 0.4 s, slurs up by 1.5×, releases, then renders
    // a 0.2 s tail, all in 100-sample blocks.
    for (const Extreme& e : extremes) {
        for (double hz : {65.41, 880.0}) {
            CelloPlayer player;
            player.string.set("string", e.string);
            player.string.set("rosin", e.rosin);
            player.string.set("brightness", e.brightness);
            player.string.set("decay", e.decay);
            player.string.set("release", e.release);
            player.string.set("shift", e.shift);
            player.bow.set("pressure", e.pressure);
            player.bow.set("speed", e.speed);
            player.bow.set("contact", e.contact);
            player.bow.set("bite", 2);
            player.play(hz, e.velocity);
            auto out = player.render(int64_t(0.4 * 48000), 100);
            player.play(hz * 1.5, e.velocity, 0);
            const auto slur = player.render(int64_t(0.3 * 48000), 100);
            out.insert(out.end(), slur.begin(), slur.end());
            player.release();
            const auto tail = player.render(int64_t(0.2 * 48000), 100);
            out.insert(out.end(), tail.begin(), tail.end());
            for (float v : out) ASSERT_TRUE(std::isfinite(v)) << e.string << ' ' << hz;
            EXPECT_LT(vltest::peak(out), 10000.0f) << e.string << ' ' << hz;
            // No chunk was silenced by the guard while the bow played.
            for (size_t c = size_t(0.1 * 48000) / 32; c < size_t(0.7 * 48000) / 32; ++c)
                ASSERT_GT(vltest::peak(std::span<const float>(out).subspan(c * 32, 32)), 0.0f)
                    << "chunk " << c << ", string " << e.string << ' ' << hz;
        }
    }
}

TEST(CelloString, BlockCutsChangeNothing) {
    // Each render is 9000 samples, a 9000-sample slur, then a 4000-sample tail after release. The
    // outputs are compared exactly, so any block-size dependence fails.
    auto renderIn = [](int32_t block) {
        CelloPlayer player(44100, true);
        player.play(146.83 * 1.3, 0.8f);
        auto out = player.render(9000, block);
        player.play(146.83 * 1.7, 0.8f, 0);
        const auto slur = player.render(9000, block);
        out.insert(out.end(), slur.begin(), slur.end());
        player.release();
        const auto tail = player.render(4000, block);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const auto whole = renderIn(512);
    for (int32_t block : {1, 17, 32, 100}) EXPECT_EQ(renderIn(block), whole) << "blocks of " << block;
}

TEST(CelloString, RingsOnAfterTheBowLiftsAndEndsAfterTheKeyIsUp) {
    // The default player runs at 48 kHz, the rate the other default-player tests measure with.
    CelloPlayer player;
    EXPECT_FALSE(player.string.busy());
    player.play(220, 0.7f);
    player.render(24000);
    EXPECT_TRUE(player.string.busy());
    player.release();
    // After 0.3 s the bow must be idle while the string still reports busy. After 4 s more the
    // string must have stopped too.
    player.render(int64_t(0.3 * 48000));
    EXPECT_TRUE(player.string.busy()) << "rings over the release";
    EXPECT_FALSE(player.bow.busy());
    player.render(int64_t(4 * 48000));
    EXPECT_FALSE(player.string.busy());
}

TEST(CelloString, StatesTheBytesItHoldsAndSwapsItsWholeState) {
    for (auto [rate, n1, n2] : {std::tuple{44100.0, 2048u, 512u}, std::tuple{48000.0, 2048u, 512u},
                                std::tuple{96000.0, 4096u, 1024u}}) {
        // At 44.1 and 48 kHz the lines are 2048 and 512 samples long, and at 96 kHz 4096 and 1024.
        // At 48 kHz the four lines add (4096+1024)·4 = 20480 bytes to the module size.
        EXPECT_EQ(se::graph::CelloStringCore::transverseLength(rate), n1) << rate;
        EXPECT_EQ(se::graph::CelloStringCore::torsionalLength(rate), n2) << rate;
        EXPECT_EQ(se::graph::findModuleInfo("string.cello@1")->bytesFor(rate),
                  sizeof(CelloStringModule) + (2 * n1 + 2 * n2) * sizeof(float));
    }
    // Both players render identically up to the swap, so any state lost in the round trip shows as
    // a mismatch against the untouched reference.
    CelloPlayer ringing, reference;
    ringing.play(196, 0.7f);
    reference.play(196, 0.7f);
    ringing.render(7000);
    reference.render(7000);
    ModuleHarness fresh("string.cello@1");
    fresh.voice = ringing.string.voice;
    fresh.swapStateWith(ringing.string);
    ringing.string.swapStateWith(fresh); // and back: nothing lost either way
    EXPECT_EQ(ringing.render(3000), reference.render(3000));
}

// voice → bow, string, vibrato → VCA → out, the body after the voices, the master last; Mono mode so
// that a new note on the sounding voice is a slur.
graphtest::PatchBuilder celloChain() {
    using graphtest::build;
    // The bow's speed, force and position feed the string. voice.freq drives both the string's
    // freq and the vibrato, whose output goes to the string's pitch input.
    graphtest::PatchBuilder b = build(
        {{"voice", "voice@1"}, {"bow", "bow@1"}, {"str", "string.cello@1"}, {"vib", "vibrato@1"},
         {"vca", "vca@1"}, {"out", "out@1"}, {"voices", "voices@1"}, {"body", "body.cello@1"},
         {"master", "master@1"}},
        {{"1", "voice.gate", "bow.gate"}, {"2", "bow.speed", "str.speed"}, {"3", "bow.force", "str.force"},
         {"4", "bow.position", "str.position"}, {"5", "voice.freq", "str.freq"}, {"6", "voice.freq", "vib.freq"},
         {"7", "vib.out", "str.pitch"}, {"8", "str.out", "vca.in"}, {"9", "vca.out", "out.in"},
         {"10", "voices.left", "body.left"}, {"11", "voices.right", "body.right"},
         {"12", "body.left", "master.left"}, {"13", "body.right", "master.right"}});
    b.setParam(b.findNode("vca"), "level", 0.1f);
    return b;
}

TEST(CelloString, TheCelloChainRendersTheSameInBothRuntimesWithoutAllocating) {
    for (double rate : {44100.0, 96000.0}) {
        const graphtest::BothRuntimes rendered =
            graphtest::renderInBothRuntimes(celloChain(), rate, 36, 7, {37, 512, 1, 200, 93, 512, 512}, size_t(rate));
        // The two runtimes' outputs must match exactly. The peak check keeps two silent renders
        // from passing as equal.
        EXPECT_EQ(rendered.classic, rendered.lanes) << rate;
        EXPECT_GT(vltest::peak(rendered.classic), 0.01f);
    }
}

} // namespace
