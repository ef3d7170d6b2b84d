// The string resonator driven by the exciter: its pitch (the lowest partial when stiff) and decay
// measured on rendered notes at several rates, the designed loop's edge cases, what may not disturb
// it (non-numbers, a hard drive, block cuts), and both runtimes playing the whole chain alike.
#include "modules/strings/StringResonatorModule.h"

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

using se::graph::StringResonatorModule;
using vltest::cents;
using vltest::decayTime;
using vltest::ModuleHarness;
using vltest::window;

// One noise burst of the exciter, followed by silence.
std::vector<float> burst(double rate, float velocity = 0.8f, float brightness = 0.5f) {
    // The exciter runs at the caller's rate, so its burst lines up sample for sample with the
    // resonator it is fed to. The gate is given both as an input and on the voice before start(1)
    // opens a fresh note.
    ModuleHarness exciter("exciter@1", rate);
    exciter.set("brightness", brightness);
    exciter.input("gate", 1);
    exciter.voice.gate = 1;
    exciter.voice.velocity = velocity;
    exciter.start(1);
    // 0.02 s, truncated to whole frames: 882 frames at 44100 and 960 at 48000.
    auto out = exciter.render(int64_t(0.02 * rate))["out"];
    // This trailing zero is the value the input keeps once the burst runs out, so the resonator
    // hears silence afterwards instead of the burst's last sample repeated.
    out.push_back(0.0f); // held from here on
    return out;
}

// A held note on a resonator started from silence, struck by one burst.
void strike(ModuleHarness& bench, double hz, float velocity = 0.8f, float brightness = 0.5f) {
    bench.input("freq", float(hz));
    bench.input("in", burst(bench.sampleRate(), velocity, brightness));
    // The voice's gate and velocity match those given to the burst, so the exciter and the
    // resonator see the same note.
    bench.voice.gate = 1;
    bench.voice.velocity = velocity;
    bench.start(1);
}

// The lowest partial that reaches a twentieth of the strongest (above the window's side lobes).
double lowestPeak(std::span<const float> signal, double rate) {
    // peaks.front() is used below as the strongest peak, so the list has to come ordered by
    // amplitude.
    const auto peaks = vltest::spectralPeaks(signal, rate, 400, 15);
    // With no peaks at all, the result is 0 Hz.
    if (peaks.empty()) return 0;
    // The 1e9 start is replaced by any peak that qualifies. The front peak always qualifies when
    // its amplitude is positive, since it exceeds a twentieth of itself.
    double lowest = 1e9;
    for (const auto& p : peaks)
        if (p.amplitude > 0.05 * peaks.front().amplitude) lowest = std::min(lowest, p.frequency);
    return lowest;
}

// Sweeps three rates, six notes, two stiffnesses and two dampings, 72 renders in all. A plain
// string's pitch comes from estimatePitch between 30 and 3000 Hz. A stiff string's partials are
// not harmonic, so its pitch is taken as the lowest strong spectral peak instead.
TEST(StringResonator, SoundsWithinTwoCentsOfTheNoteAndAStiffStringsLowestPartialToo) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double hz : {55.0, 110.0, 220.0, 440.0, 880.0, 1760.0}) {
            for (float stiffness : {0.0f, 1.0f}) {
                for (float damping : {0.0f, 0.7f}) {
                    ModuleHarness bench("resonator.string@1", rate);
                    bench.set("decay", 20);
                    bench.set("damping", damping);
                    bench.set("stiffness", stiffness);
                    strike(bench, hz, 0.8f, 0.2f); // a soft burst: the fundamental leads
                    const auto out = bench.render(int64_t(1.0 * rate))["out"];
                    // Skips the strike's first 0.2 s and measures the next 0.8 s, which is frames
                    // 8820 to 44100 at 44100 Hz.
                    const auto tail = window(out, rate, 0.2, 0.8);
                    const double measured =
                        stiffness == 0 ? vltest::estimatePitch(tail, rate, 30, 3000) : lowestPeak(tail, rate);
                    EXPECT_NEAR(cents(measured, hz), 0, 2)
                        << hz << " Hz at " << rate << ", stiffness " << stiffness << ", damping " << damping;
                }
            }
        }
    }
}

