// The grain cloud, the per-voice granular module and the granular effect, measured on rendered
// blocks and on the cloud's own readings (ring, grains, freeze).
#include "modules/effects/GranularFx.h"
#include "modules/granular/GranularModule.h"

#include "tests/graph/GraphTestSupport.h"
#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace {

using se::dsp::GrainCloud;
using se::graph::GranularFx;
using se::graph::GranularModule;
using vltest::ModuleHarness;
using vltest::noise;
using vltest::sine;

// Returns the frames from fromSeconds up to toSeconds, both truncated to whole frames, with the
// end cut back to the vector's size. For example, 0.5 to 2 s at 44100 gives frames 22050 up to
// 88200.
std::span<const float> part(const std::vector<float>& v, double fromSeconds, double toSeconds, double rate) {
    const auto from = size_t(fromSeconds * rate), to = std::min(v.size(), size_t(toSeconds * rate));
    return std::span<const float>(v).subspan(from, to - from);
}

// A granular voice holding note 60 with its gate open.
struct GranularVoice {
    ModuleHarness bench;
    // The voice block is filled in field order, so note is its fifth field. The default 261.63 Hz
    // goes with note 60. start(1) begins the voice before anything is rendered.
    explicit GranularVoice(double rate, float note = 60) : bench("granular@1", rate) {
        bench.voice = {261.63f, 1, 0.8f, 0.8f, note, 0, 0};
        bench.start(1);
    }
    // Reads the module's own GrainCloud so tests can inspect the ring, the grains and the freeze
    // state. The reference lives only as long as bench does.
    const GrainCloud& cloud() { return bench.as<GranularModule>().cloud(); }
};

TEST(Granular, MixZeroIsTheDryInputAndMixOneTheNormalisedWetSumOnly) {
    for (double rate : {44100.0, 96000.0}) {
        // The module: mix 0 passes its input through untouched while the grains play.
        GranularVoice voice(rate);
        // With mix 0 the output must equal the input exactly, bit for bit, not just come close.
        voice.bench.set("mix", 0);
        const auto in = noise(size_t(rate), 7);
        voice.bench.input("in", in);
        const auto out = voice.bench.render(int64_t(rate), 100)["out"];
        EXPECT_EQ(out, in) << rate;
        // The grains still run while inaudible, so a passed-through input is not a sign of an idle
        // cloud.
        EXPECT_GT(voice.cloud().activeGrains(), 0) << rate;

        // The cloud with a dry signal of its own: at mix 1 nothing of the dry one remains, at mix 0
        // nothing but it. Identical grains (no spray, no pitch) reading a steady 1 sum to about the
        // overlap, which the normalisation takes back to about 1.
        const std::vector<float> ones(512, 1.0f), loud(512, 5.0f), silent(512, 0.0f);
        // With no spray the grains are all alike, and density 200 with grain 100 makes them
        // overlap heavily.
        GrainCloud::Parameters p;
        p.spray = 0;
        p.density = 200;
        p.grain = 100;
        std::vector<float> wet(512), wetWithLoudDry(512), dry(512);
        // Two clouds get the same source and settings and differ only in the dry argument, silent
        // for one and loud for the other. Equal outputs at mix 1 therefore show the dry signal
        // adds nothing.
        GrainCloud a, b;
        a.prepare(rate);
        b.prepare(rate);
        std::vector<float> level;
        // Two seconds of 512-frame blocks. At 44100 that is blocks 0 to 172, because 172 × 512 =
        // 88064 is still below 88200.
        for (int block = 0; block * 512 < int(rate * 2); ++block) {
            p.mix = 1;
            a.render(ones.data(), wet.data(), nullptr, 512, p, true, silent.data());
            b.render(ones.data(), wetWithLoudDry.data(), nullptr, 512, p, true, loud.data());
            ASSERT_EQ(wet, wetWithLoudDry) << rate << " block " << block;
            // Only the second second is measured, once the overlap has built up.
            if (block * 512 > int(rate)) level.insert(level.end(), wet.begin(), wet.end());
        }
        EXPECT_NEAR(vltest::rms(level), 1.0, 0.15) << rate;
        p.mix = 0;
        // This first mix-0 block starts the glide. The following rate/512 blocks last about a
        // second, many time constants long, so the dry signal is exact by then.
        a.render(ones.data(), dry.data(), nullptr, 512, p, true, loud.data());
        // the mix glides with a time constant of 20 ms; once there, only the dry signal is left
        for (int block = 0; block < int(rate / 512); ++block)
            a.render(ones.data(), dry.data(), nullptr, 512, p, true, loud.data());
        EXPECT_EQ(dry, loud) << rate;
    }
}

