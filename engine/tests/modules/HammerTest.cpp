// The piano hammer: its speed from the key velocity, the strike's pulse shaped by the strike point at
// several rates, the knock and thumps that "noise" scales, gates that strike once, the shared thump
// samples running out after eight rates, and both runtimes playing it alike.
#include "modules/piano/HammerModule.h"
#include "modules/piano/HammerThumps.h"

#include "tests/graph/GraphTestSupport.h"
#include "tests/modules/ModuleHarness.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <span>
#include <vector>

namespace {

using se::graph::HammerModule;
using vltest::ModuleHarness;

// A key struck at frame 0 of the next block, as the voice does it.
void pressKey(ModuleHarness& bench, double hz, float velocity) {
    bench.input("freq", float(hz));
    bench.input("gate", 1);
    bench.voice.frequency = float(hz);
    bench.voice.gate = 1;
    bench.voice.velocity = velocity;
    bench.start(1);
}

TEST(Hammer, SpeedFollowsTheKeyVelocityAsMuchAsTheVelocitySettingSays) {
    struct Case {
        float setting, keyVelocity;
        double speed;
    };
    const Case cases[] = {{0, 0, 2.18}, {0, 1, 2.18}, {0, 0.3f, 2.18}, {1, 0, 0.25}, {1, 1, 4.85},
                          {0.5f, 0.6f, std::pow(0.6, 1.7) * 4.6 + 0.25}, {7, 1, 4.85}, {-3, 0, 2.18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << ", " << c.keyVelocity);
        ModuleHarness bench("hammer@1");
        bench.set("velocity", c.setting);
        pressKey(bench, 261.63, c.keyVelocity);
        bench.render(64);
        EXPECT_NEAR(bench.as<HammerModule>().lastSpeed(), c.speed, 0.005);
    }
}

TEST(Hammer, TheStrikesPulseIsLouderAndBrighterForFasterHammersAtEveryRate) {
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        std::vector<float> soft, loud;
        for (auto [velocity, out] : {std::pair{0.2f, &soft}, std::pair{1.0f, &loud}}) {
            ModuleHarness bench("hammer@1", rate);
            pressKey(bench, 261.63, velocity);
            *out = bench.render(int64_t(0.05 * rate))["out"];
            EXPECT_LT(std::fabs(out->back()), 1e-6f); // the pulse has ended
        }
        EXPECT_GT(vltest::peak(loud), 3 * vltest::peak(soft));
        // The felt stiffens as it is compressed: the loud pulse carries relatively more treble.
        const double softShare = vltest::toneAmplitude(soft, 2000, rate) / vltest::toneAmplitude(soft, 200, rate);
        const double loudShare = vltest::toneAmplitude(loud, 2000, rate) / vltest::toneAmplitude(loud, 200, rate);
        EXPECT_GT(loudShare, 1.5 * softShare);
    }
}

// The magnitude of a whole transient's spectrum at one frequency, without a window (the pulse ends
// within the signal).
double spectrumAt(const std::vector<float>& x, double hz, double rate) {
    double re = 0, im = 0;
    const double w = 2 * std::numbers::pi * hz / rate;
    for (size_t n = 0; n < x.size(); ++n) {
        re += x[n] * std::cos(w * double(n));
        im -= x[n] * std::sin(w * double(n));
    }
    return std::hypot(re, im);
}

TEST(Hammer, StrikingHalfWayAlongTheStringCancelsTheEvenHarmonics) {
    const double f = 220;
    for (double rate : {48000.0, 96000.0}) {
        for (float position : {0.5f, 0.9f}) { // 0.9 acts as the limit, 0.5
            SCOPED_TRACE(testing::Message() << rate << " Hz, position " << position);
            ModuleHarness middle("hammer@1", rate), eighth("hammer@1", rate);
            middle.set("position", position);
            pressKey(middle, f, 0.8f);
            pressKey(eighth, f, 0.8f);
            const auto m = middle.render(int64_t(0.05 * rate))["out"];
            const auto e = eighth.render(int64_t(0.05 * rate))["out"];
            for (int harmonic : {2, 4}) {
                SCOPED_TRACE(harmonic);
                EXPECT_LT(spectrumAt(m, harmonic * f, rate), 0.05 * spectrumAt(m, f, rate));
                EXPECT_GT(spectrumAt(e, harmonic * f, rate), 0.3 * spectrumAt(e, f, rate));
            }
        }
    }
}