// At 440 Hz the fifth partial is nominally 2200 Hz and is searched for between 2156 and 2420 Hz.
// 30 cents sharp is about 2238 Hz.
TEST(StringResonator, AStiffStringsUpperPartialsRunSharpWhileAPlainStringStaysHarmonic) {
    const double rate = 48000, hz = 440;
    auto fifthPartial = [&](float stiffness) {
        ModuleHarness bench("resonator.string@1", rate);
        bench.set("decay", 20);
        bench.set("damping", 0);
        bench.set("stiffness", stiffness);
        strike(bench, hz);
        const auto out = bench.render(int64_t(1.0 * rate))["out"];
        // The strongest peak between 4.9 and 5.5 times the fundamental.
        double fifth = 0, strongest = 0;
        for (const auto& p : vltest::spectralPeaks(window(out, rate, 0.2, 0.8), rate, 100, 15))
            if (p.frequency > 4.9 * hz && p.frequency < 5.5 * hz && p.amplitude > strongest) {
                strongest = p.amplitude;
                fifth = p.frequency;
            }
        return cents(fifth, 5 * hz);
    };
    EXPECT_NEAR(fifthPartial(0), 0, 2);
    EXPECT_GT(fifthPartial(1), 30);
    // Stiffness 1 must stretch the partial at least 10 cents more than stiffness 0.5, so the
    // stretch has to grow with stiffness.
    EXPECT_GT(fifthPartial(1), fifthPartial(0.5f) + 10);
}

// Each case must render bit for bit like a reference struck at sameAs. 10 Hz and -300 Hz are
// raised to 20 Hz, and 30000 Hz and infinity are cut to 0.45 × 48000 = 21600 Hz. Pitch adds
// octaves: 110 × 2² = 440 and 880 × 2⁻¹ = 440.
TEST(StringResonator, FrequenciesAreHeldToTheirRangeAndPitchAddsOctaves) {
    const double rate = 48000;
    struct Case {
        double freq, pitch, sameAs;
    };
    for (const Case& c : {Case{10, 0, 20}, Case{-300, 0, 20}, Case{30000, 0, 0.45 * rate},
                          Case{std::numeric_limits<float>::infinity(), 0, 0.45 * rate}, Case{110, 2, 440},
                          Case{880, -1, 440}}) {
        ModuleHarness bench("resonator.string@1", rate), reference("resonator.string@1", rate);
        strike(bench, c.freq);
        bench.input("pitch", float(c.pitch));
        strike(reference, c.sameAs);
        // 4800 frames is 0.1 s at 48000 Hz.
        const auto out = bench.render(4800)["out"];
        EXPECT_EQ(out, reference.render(4800)["out"]) << c.freq << " Hz, pitch " << c.pitch;
        // Guards against both sides rendering silence, which would also compare equal.
        EXPECT_GT(vltest::peak(out), 0.01f);
    }
    ModuleHarness low("resonator.string@1", rate);
    low.set("decay", 20);
    // 5 Hz is held at 20 Hz, so its pitch is read between 15 and 100 Hz over 0.7 s, starting at
    // 0.3 s.
    strike(low, 5);
    const auto out = low.render(int64_t(1.5 * rate))["out"];
    EXPECT_NEAR(cents(vltest::estimatePitch(window(out, rate, 0.3, 1.0), rate, 15, 100), 20), 0, 2);
}