TEST(Granular, AnOctaveUpDoublesThePitchAndNoGrainPassesTheWriteHead) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        GranularVoice voice(rate);
        // Twelve semitones up, which the grains must play at a rate of exactly 2.0.
        voice.bench.set("pitch", 12);
        voice.bench.set("spray", 0);
        voice.bench.set("density", 60);
        voice.bench.input("in", sine(440, 0.5, rate, size_t(rate * 2)));
        std::vector<float> out;
        int checked = 0;
        for (int block = 0; block * 256 < int(rate * 2); ++block) {
            const auto piece = voice.bench.render(256, 256)["out"];
            out.insert(out.end(), piece.begin(), piece.end());
            const GrainCloud& cloud = voice.cloud();
            // The ring's length, used to wrap distances between the write head and the read
            // points.
            const int32_t length = int32_t(cloud.history().size());
            for (int32_t slot = 0; slot < GrainCloud::maxGrains; ++slot) {
                const GrainCloud::Grain& g = cloud.grain(slot);
                if (!g.active) continue;
                ASSERT_EQ(g.rate, 2.0);
                // Samples between the newest one the next frame writes and the grain's next read
                // point; each frame the grain gains one on the writer, and its interpolation reads
                // two samples ahead.
                const int32_t behind = ((cloud.writeIndex() - int32_t(g.position)) % length + length) % length;
                // The number of frames until the grain's phase reaches 1 and it ends.
                const double framesLeft = std::ceil((1 - g.phase) / g.increment);
                // At rate 2 the grain gains one sample on the writer each frame. After its last
                // framesLeft - 1 frames it must therefore still be at least the two samples its
                // interpolation reads ahead.
                ASSERT_GE(double(behind) - (framesLeft - 1), 2.0) << rate << " block " << block << " slot " << slot;
                ++checked;
            }
        }
        // Makes sure the check above really saw active grains rather than passing while empty.
        EXPECT_GT(checked, 100) << rate;
        // The first half second is skipped while the cloud fills.
        const auto settled = part(out, 0.5, 2, rate);
        EXPECT_NEAR(vltest::estimatePitch(settled, rate), 880, 4) << rate;
        // The octave must dominate, at more than twenty times any 440 Hz left over.
        EXPECT_GT(vltest::toneAmplitude(settled, 880, rate), 20 * vltest::toneAmplitude(settled, 440, rate)) << rate;
    }
}

TEST(Granular, FourSecondsOfHistoryAndTwoSecondsOfReach) {
    for (double rate : {22050.0, 44100.0, 48000.0}) {
        GranularVoice voice(rate);
        // At 44100 this is 176400 + 528 = 176928 samples.
        EXPECT_EQ(GrainCloud::bufferLength(rate), int32_t(std::ceil(4 * rate)) + 528);
        // Silence for three seconds, then a steady signal. Grains as far back as position and spray
        // let them reach meet the step exactly two seconds after it.
        voice.bench.set("position", 1);
        voice.bench.set("spray", 1);
        voice.bench.set("grain", 40);
        voice.bench.set("density", 100);
        // Three seconds of silence, then three seconds at 0.5.
        std::vector<float> in(size_t(rate * 6), 0.0f);
        std::fill(in.begin() + ptrdiff_t(rate * 3), in.end(), 0.5f);
        voice.bench.input("in", in);
        const auto out = voice.bench.render(int64_t(rate * 6), 512)["out"];
        // After six seconds of writing, more than the four-second history has been filled.
        EXPECT_EQ(voice.cloud().validLength(), int32_t(std::ceil(4 * rate)) + 8) << rate;
        // The first audible frame must fall in [5, 5.01) s, two seconds after the step at 3 s. At
        // 48000 that is frames 240000 to 240480.
        const size_t first = vltest::firstAbove(out, 1e-3f);
        EXPECT_GE(double(first), 5 * rate) << rate;
        EXPECT_LT(double(first), 5.01 * rate) << rate;
    }
}