TEST(Hammer, NoiseScalesTheKnockAndThumpsAndLeavesTheStringPulseAlone) {
    std::vector<float> outs[2], knocks[2];
    for (int loud = 0; loud < 2; ++loud) {
        ModuleHarness bench("hammer@1");
        bench.set("noise", float(loud));
        pressKey(bench, 130.81, 0.7f);
        auto held = bench.render(4800);
        bench.input("gate", 0); // the key's release thump
        auto released = bench.render(48000);
        outs[loud] = held["out"];
        knocks[loud] = held["knock"];
        knocks[loud].insert(knocks[loud].end(), released["knock"].begin(), released["knock"].end());
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(vltest::peak(knocks[0]), 0.0f);
    EXPECT_GT(vltest::peak(knocks[1]), 1e-4f);
    // The release adds its own thump 4 to 8 ms after key-up, on top of the ring.
    ModuleHarness held("hammer@1");
    pressKey(held, 130.81, 0.7f);
    auto heldKnock = held.render(4800 + 960)["knock"];
    float difference = 0;
    for (size_t i = 0; i < heldKnock.size(); ++i) {
        const float d = std::fabs(heldKnock[i] - knocks[1][i]);
        if (i < 4800 + 192) {
            EXPECT_EQ(d, 0.0f) << i;
        }
        difference = std::max(difference, d);
    }
    EXPECT_GT(difference, 1e-4f);
    // The frame's ring dies away within its 1.2 s.
    ModuleHarness bench("hammer@1");
    pressKey(bench, 130.81, 0.7f);
    bench.render(int64_t(1.3 * 48000));
    EXPECT_FALSE(bench.busy());
}

TEST(Hammer, AGateRisingWithAPendingStrikeStrikesOnceAndALaterRiseStrikesAgain) {
    ModuleHarness once("hammer@1");
    pressKey(once, 261.63, 0.8f);
    const auto first = once.render(512, 512)["out"];
    EXPECT_EQ(once.as<HammerModule>().strikes(), 1);

    // Within one block: the start's strike, the gate falls, rises at frame 300 and strikes again;
    // what follows is a fresh strike's pulse, the earlier one's rest dropped.
    ModuleHarness twice("hammer@1");
    pressKey(twice, 261.63, 0.8f);
    std::vector<float> gate(512, 1.0f);
    std::fill(gate.begin() + 100, gate.begin() + 300, 0.0f);
    twice.input("gate", gate);
    const auto both = twice.render(1024, 512)["out"];
    EXPECT_EQ(twice.as<HammerModule>().strikes(), 2);
    EXPECT_TRUE(std::equal(both.begin(), both.begin() + 300, first.begin()));
    EXPECT_TRUE(std::equal(both.begin() + 300, both.begin() + 512, first.begin()));

    // A gate already high at the end of a block does not strike again at the next one.
    once.render(512, 512);
    EXPECT_EQ(once.as<HammerModule>().strikes(), 1);
}

// A key struck and released in the middle of blocks: the pulse, the knock, the ring and both thumps
// start at their frames, so the sound is the same however the render is cut into blocks.
TEST(Hammer, StrikesAndReleasesInsideABlockSoundTheSameWhateverTheBlockCuts) {
    std::vector<float> gate(24000, 0.0f);
    std::fill(gate.begin() + 300, gate.begin() + 9000, 1.0f);
    std::fill(gate.begin() + 9700, gate.begin() + 20000, 1.0f);
    std::vector<float> outs[2], knocks[2];
    const int32_t blocks[2] = {512, 37};
    for (int i = 0; i < 2; ++i) {
        ModuleHarness bench("hammer@1");
        bench.set("noise", 1);
        bench.input("freq", 196.0f);
        bench.voice.frequency = 196.0f;
        bench.voice.velocity = 0.8f;
        bench.input("gate", gate);
        auto rendered = bench.render(int64_t(gate.size()), blocks[i]);
        EXPECT_EQ(bench.as<HammerModule>().strikes(), 2);
        outs[i] = rendered["out"];
        knocks[i] = rendered["knock"];
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(knocks[0], knocks[1]);
    EXPECT_EQ(vltest::peak(std::span(knocks[0]).first(300)), 0.0f) << "nothing before the strike";
    EXPECT_GT(vltest::peak(std::span(knocks[0]).subspan(300, 480)), 1e-4f);
}

// What a hammer states is what making and preparing it allocates, whether it shares the cache's
// samples or makes its own (past eight rates). The cache's entry, made by the first hammer at a rate,
// is the program's and is left out of both.
TEST(Hammer, PastEightRatesHammersMakeTheirOwnThumpSamplesAndStateThem) {
    const double rates[] = {11025, 12000, 16000, 22050, 24000, 30000, 32000, 40000, 50000, 60000};
    const auto& kind = *se::graph::findModuleInfo("hammer@1");
    int privateCount = 0;
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        const uint64_t stated = kind.bytesFor(rate);
        se::dsp::thumpCache(rate);
        vltest::AllocationTrap trap;
        kind.maker()->prepare(rate);
        const uint64_t held = trap.bytes();
        EXPECT_GE(stated, held);
        EXPECT_LE(stated, held + held / 16);
        ModuleHarness bench("hammer@1", rate);
        const bool own = bench.as<HammerModule>().privateThumps();
        EXPECT_EQ(own, se::dsp::thumpCache(rate) == nullptr) << rate;
        privateCount += own;
        pressKey(bench, 261.63, 0.7f);
        EXPECT_GT(vltest::peak(bench.render(int64_t(0.1 * rate))["knock"]), 1e-4f) << rate;
    }
    EXPECT_GE(privateCount, 2);
}

TEST(Hammer, ThumpSamplesAreTheSameForARateAndFadeToSilence) {
    for (double rate : {44100.0, 48000.0}) {
        const auto ring = se::dsp::makeThumpSample(0, rate);
        const auto thump = se::dsp::makeThumpSample(1, rate);
        EXPECT_EQ(ring.size(), size_t(1.2 * rate));
        EXPECT_EQ(thump.size(), size_t(0.3 * rate));
        EXPECT_EQ(vltest::peak(ring), 1.0f);
        EXPECT_EQ(vltest::peak(thump), 1.0f);
        EXPECT_LT(std::fabs(ring.back()), 1e-3f);
        EXPECT_LT(std::fabs(thump.back()), 1e-3f);
        EXPECT_EQ(se::dsp::makeThumpSample(1, rate), thump);
        // The thump is low and short, the ring reaches into the treble.
        EXPECT_GT(vltest::rms(std::span<const float>(thump).first(size_t(0.05 * rate))),
                  10 * vltest::rms(std::span<const float>(thump).last(size_t(0.05 * rate))));
    }
}

TEST(Hammer, StatesAboutEightHundredKilobytesAndSwapsItsWholeState) {
    const uint64_t bytes = se::graph::findModuleInfo("hammer@1")->bytesFor(48000);
    EXPECT_GT(bytes, 750000u);
    EXPECT_LT(bytes, 900000u);
    EXPECT_GT(se::graph::findModuleInfo("hammer@1")->bytesFor(96000), bytes * 3 / 2);

    ModuleHarness ringing("hammer@1"), fresh("hammer@1"), reference("hammer@1");
    pressKey(ringing, 220, 0.9f);
    pressKey(reference, 220, 0.9f);
    ringing.render(300);
    reference.render(300);
    fresh.input("freq", 220);
    fresh.input("gate", 1);
    fresh.swapStateWith(ringing);
    const auto a = fresh.render(6000, 32);
    const auto b = reference.render(6000, 32);
    EXPECT_EQ(a["out"], b["out"]);
    EXPECT_EQ(a["knock"], b["knock"]);
}

graphtest::PatchBuilder hammerPatch() {
    using graphtest::build;
    graphtest::PatchBuilder b =
        build({{"voice", "voice@1"}, {"ham", "hammer@1"}, {"vca", "vca@1"}, {"out", "out@1"}},
              {{"1", "voice.freq", "ham.freq"}, {"2", "voice.gate", "ham.gate"}, {"3", "ham.out", "vca.in"},
               {"4", "vca.out", "out.in"}});
    return b;
}

TEST(Hammer, RendersTheSameInBothRuntimesWithoutAllocating) {
    for (double rate : {44100.0, 96000.0}) {
        const graphtest::BothRuntimes rendered =
            graphtest::renderInBothRuntimes(hammerPatch(), rate, 30, 14, {37, 512, 1, 200, 93}, size_t(rate / 4));
        EXPECT_EQ(rendered.classic, rendered.lanes) << rate;
        EXPECT_GT(vltest::peak(rendered.classic), 1e-3f);
    }
}

} // namespace