// decayTime turns two level readings into a 60 dB time. In the first case the fundamental must be
// 36 dB lower at 0.8 s than at 0.2 s: 60 dB/s over 0.6 s, a 1 s decay. In both released cases the
// expected time is the shorter of decay and release.
TEST(StringResonator, TheFundamentalFallsSixtyDecibelsInTheDecayWhateverTheDampingAndTheTrebleFaster) {
    struct Case {
        double hz;
        float decay, release, damping;
        bool released; // key up at 0.1 s
        double expected, t1, t2;
    };
    const Case cases[] = {
        {110, 1.0f, 0.5f, 0.0f, false, 1.0, 0.2, 0.8},
        {440, 2.5f, 0.5f, 0.0f, false, 2.5, 0.2, 1.2},
        {220, 1.5f, 0.5f, 0.6f, false, 1.5, 0.2, 1.0},
        {660, 2.0f, 0.5f, 1.0f, false, 2.0, 0.2, 1.0},
        {220, 3.0f, 0.3f, 0.0f, true, 0.3, 0.15, 0.35},
        {220, 0.2f, 2.0f, 0.5f, true, 0.2, 0.12, 0.3},
    };
    for (double rate : {44100.0, 96000.0}) {
        for (const Case& c : cases) {
            ModuleHarness bench("resonator.string@1", rate);
            bench.set("damping", c.damping);
            bench.set("decay", c.decay);
            bench.set("release", c.release);
            strike(bench, c.hz, 0.8f, 1.0f);
            // The first 0.1 s is rendered with the gate up. Dropping the gate between the two
            // renders makes key-up land exactly at 0.1 s.
            auto out = bench.render(int64_t(0.1 * rate))["out"];
            if (c.released) bench.voice.gate = 0;
            // The output then runs 0.1 + t2 + 0.2 s, so the 0.1 s window at t2 always lies inside
            // it.
            const auto rest = bench.render(int64_t((c.t2 + 0.2) * rate))["out"];
            out.insert(out.end(), rest.begin(), rest.end());
            const double fundamental = decayTime(out, rate, c.hz, c.t1, c.t2);
            EXPECT_NEAR(fundamental, c.expected, 0.1 * c.expected)
                << c.hz << " Hz at " << rate << ", damping " << c.damping << (c.released ? " released" : " held");
            if (c.damping >= 0.5f && !c.released) {
                // The partial nearest an eighth of the rate against the fundamental: 12 dB lower still
                // after 0.15 s.
                const double treble = std::round(rate / 8 / c.hz) * c.hz;
                auto balance = [&](double from) {
                    return vltest::toneAmplitude(window(out, rate, from, 0.05), treble, rate) /
                           vltest::toneAmplitude(window(out, rate, from, 0.05), c.hz, rate);
                };
                // Comparing the treble-to-fundamental ratio cancels the fundamental's own decay. A
                // factor of 0.25 in amplitude is about 12 dB.
                EXPECT_LT(balance(0.2), 0.25 * balance(0.05))
                    << "the partial at " << treble << " Hz, damping " << c.damping << " at " << rate;
            }
        }
    }
}

// design() is called straight after prepare(), without rendering. Every case must keep the loss
// pole in 0..0.95, the interpolation delay in 2.05..length−4, the pick delay in 1..length−1 and
// the loop gain strictly between 0 and 1. At 48000 Hz, 4000 Hz has a 12-sample period and 21600 Hz
// about 2.2 samples.
TEST(StringResonator, DesignsItsLoopWithinItsBounds) {
    struct Case {
        double rate, hz, damping, stiffness, pick;
        bool dispersion;
    };
    // Damping 0 leaves the loss filter without a pole; stiffness 0, or a period too short for the
    // allpasses, leaves the loop without them.
    for (const Case& c : {Case{48000, 220, 0, 1, 0.15, true}, Case{48000, 220, 0.5, 0, 0.15, false},
                          Case{44100, 55, 1, 0.3, 0.5, true}, Case{96000, 1760, 0.3, 1, 0.02, true},
                          Case{48000, 4000, 0.3, 1, 0.15, false}, Case{48000, 21600, 1, 1, 0.5, false},
                          Case{44100, 20, 1, 1, 0.5, true}}) {
        StringResonatorModule resonator;
        resonator.prepare(c.rate);
        const auto d = resonator.design(c.hz, 2, c.damping, c.stiffness, c.pick);
        const double length = StringResonatorModule::lineLength(c.rate);
        EXPECT_EQ(d.dispersion, c.dispersion) << c.hz << " Hz, stiffness " << c.stiffness;
        EXPECT_EQ(d.allpassCoefficient == 0, !c.dispersion);
        if (c.damping == 0) {
            EXPECT_EQ(d.lossPole, 0.0f);
        }
        EXPECT_GE(d.lossPole, 0.0f);
        EXPECT_LE(d.lossPole, 0.95f);
        EXPECT_GE(d.interpolationDelay, 2.05);
        EXPECT_LE(d.interpolationDelay, length - 4);
        EXPECT_GE(d.pickDelay, 1);
        EXPECT_LT(d.pickDelay, int64_t(length));
        EXPECT_GT(d.loopGain, 0.0f);
        EXPECT_LT(d.loopGain, 1.0f);
        // The period is exactly rate/hz, not clamped: 2205 samples for 20 Hz at 44100 Hz, within
        // the 4096-sample line.
        EXPECT_NEAR(d.period, c.rate / c.hz, 1e-9);
    }
}