TEST(Granular, SixtyFourGrainsAtMostAndNoneCutShort) {
    GranularVoice voice(48000);
    voice.bench.set("density", 200);
    voice.bench.set("grain", 500);
    voice.bench.input("in", noise(48000 * 3, 3));
    // A snapshot of every slot as it was at the end of the previous block.
    std::vector<GrainCloud::Grain> before(GrainCloud::maxGrains);
    int full = 0;
    for (int block = 0; block < 48000 * 3 / 128; ++block) {
        voice.bench.render(128, 128);
        const GrainCloud& cloud = voice.cloud();
        if (cloud.activeGrains() == GrainCloud::maxGrains) ++full;
        for (int32_t slot = 0; slot < GrainCloud::maxGrains; ++slot) {
            const GrainCloud::Grain& was = before[size_t(slot)];
            const GrainCloud::Grain& now = cloud.grain(slot);
            // A grain with more than a block to play is still playing at the end of it, further on.
            if (was.active && (1 - was.phase) / was.increment > 129) {
                ASSERT_TRUE(now.active) << "block " << block << " slot " << slot;
                // The phase moves by exactly 128 increments, so the grain was neither restarted
                // nor cut.
                ASSERT_NEAR(now.phase, was.phase + 128 * was.increment, 1e-9) << "block " << block << " slot " << slot;
            }
            before[size_t(slot)] = now;
        }
    }
    // The cloud must be full in over 500 of the 1125 blocks, since 48000 × 3 / 128 = 1125.
    EXPECT_GT(full, 500) << "the cloud is full most of the time";
}

TEST(Granular, FreezeHoldsTheRingWhileTheNoteIsHeldAndReleaseResumesWithFadedSeams) {
    for (double rate : {44100.0, 48000.0}) {
        GranularVoice voice(rate);
        voice.bench.input("in", noise(size_t(rate), 11));
        voice.bench.render(int64_t(rate), 128);
        ASSERT_GT(voice.cloud().activeGrains(), 0);

        // Grains started before the freeze finish first; the freeze then holds the ring.
        voice.bench.set("freeze", 1);
        voice.bench.input("in", noise(size_t(rate * 2), 12));
        voice.bench.render(128, 128);
        // One block after freeze is set, grains from before are still playing, so the ring is not
        // held yet.
        EXPECT_FALSE(voice.cloud().frozen()) << rate;
        voice.bench.render(int64_t(rate * 0.2), 128);
        ASSERT_TRUE(voice.cloud().frozen()) << rate;
        // A copy of the history, so that later writes cannot change the reference it is checked
        // against.
        const auto held = voice.cloud().history(); // a copy
        const int32_t head = voice.cloud().writeIndex();
        voice.bench.render(int64_t(rate), 128);
        EXPECT_TRUE(voice.cloud().frozen());
        // A second of fresh noise has arrived, yet the held ring is unchanged.
        EXPECT_EQ(voice.cloud().history(), held) << rate;
        EXPECT_GT(voice.cloud().activeGrains(), 0) << "grains play the frozen audio";

        // Releasing the note ends the freeze: the last 256 samples fade out before the seam, and the
        // recording fades in after it.
        voice.bench.voice.gate = 0;
        // A steady 1 input makes the fade-in after the seam equal to the gain curve itself.
        voice.bench.input("in", 1.0f);
        voice.bench.render(400, 400);
        EXPECT_FALSE(voice.cloud().frozen());
        const auto& ring = voice.cloud().history();
        const int32_t length = int32_t(ring.size());
        // A raised cosine over 256 samples: gain(0) is 0 and gain(128) is 0.5, rising to 1.
        const auto gain = [](int32_t k) { return float(0.5 - 0.5 * std::cos(double(k) * std::numbers::pi / 256)); };
        for (int32_t k = 0; k < 300; ++k) {
            // Walks back from head - 1, the newest held sample. At k = 0 that sample is silenced,
            // and from k = 256 on it is untouched.
            const auto at = size_t((head - 1 - k + length) % length);
            ASSERT_EQ(ring[at], k < 256 ? held[at] * gain(k) : held[at]) << rate << " sample " << k << " before";
        }
        for (int32_t c = 0; c < 400; ++c)
            ASSERT_EQ(ring[size_t((head + c) % length)], c < 256 ? gain(c) : 1.0f) << rate << " sample " << c << " after";
    }
}

TEST(Granular, TheSameNoteRepeatsItsGrainPatternAndAnotherNoteDoesNot) {
    const auto in = noise(24000, 5);
    const auto play = [&](ModuleHarness& bench, float note) {
        bench.voice.note = note;
        // Starting again from silence clears the grains and history, so each play begins from the
        // same state.
        bench.start(1); // from silence: no grains, no history
        bench.input("in", in);
        // A 97-frame block keeps block edges away from any round grain timing.
        return bench.render(24000, 97)["out"];
    };
    ModuleHarness bench("granular@1");
    bench.voice.gate = 1;
    bench.set("spray", 0.8f);
    bench.set("pitchSpray", 5);
    const auto first = play(bench, 60);
    // part is given 48000 frames a second here.
    EXPECT_GT(vltest::rms(part(first, 0.2, 0.5, 48000)), 0.02);
    // The ring's write index has moved on, so read positions differ in their last bits.
    const auto largestDifference = [&](const std::vector<float>& other) {
        float most = 0;
        for (size_t i = 0; i < first.size(); ++i) most = std::max(most, std::fabs(other[i] - first[i]));
        return most;
    };
    // The same note must give the same output, within the rounding error left by the moved write
    // index.
    EXPECT_LT(largestDifference(play(bench, 60)), 1e-5f);
    // A different note must give a different grain pattern, not a nearly equal one.
    EXPECT_GT(largestDifference(play(bench, 61)), 0.1f);
    // Going back to note 60 reproduces the first run. The pattern follows the note, not what was
    // played before it.
    EXPECT_LT(largestDifference(play(bench, 60)), 1e-5f);
}

TEST(Granular, TheVoiceLingersAtMostTwoAndAHalfSecondsWhileItsInputOrGrainsSound) {
    // Input present up to the gate's fall: the voice stays for 2.5 s of the rate, then ends.
    for (double rate : {44100.0, 96000.0}) {
        const auto hold = int64_t(2.5 * rate);
        GranularVoice voice(rate);
        voice.bench.input("in", noise(size_t(rate), 2));
        voice.bench.render(int64_t(rate));
        // While the gate is open, busy stays false, because keeping the voice alive is left to the
        // voice.
        EXPECT_FALSE(voice.bench.busy()) << "an open gate is the voice's own business";
        voice.bench.voice.gate = 0;
        voice.bench.input("in", 0.0f);
        // After the gate falls the voice stays busy until hold - 64 frames. At 44100, hold is
        // 110250.
        voice.bench.render(hold - 64);
        EXPECT_TRUE(voice.bench.busy()) << rate;
        // It must end within the next 64 frames.
        voice.bench.render(64);
        EXPECT_FALSE(voice.bench.busy()) << rate;
    }
    // A voice whose input has long been silent, and whose grains are, ends with its gate.
    GranularVoice quiet(48000);
    quiet.bench.input("in", 0.0f);
    // Three seconds of silence leave the ring and the grains quiet before the gate falls.
    quiet.bench.render(48000 * 3);
    quiet.bench.voice.gate = 0;
    quiet.bench.render(64);
    // With nothing left to sound, the voice ends within 64 frames of its gate.
    EXPECT_FALSE(quiet.bench.busy());
}

TEST(GranularFx, MixZeroPassesEachChannelThroughUnchanged) {
    for (double rate : {44100.0, 96000.0}) {
        ModuleHarness bench("fx.granular@1", rate);
        bench.set("mix", 0);
        const auto left = sine(440, 0.5, rate, size_t(rate)), right = sine(1000, -0.3, rate, size_t(rate));
        bench.input("left", left);
        bench.input("right", right);
        const auto out = bench.render(int64_t(rate), 128);
        // Both channels must come through exactly, even though the grains are active.
        EXPECT_EQ(out["left"], left) << rate;
        EXPECT_EQ(out["right"], right) << rate;
        EXPECT_GT(bench.as<GranularFx>().cloud().activeGrains(), 0);
    }
}