TEST(StringResonator, ANonNumberSilencesItsChunkClearsTheStringAndTheNextNotePlays) {
    const double rate = 48000;
    ModuleHarness bench("resonator.string@1", rate);
    strike(bench, 220);
    bench.render(1000); // frames 0 .. 999: the chunk 992 .. 1023 takes the non-number at 1010
    auto in = std::vector<float>(10, 0.0f);
    in.push_back(std::numeric_limits<float>::quiet_NaN());
    in.push_back(0.0f);
    bench.input("in", in);
    // The 24 frames cover frames 1000 to 1023, exactly the rest of the chunk holding the
    // non-number, so every sample checked below belongs to that chunk.
    const auto out = bench.render(24, 24)["out"];
    for (float v : out) ASSERT_EQ(v, 0.0f) << "the chunk that held the non-number is silent";
    const auto& resonator = bench.as<StringResonatorModule>();
    // A cleared string has both lines zeroed and its write index back at 0, so nothing of the
    // earlier note can leak into the next one.
    for (float v : resonator.loopLine()) ASSERT_EQ(v, 0.0f);
    for (float v : resonator.inputLine()) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(resonator.writeIndex(), 0u);
    EXPECT_FALSE(bench.busy());

    // A new note at 330 Hz with a fresh burst must sound finite and in tune. Its pitch is read
    // over 0.05 s starting at 0.2 s.
    bench.input("freq", 330);
    bench.input("in", burst(rate));
    bench.start(1);
    const auto next = bench.render(int64_t(0.5 * rate))["out"];
    for (float v : next) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(vltest::peak(next), 0.01f);
    EXPECT_NEAR(cents(vltest::estimatePitch(window(next, rate, 0.2, 0.25), rate, 30, 3000), 330), 0, 2);
}