TEST(GranularFx, PitchIsRoundedHalfAwayFromZero) {
    struct Case {
        // same is a pitch that must render identically; other is the neighbouring whole value that
        // must not.
        float pitch, same, other;
    };
    const auto in = sine(330, 0.5, 48000, 24000);
    const auto play = [&](float pitch) {
        // A new harness for each call, so every render starts from the same state.
        ModuleHarness bench("fx.granular@1");
        bench.set("pitch", pitch);
        bench.set("mix", 1);
        bench.input("left", in);
        bench.input("right", in);
        return bench.render(24000, 256)["left"];
    };
    // Half values round away from zero: 2.5 to 3, -2.5 to -3 and -0.5 to -1, while 2.49 goes down
    // to 2.
    for (const Case& c : {Case{2.5f, 3, 2}, Case{-2.5f, -3, -2}, Case{2.49f, 2, 3}, Case{-0.5f, -1, 0}}) {
        const auto out = play(c.pitch);
        EXPECT_EQ(out, play(c.same)) << c.pitch;
        EXPECT_NE(out, play(c.other)) << c.pitch;
    }
}

TEST(GranularFx, SpreadZeroPlacesEveryGrainInTheMiddleAtFullGain) {
    const auto in = noise(48000, 9);
    for (float spread : {0.0f, 0.7f}) {
        ModuleHarness bench("fx.granular@1");
        bench.set("spread", spread);
        bench.set("mix", 1);
        bench.input("left", in);
        bench.input("right", in);
        bool offCentre = false;
        std::vector<float> left, right;
        for (int block = 0; block < 48000 / 256; ++block) {
            const auto out = bench.render(256, 256);
            left.insert(left.end(), out["left"].begin(), out["left"].end());
            right.insert(right.end(), out["right"].begin(), out["right"].end());
            const GrainCloud& cloud = bench.as<GranularFx>().cloud();
            for (int32_t slot = 0; slot < GrainCloud::maxGrains; ++slot) {
                const GrainCloud::Grain& g = cloud.grain(slot);
                if (!g.active) continue;
                if (spread == 0) {
                    // At spread 0 both gains are exactly 1.
                    ASSERT_EQ(g.gainLeft, 1.0f);
                    ASSERT_EQ(g.gainRight, 1.0f);
                }
                const double power = double(g.gainLeft) * g.gainLeft + double(g.gainRight) * g.gainRight;
                // Every pan keeps gainLeft² + gainRight² at 2, which is the centre's 1 + 1.
                ASSERT_NEAR(power, 2, 1e-5) << "equal power";
                offCentre |= g.gainLeft != g.gainRight;
            }
        }
        EXPECT_EQ(offCentre, spread > 0);
        // The same input feeds both sides, so the channels can match only when no grain is off
        // centre.
        EXPECT_EQ(left == right, spread == 0);
        EXPECT_GT(vltest::rms(left), 0.05);
    }
}

TEST(GranularKinds, StayFiniteWithNonFiniteInputsAndSettings) {
    struct Case {
        const char* type;
        const char* setting; // set to NaN, or null
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{"granular@1", nullptr}, {"granular@1", "grain"},    {"granular@1", "pitch"},
                          {"granular@1", "mix"},   {"fx.granular@1", nullptr}, {"fx.granular@1", "density"},
                          {"fx.granular@1", "spread"}, {"soundboard@1", nullptr}, {"soundboard@1", "size"},
                          {"soundboard@1", "resonance"}};
    for (const Case& c : cases) {
        ModuleHarness bench(c.type);
        bench.voice.gate = 1;
        bench.set("mix", 0.5f);
        if (c.setting) bench.set(c.setting, nan);
        std::vector<float> in = noise(24000, 4);
        // Every 37th sample is made non-finite: infinity at even indices and NaN at odd ones.
        // Sample 0 becomes inf, 37 becomes NaN and 74 becomes inf.
        for (size_t i = 0; i < in.size(); i += 37) in[i] = i % 2 ? nan : inf;
        // Every input the kind declares gets the poisoned signal.
        for (size_t i = 0; i < bench.info().inputs.size(); ++i) bench.input(bench.info().inputs[i].name, in);
        const auto out = bench.render(24000, 256);
        for (const auto& channel : out.outputs)
            for (size_t i = 0; i < channel.size(); ++i)
                ASSERT_TRUE(std::isfinite(channel[i])) << c.type << ' ' << (c.setting ? c.setting : "inputs") << " frame " << i;
        // The output must still carry sound, not have been silenced to stay finite.
        EXPECT_GT(vltest::peak(out.outputs[0]), 0.01f) << c.type << " still sounds";
    }
}