TEST(StringResonator, AHardDriveStaysBoundedByTheSoftLimit) {
    const double rate = 48000;
    for (float drive : {50.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
        ModuleHarness bench("resonator.string@1", rate);
        bench.set("decay", 30);
        bench.set("damping", 0);
        // Half a second of input, 24000 frames.
        std::vector<float> in(size_t(rate / 2));
        uint32_t x = 1;
        for (float& v : in) {
            x = x * 1664525u + 1013904223u;
            // x >> 8 keeps 24 bits, and scaling by 2⁻²³ gives 0..2, so each sample is drive times
            // a value in −1..1. With infinite drive every nonzero sample is infinite.
            v = drive * (float(x >> 8) * 0x1p-23f - 1);
        }
        bench.input("freq", 110);
        bench.input("in", in);
        bench.voice.gate = 1;
        bench.start(1);
        const auto out = bench.render(int64_t(rate / 2))["out"];
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << drive;
        // The output must stay finite and under 12, and every loop-line value within ±5, however
        // large the drive.
        EXPECT_LT(vltest::peak(out), 12.0f) << drive;
        for (float v : bench.as<StringResonatorModule>().loopLine()) ASSERT_LE(std::fabs(v), 5.0f) << drive;
    }
}

TEST(StringResonator, StaysBusyWhileItRingsARetriggerKeepsItRingingAndKeyUpEndsIt) {
    // The test's messages count 24000 frames as 0.5 s and 0.8 × 48000 frames as 0.8 s.
    ModuleHarness bench("resonator.string@1");
    EXPECT_FALSE(bench.busy()) << "a resonator never struck";
    strike(bench, 220);
    bench.render(24000);
    EXPECT_TRUE(bench.busy()) << "0.5 s into a 4 s decay";
    const auto& resonator = bench.as<StringResonatorModule>();
    // Taken before start(0), so the comparison shows the retrigger left the loop untouched.
    const auto line = resonator.loopLine(); // a copy
    bench.start(0);
    EXPECT_EQ(resonator.loopLine(), line) << "a retriggered sounding voice rings on";
    EXPECT_TRUE(bench.busy());
    bench.voice.gate = 0; // release 0.5 s: -80 dB within about 0.67 s
    // 0.8 s passes the point where the level falls below −80 dB. The 0.0001 threshold below is
    // exactly −80 dB.
    bench.render(int64_t(0.8 * 48000));
    EXPECT_FALSE(bench.busy());
    EXPECT_LT(resonator.level(), 0.0001f);
}

TEST(StringResonator, BlockCutsChangeNothingAndAnEmptyBlockLeavesItUntouched) {
    // Each render plays 3000 frames at 330 Hz, then retriggers at 495 Hz for 3000 more. The output
    // must match the 512-frame render bit for bit for every block size.
    auto renderIn = [](int32_t block) {
        ModuleHarness bench("resonator.string@1", 44100);
        bench.set("stiffness", 0.6f);
        strike(bench, 330);
        auto out = bench.render(3000, block)["out"];
        bench.input("freq", 495);
        bench.start(0); // the new pitch arrives at the next grid point
        const auto more = bench.render(3000, block)["out"];
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    const auto whole = renderIn(512);
    for (int32_t block : {1, 17, 32, 64, 100}) EXPECT_EQ(renderIn(block), whole) << "blocks of " << block;

    ModuleHarness bench("resonator.string@1");
    strike(bench, 220);
    bench.render(1000);
    const auto& resonator = bench.as<StringResonatorModule>();
    const auto line = resonator.loopLine(); // a copy
    const uint64_t write = resonator.writeIndex();
    const float level = resonator.level();
    // Calls process directly with null inputs and a fixed settings array. A frame count of zero or
    // less must leave the loop line, the write index and the level as they were.
    const float* inputs[3] = {nullptr, nullptr, nullptr};
    float out[1] = {0};
    float* outputs[1] = {out};
    const float settings[5] = {4, 0.5f, 0, 0.15f, 0.5f};
    for (int32_t frames : {0, -5}) {
        bench.module().process({inputs, outputs, settings, frames, &bench.voice, 1000, true});
        EXPECT_EQ(resonator.loopLine(), line);
        EXPECT_EQ(resonator.writeIndex(), write);
        EXPECT_EQ(resonator.level(), level);
    }
}

// The line length is 4096 up to 81600 Hz and 8192 at 81700 and 96000 Hz. The bytes reported are
// the module plus two float lines of that length: at 48000 Hz, the module plus 32768 bytes.
TEST(StringResonator, StatesTheBytesItHoldsAndSwapsItsWholeState) {
    for (auto [rate, length] : {std::pair{44100.0, 4096u}, std::pair{48000.0, 4096u}, std::pair{96000.0, 8192u},
                                std::pair{81600.0, 4096u}, std::pair{81700.0, 8192u}}) {
        EXPECT_EQ(StringResonatorModule::lineLength(rate), length) << rate;
        EXPECT_EQ(se::graph::findModuleInfo("resonator.string@1")->bytesFor(rate),
                  sizeof(StringResonatorModule) + 2 * sizeof(float) * length);
    }
    // Ringing and reference play the same 700 frames. Fresh then takes ringing's state and voice,
    // and from there all of them get a silent input, so fresh must continue exactly as reference
    // does.
    ModuleHarness ringing("resonator.string@1"), fresh("resonator.string@1"), reference("resonator.string@1");
    strike(ringing, 261.6);
    strike(reference, 261.6);
    ringing.render(700);
    reference.render(700);
    fresh.input("freq", 261.6f);
    fresh.input("in", 0);
    reference.input("in", 0);
    fresh.voice = ringing.voice;
    fresh.swapStateWith(ringing);
    EXPECT_EQ(fresh.render(2000, 32)["out"], reference.render(2000, 32)["out"]);
}

// A six-node patch. The voice's gate strikes the exciter and its frequency tunes the resonator,
// which feeds the body, then the amplifier at 0.3, then the output.
graphtest::PatchBuilder pluckedChain() {
    using graphtest::build;
    graphtest::PatchBuilder b = build({{"voice", "voice@1"}, {"exc", "exciter@1"}, {"res", "resonator.string@1"},
                                       {"body", "body@1"}, {"vca", "vca@1"}, {"out", "out@1"}},
                                      {{"1", "voice.gate", "exc.gate"}, {"2", "exc.out", "res.in"},
                                       {"3", "voice.freq", "res.freq"}, {"4", "res.out", "body.in"},
                                       {"5", "body.out", "vca.in"}, {"6", "vca.out", "out.in"}});
    b.setParam(b.findNode("vca"), "level", 0.3f);
    b.setParam(b.findNode("res"), "stiffness", 0.4f);
    b.setParam(b.findNode("body"), "model", 3);
    return b;
}

// At each rate both runtimes must render the chain to identical samples, and the result must not
// be silent.
TEST(StringResonator, TheExciterResonatorBodyChainRendersTheSameInBothRuntimesWithoutAllocating) {
    for (double rate : {44100.0, 96000.0}) {
        const graphtest::BothRuntimes rendered =
            graphtest::renderInBothRuntimes(pluckedChain(), rate, 40, 7, {37, 512, 1, 200, 93, 512, 512}, size_t(rate));
        EXPECT_EQ(rendered.classic, rendered.lanes) << rate;
        EXPECT_GT(vltest::peak(rendered.classic), 0.05f);
    }
}

} // namespace