// A saw voice through the kind: per voice (granular@1) or between the voices and the master.
graphtest::PatchBuilder patchThrough(const char* type, bool perVoice) {
    using graphtest::build;
    // Voice frequency drives the oscillator and the voice gate drives the VCA gain. The link names
    // 1 and 2 are reused as ids.
    graphtest::PatchBuilder b = build({{"voice", "voice@1"}, {"osc", "osc.basic@1"}, {"vca", "vca@1"}, {"out", "out@1"}},
                                      {{"1", "voice.freq", "osc.freq"}, {"2", "voice.gate", "vca.gain"}});
    b.addNode("x", type);
    if (perVoice) {
        // Per voice, the kind sits between the oscillator and the VCA.
        graphtest::link(b, {"3", "osc.out", "x.in"});
        graphtest::link(b, {"4", "x.out", "vca.in"});
        graphtest::link(b, {"5", "vca.out", "out.in"});
    } else {
        b.addNode("voices", "voices@1");
        b.addNode("master", "master@1");
        graphtest::link(b, {"3", "osc.out", "vca.in"});
        graphtest::link(b, {"4", "vca.out", "out.in"});
        // Otherwise it takes the voices' stereo sum on its way to the master.
        graphtest::link(b, {"5", "voices.left", "x.left"});
        graphtest::link(b, {"6", "voices.right", "x.right"});
        graphtest::link(b, {"7", "x.left", "master.left"});
        graphtest::link(b, {"8", "x.right", "master.right"});
    }
    b.setParam(b.findNode("osc"), "wave", 1);
    b.setParam(b.findNode("vca"), "level", 0.3f);
    // Mix 0.8 is set only for kinds other than soundboard@1, and only when node x exists.
    if (b.findNode("x") >= 0 && std::string(type) != "soundboard@1") b.setParam(b.findNode("x"), "mix", 0.8f);
    return b;
}

TEST(GranularKinds, RenderTheSameInBothRuntimesWithoutAllocating) {
    struct Case {
        const char* type;
        bool perVoice;
    };
    for (const Case& c : {Case{"granular@1", true}, Case{"fx.granular@1", false}, Case{"soundboard@1", false}}) {
        for (double rate : {44100.0, 96000.0}) {
            std::vector<float> rendered[2];
            for (auto runtime : {graphtest::Runtime::Classic, graphtest::Runtime::Lanes}) {
                const auto graph = graphtest::compiled(patchThrough(c.type, c.perVoice), runtime, rate);
                ASSERT_NE(graph, nullptr) << c.type;
                graphtest::Driver driver(*graph);
                // Five notes, 48 to 68 in steps of 5.
                for (int v = 0; v < 5; ++v) graph->voices().noteOn(v, 48 + 5 * v, 0.8f);
                // Irregular block sizes, including a single frame, exercise splitting across
                // blocks.
                for (size_t piece : {37, 512, 1, 200, 93, 512, 512}) driver.render(piece);
                for (int v = 0; v < 5; ++v) graph->voices().noteOff(v);
                // One second after note-off lets the tails and the voice endings render.
                driver.render(size_t(rate));
                EXPECT_EQ(driver.allocations(), 0u) << c.type;
                // The bool picks the slot: Classic 0, Lanes 1.
                rendered[runtime == graphtest::Runtime::Lanes] = driver.left;
            }
            // The two runtimes must produce identical samples.
            EXPECT_EQ(rendered[0], rendered[1]) << c.type << " at " << rate;
            EXPECT_GT(vltest::peak(rendered[0]), 0.05f) << c.type;
        }
    }
}

} // namespace
