#include "core/NodeHash.h"
#include "graph/GraphTestSupport.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace graphtest;

constexpr Runtime classic = Runtime::Classic, lanes = Runtime::Lanes;

float noteFrequency(int note) {
    return float(440.0 * std::exp2((note - 69) / 12.0));
}

// Renders a builder in one runtime: the notes (voice, note) start at frame 0, the gates fall at frame
// `release`, and the render is cut into pieces (uneven by default, so that steps start off every grid).
std::vector<float> play(const PatchBuilder& b, Runtime runtime, const std::vector<std::pair<int, int>>& notes,
                        size_t frames, size_t release,
                        const std::vector<size_t>& pieces = {37, 256, 1, 128, 200, 93}) {
    auto graph = compiled(b, runtime);
    if (!graph) return {};
    Driver driver(*graph);
    for (auto [voice, note] : notes) graph->voices().noteOn(voice, note, 0.3f + 0.04f * float(voice));
    for (size_t i = 0; driver.left.size() < frames; ++i) {
        const size_t done = driver.left.size();
        if (done == release)
            for (auto [voice, note] : notes) graph->voices().noteOff(voice);
        const size_t until = done < release ? release : frames;
        driver.render(std::min(pieces[i % pieces.size()], until - done));
    }
    EXPECT_EQ(driver.allocations(), 0u);
    EXPECT_EQ(driver.left, driver.right) << "centred voices";
    return driver.left;
}

// Both runtimes add the voices to the output one by one in voice order, so a chord comes out the same
// sample for sample.
void expectSame(const std::vector<float>& a, const std::vector<float>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << what << " frame " << i;
}

// Voices on single lanes of both groups, so that every lane width is used.
const int singleVoices[] = {0, 1, 3, 5, 7, 8, 10, 15};

TEST(LaneRuntime, DefaultPatchSoundsTheSameInBothRuntimes) {
    for (int voice : singleVoices) {
        const auto one = play(defaultPatch(), classic, {{voice, 57 + voice}}, 6000, 4000);
        EXPECT_EQ(play(defaultPatch(), lanes, {{voice, 57 + voice}}, 6000, 4000), one) << "voice " << voice;
        EXPECT_GT(vltest::peak(one), 0.05f);
    }
    std::vector<std::pair<int, int>> chord;
    for (int v = 0; v < 16; ++v) chord.push_back({v, 48 + 3 * v});
    expectSame(play(defaultPatch(), lanes, chord, 6000, 4000), play(defaultPatch(), classic, chord, 6000, 4000),
               "16 voices");
}

PatchBuilder oscillatorPatch(float wave, float width = 0.5f) {
    PatchBuilder b = build({{"voice", "voice@1"},
                            {"osc", "osc.basic@1"},
                            {"env", "env.adsr@1"},
                            {"vca", "vca@1"},
                            {"out", "out@1"}},
                           {{"1", "voice.freq", "osc.freq"},
                            {"2", "osc.out", "vca.in"},
                            {"3", "voice.gate", "env.gate"},
                            {"4", "env.out", "vca.gain"},
                            {"5", "vca.out", "out.in"}});
    b.setParam(b.findNode("osc"), "wave", wave);
    b.setParam(b.findNode("osc"), "width", width);
    b.setParam(b.findNode("env"), "release", 0.01f);
    b.setParam(b.findNode("vca"), "level", 0.5f);
    return b;
}

TEST(LaneRuntime, EveryWaveformSoundsTheSameInBothRuntimes) {
    struct Case {
        const char* name;
        float wave, width;
    };
    for (Case c : {Case{"sine", 0, 0.5f}, Case{"saw", 1, 0.5f}, Case{"pulse", 2, 0.5f},
                   Case{"narrow pulse", 2, 0.1f}, Case{"triangle", 3, 0.5f}, Case{"noise", 4, 0.5f}}) {
        const PatchBuilder b = oscillatorPatch(c.wave, c.width);
        for (int voice : singleVoices) {
            const auto one = play(b, classic, {{voice, 40 + 6 * voice}}, 3000, 2000);
            EXPECT_EQ(play(b, lanes, {{voice, 40 + 6 * voice}}, 3000, 2000), one)
                << c.name << ", voice " << voice;
            EXPECT_GT(vltest::peak(one), 0.1f) << c.name;
        }
        // Some lanes of both groups, then every lane of both.
        std::vector<std::pair<int, int>> full;
        for (int v = 0; v < 16; ++v) full.push_back({v, 38 + 5 * v});
        for (const auto& chord : {std::vector<std::pair<int, int>>{{0, 40}, {2, 52}, {5, 67}, {6, 79}, {9, 91}, {14, 100}},
                                  full}) {
            const auto together = play(b, lanes, chord, 3000, 2000);
            expectSame(together, play(b, classic, chord, 3000, 2000), c.name);
            EXPECT_EQ(play(b, lanes, chord, 3000, 2000, {512}), together)
                << c.name << ": the pieces do not matter";
        }
    }
}

// Patches where the lane runtime renders a sine along with the phasor it reads, and lets steady voice
// values and envelopes write their first frame alone: a phasor read by two sines (only the first
// rendered with it), a sine reading its phasor through a sum (rendered on its own), voice values and an
// envelope read both by kernels that take them steady and by ones that read every frame.
TEST(LaneRuntime, SharedPhasesAndSteadyValuesSoundTheSameInBothRuntimes) {
    struct Case {
        const char* name;
        PatchBuilder patch;
    };
    const Case cases[] = {
        {"two sines of one phasor, an envelope read by two amplifiers",
         build({{"voice", "voice@1"}, {"ph", "osc.phasor@1"}, {"s1", "osc.sine@1"}, {"s2", "osc.sine@1"},
                {"env", "env.adsr@1"}, {"v1", "vca@1"}, {"v2", "vca@1"}, {"out", "out@1"}},
               {{"1", "voice.freq", "ph.freq"}, {"2", "ph.out", "s1.phase"}, {"3", "ph.out", "s2.phase"},
                {"4", "s1.out", "v1.in"}, {"5", "s2.out", "v2.in"}, {"6", "voice.gate", "env.gate"},
                {"7", "env.out", "v1.gain"}, {"8", "env.out", "v2.gain"}, {"9", "voice.velocity", "v1.gain2"},
                {"10", "v1.out", "out.in"}, {"11", "v2.out", "out.in"}})},
        {"a summed phase, the frequency and the envelope also read whole",
         build({{"voice", "voice@1"}, {"ph", "osc.phasor@1"}, {"s1", "osc.sine@1"}, {"s2", "osc.sine@1"},
                {"osc", "osc.basic@1"}, {"env", "env.adsr@1"}, {"v1", "vca@1"}, {"v2", "vca@1"}, {"out", "out@1"}},
               {{"1", "voice.freq", "ph.freq"}, {"2", "voice.freq", "osc.freq"}, {"3", "ph.out", "s1.phase"},
                {"4", "voice.mod", "s1.phase"}, {"5", "env.out", "s2.phase"}, {"6", "voice.gate", "env.gate"},
                {"7", "s1.out", "v1.in"}, {"8", "env.out", "v1.gain"}, {"9", "osc.out", "v2.in"},
                {"10", "s2.out", "v2.gain"}, {"11", "v1.out", "out.in"}, {"12", "v2.out", "out.in"}})},
    };
    for (const Case& c : cases) {
        for (int voice : singleVoices) {
            const auto one = play(c.patch, classic, {{voice, 45 + 4 * voice}}, 3000, 2000);
            EXPECT_EQ(play(c.patch, lanes, {{voice, 45 + 4 * voice}}, 3000, 2000), one) << c.name << ", voice " << voice;
            EXPECT_GT(vltest::peak(one), 0.05f) << c.name;
        }
        std::vector<std::pair<int, int>> full;
        for (int v = 0; v < 16; ++v) full.push_back({v, 38 + 5 * v});
        expectSame(play(c.patch, lanes, full, 3000, 2000), play(c.patch, classic, full, 3000, 2000), c.name);
    }
}

// A saw through each filter, its cutoff swept by the envelope (and following the note where the filter
// tracks it): the state-variable filter's lane kernel, the oversampled ladder's per-lane adapter and
// the classic ladder, which runs voice by voice in both.
TEST(LaneRuntime, FilteredSawSoundsTheSameInBothRuntimes) {
    for (const char* filter : {"filter.svf@1", "filter.ladder@2", "filter.ladder@1"}) {
        PatchBuilder b = build({{"voice", "voice@1"},
                                {"osc", "osc.basic@1"},
                                {"filter", filter},
                                {"env", "env.adsr@1"},
                                {"vca", "vca@1"},
                                {"out", "out@1"}},
                               {{"1", "voice.freq", "osc.freq"},
                                {"2", "osc.out", "filter.in"},
                                {"3", "voice.gate", "env.gate"},
                                {"4", "env.out", "vca.gain"},
                                {"5", "env.out", "filter.env"},
                                {"6", "filter.out", "vca.in"},
                                {"7", "vca.out", "out.in"}});
        b.setParam(b.findNode("filter"), "cutoff", 300);
        b.setParam(b.findNode("filter"), "resonance", 0.6f);
        b.setParam(b.findNode("filter"), "envAmount", 4);
        if (std::string_view(filter) != "filter.ladder@1") b.setParam(b.findNode("filter"), "keyTrack", 1);
        b.setParam(b.findNode("env"), "release", 0.01f);
        b.setParam(b.findNode("vca"), "level", 0.5f);
        for (int voice : singleVoices) {
            const auto one = play(b, classic, {{voice, 40 + 6 * voice}}, 3000, 2000);
            EXPECT_EQ(play(b, lanes, {{voice, 40 + 6 * voice}}, 3000, 2000), one) << filter << ", voice " << voice;
            EXPECT_GT(vltest::peak(one), 0.01f) << filter;
        }
        std::vector<std::pair<int, int>> chord;
        for (int v = 0; v < 16; ++v) chord.push_back({v, 38 + 5 * v});
        expectSame(play(b, lanes, chord, 3000, 2000), play(b, classic, chord, 3000, 2000),
                   std::string(filter) + ", 16 voices");
    }
}

// A wave changed while notes sound inserts the same band-limited step in both runtimes.
TEST(LaneRuntime, WaveChangeInMidNoteSoundsTheSameInBothRuntimes) {
    std::vector<float> rendered[2];
    for (Runtime runtime : {classic, lanes}) {
        auto graph = compiled(oscillatorPatch(1), runtime);
        Driver driver(*graph);
        graph->voices().noteOn(3, 50, 1.0f);
        driver.render(1000, 77);
        ASSERT_TRUE(graph->applyLiveSetting(se::graph::idHash("osc"), 0, 2));
        graph->voices().eventDispatched();
        driver.render(1000, 77);
        ASSERT_TRUE(graph->applyLiveSetting(se::graph::idHash("osc"), 0, 3));
        driver.render(1000, 77);
        rendered[runtime == lanes] = driver.left;
    }
    EXPECT_EQ(rendered[1], rendered[0]) << "the lane runtime against the classic one";
}

// A new saw note at phase 0: twelve frames of latency, then the naive saw one increment after the
// start (2 x inc - 1, just above -1) rising by 2 x inc a frame until the corrections of the first wrap.
TEST(LaneRuntime, FreshSawStartsAfterItsLatency) {
    PatchBuilder b = build({{"voice", "voice@1"}, {"osc", "osc.basic@1"}, {"out", "out@1"}},
                           {{"1", "voice.freq", "osc.freq"}, {"2", "osc.out", "out.in"}});
    for (double rate : {48000.0, 44100.0}) {
        for (Runtime runtime : {classic, lanes}) {
            auto graph = compiled(b, runtime, rate);
            Driver driver(*graph, 1005);
            graph->voices().noteOn(2, 48, 1.0f);
            driver.render(400, 61);
            const double increment = noteFrequency(48) / rate;
            for (size_t i = 0; i < 12; ++i) EXPECT_EQ(driver.left[i], 0.0f) << i;
            EXPECT_FLOAT_EQ(driver.left[12], float(2 * increment - 1));
            // Naive sample k leaves the ring at frame 11 + k. The first wrap comes at sample `wrap`; its
            // corrections span the 12 samples before it and the 11 after.
            const size_t wrap = size_t(1 / increment) + 1;
            for (size_t k = 1; k + 12 < wrap; ++k)
                ASSERT_NEAR(driver.left[11 + k], 2 * k * increment - 1, 1e-6) << k;
            const size_t after = wrap + 12;
            EXPECT_NEAR(driver.left[11 + after], 2 * after * increment - 3, 1e-5) << "past the wrap";
        }
    }
}

TEST(LaneRuntime, BandLimitedSawHasFortyDecibelsLessAliasingThanANaiveSaw) {
    PatchBuilder b = build({{"voice", "voice@1"}, {"osc", "osc.basic@1"}, {"out", "out@1"}},
                           {{"1", "voice.freq", "osc.freq"}, {"2", "osc.out", "out.in"}});
    // Note 111 (4978 Hz) tuned up to 5 kHz.
    const float cents = float(1200 * std::log2(5000 / double(noteFrequency(111))));
    b.setParam(b.findNode("osc"), "fine", cents);
    auto graph = compiled(b, lanes);
    Driver driver(*graph);
    graph->voices().noteOn(0, 111, 1.0f);
    driver.render(16384 + 100);
    const double frequency = double(noteFrequency(111)) * std::exp2(double(cents) / 1200);
    const double fundamental[] = {frequency};
    std::vector<float> naive(16384);
    double phase = 0;
    for (float& sample : naive) {
        phase += frequency / 48000;
        phase -= std::floor(phase);
        sample = float(2 * phase - 1);
    }
    const auto bandLimited = std::span<const float>(driver.left).subspan(100);
    EXPECT_NEAR(vltest::toneAmplitude(bandLimited, frequency, 48000), 2 / std::numbers::pi, 0.02)
        << "the fundamental is whole";
    const double reduction =
        10 * std::log10(vltest::aliasEnergy(naive, fundamental, 48000) / vltest::aliasEnergy(bandLimited, fundamental, 48000));
    EXPECT_GE(reduction, 40.0);
}

// A kernel that records the width and mask of each call, and which of the node's two kernels it is.
struct WidthSpy : se::graph::LaneKernel {
    struct Call {
        int kernel;
        int32_t width;
        uint32_t mask;
    };
    WidthSpy(std::shared_ptr<std::vector<Call>> log, int index) : log_(std::move(log)), index_(index) {}
    void prepare(double) override {}
    void process(const se::graph::LaneBlock* block) override {
        log_->push_back({index_, block->laneWidth, block->activeLanes});
        for (int32_t i = 0; i < block->frames * block->laneWidth; ++i) block->outputs[0][i] = 0;
    }
    void swapState(se::graph::LaneKernel&) override {}
    std::shared_ptr<std::vector<Call>> log_;
    int index_;
};

struct PassThrough : se::graph::Module {
    void process(const se::graph::ProcessBlock& block) override {
        for (int32_t f = 0; f < block.frames; ++f) block.outputs[0][f] = block.inputs[0][f];
    }
};

TEST(LaneRuntime, LaneWidthFollowsTheSoundingVoices) {
    struct Case {
        std::vector<int> voices;
        int32_t width[2]; // per group, 0 when the group is skipped
        uint32_t mask[2];
    };
    const Case cases[] = {
        {{0}, {1, 0}, {0x01, 0}},
        {{1}, {2, 0}, {0x02, 0}},
        {{0, 3}, {4, 0}, {0x09, 0}},
        {{5}, {8, 0}, {0x20, 0}},
        {{8}, {0, 1}, {0, 0x01}},
        {{2, 15}, {4, 8}, {0x04, 0x80}},
        {{1, 2, 9, 10}, {4, 4}, {0x06, 0x06}},
    };
    for (const Case& c : cases) {
        auto log = std::make_shared<std::vector<WidthSpy::Call>>();
        auto made = std::make_shared<int>(0);
        se::graph::ModuleInfo spy;
        spy.type = "test.spy@1";
        spy.inputs = {{"in", se::graph::PortType::Signal, 0, {}}};
        spy.outputs = {{"out", se::graph::PortType::Signal, 0, {}}};
        spy.maker = se::graph::maker<PassThrough>();
        spy.laneKernelMaker = [log, made] { return std::make_unique<WidthSpy>(log, (*made)++); };
        PatchBuilder b = build({{"out", "out@1"}});
        b.nodes.push_back({"spy", &spy, {}, nullptr, nullptr, nullptr, {}});
        link(b, {"1", "spy.out", "out.in"});
        auto graph = compiled(b, lanes);
        for (int v : c.voices) graph->voices().noteOn(v, 60, 1);
        Driver driver(*graph);
        driver.render(200);
        std::string voices;
        for (int v : c.voices) voices += std::to_string(v) + ' ';
        int calls[2] = {};
        for (const auto& call : *log) {
            ++calls[call.kernel];
            EXPECT_EQ(call.width, c.width[call.kernel]) << "voices " << voices << "group " << call.kernel;
            EXPECT_EQ(call.mask, c.mask[call.kernel]) << "voices " << voices << "group " << call.kernel;
        }
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(calls[k] > 0, c.width[k] > 0) << "voices " << voices << "group " << k;
    }
}

// One-sample loops of lane kinds compile in the lane runtime (and are refused in the classic one),
// report their late link, and read it exactly one sample late, across render pieces and voices.
TEST(LaneRuntime, OneSampleLoopsReadTheirLateLinkOneSampleLate) {
    struct Case {
        const char* name;
        PatchBuilder builder;
        se::graph::LateLink late;
        float levelA, levelB; // the loop's amplifiers; levelB 0 when there is one
    };
    const auto loop = [](bool two) {
        PatchBuilder b = two ? build({{"voice", "voice@1"}, {"a", "vca@1"}, {"b", "vca@1"}, {"out", "out@1"}},
                                     {{"gate", "voice.gate", "a.in"},
                                      {"ab", "a.out", "b.in"},
                                      {"back", "b.out", "a.in"},
                                      {"sound", "b.out", "out.in"}})
                             : build({{"voice", "voice@1"}, {"a", "vca@1"}, {"out", "out@1"}},
                                     {{"gate", "voice.gate", "a.in"},
                                      {"back", "a.out", "a.in"},
                                      {"sound", "a.out", "out.in"}});
        b.setParam(b.findNode("a"), "level", 0.99f);
        if (two) b.setParam(b.findNode("b"), "level", 0.95f);
        return b;
    };
    const Case cases[] = {{"amplifier into itself", loop(false), {"back", "a", "a", 0}, 0.99f, 0},
                          {"two amplifiers", loop(true), {"back", "b", "a", 0}, 0.99f, 0.95f}};
    for (const Case& c : cases) {
        LoadError error;
        EXPECT_EQ(se::graph::compile(c.builder, 512, error, classic, 48000), nullptr) << c.name;
        EXPECT_EQ(error.code, SE_LOAD_CYCLE) << c.name;
        auto graph = compiled(c.builder, lanes);
        ASSERT_NE(graph, nullptr) << c.name;
        ASSERT_EQ(graph->lateLinks().size(), 1u) << c.name;
        EXPECT_EQ(graph->lateLinks()[0].linkId, c.late.linkId) << c.name;
        EXPECT_EQ(graph->lateLinks()[0].fromNode, c.late.fromNode) << c.name;
        EXPECT_EQ(graph->lateLinks()[0].toNode, c.late.toNode) << c.name;
        EXPECT_EQ(graph->lateLinks()[0].loop, 0) << c.name;

        // a = levelA x (gate + the loop's output one sample earlier), b = levelB x a.
        std::vector<float> expected;
        float previous = 0;
        for (int n = 0; n < 1000; ++n) {
            const float a = c.levelA * ((0.0f + 1.0f) + previous);
            previous = c.levelB > 0 ? c.levelB * a : a;
            expected.push_back(previous);
        }
        Driver driver(*graph);
        graph->voices().noteOn(3, 60, 1.0f);
        for (size_t piece : {1, 7, 130, 333, 5, 524}) driver.render(piece, piece);
        EXPECT_EQ(driver.left, expected) << c.name;
        EXPECT_EQ(driver.allocations(), 0u);

        // The gate falls, the voice goes silent, and a new note starts the loop from 0 again.
        graph->voices().noteOff(3);
        driver.render(256);
        EXPECT_FALSE(graph->voices().busy(3));
        const size_t restart = driver.left.size();
        graph->voices().noteOn(3, 60, 1.0f);
        driver.render(1000, 100);
        EXPECT_EQ(std::vector<float>(driver.left.begin() + ptrdiff_t(restart), driver.left.end()), expected)
            << c.name;
    }
}

// A sounding oscillator continues through a patch edit that keeps its node: phase and ring go over.
TEST(LaneRuntime, HandoverKeepsTheOscillatorRunning) {
    const PatchBuilder original = oscillatorPatch(2, 0.3f);
    auto reference = compiled(original, lanes);
    Driver straight(*reference);
    reference->voices().noteOn(4, 62, 0.8f);
    straight.render(3000);

    PatchBuilder edited = oscillatorPatch(2, 0.3f);
    edited.setParam(edited.findNode("env"), "release", 0.5f);
    auto before = compiled(original, lanes);
    auto after = compiled(edited, lanes);
    Driver driver(*before);
    before->voices().noteOn(4, 62, 0.8f);
    driver.render(1701);
    {
        vltest::AllocationTrap trap;
        after->takeStateFrom(*before);
        EXPECT_EQ(trap.total(), 0u);
    }
    driver.use(*after);
    driver.render(1299);
    EXPECT_EQ(driver.left, straight.left);
}

} // namespace

namespace {

// voice → [the nodes] → amplifier opened by an envelope → output; `into` is the node whose "out" the
// amplifier takes.
PatchBuilder throughAmplifier(Nodes nodes, std::initializer_list<L> links, const char* into) {
    PatchBuilder b = build(nodes);
    for (auto [id, type] : {std::pair{"voice", "voice@1"}, std::pair{"env", "env.adsr@1"}, std::pair{"vca", "vca@1"},
                            std::pair{"out", "out@1"}})
        if (b.findNode(id) < 0) b.addNode(id, type);
    for (const L& l : links) link(b, l);
    link(b, {"a1", "voice.gate", "env.gate"});
    link(b, {"a2", "env.out", "vca.gain"});
    const std::string from = std::string(into) + ".out";
    link(b, {"a3", from.c_str(), "vca.in"});
    link(b, {"a4", "vca.out", "out.in"});
    b.setParam(b.findNode("env"), "release", 0.02f);
    b.setParam(b.findNode("vca"), "level", 0.4f);
    return b;
}

struct VoiceKind {
    const char* type; // the node "x" under test
    PatchBuilder patch;
};

std::vector<VoiceKind> voiceKinds() {
    return {
        {"fm.op@1",
         throughAmplifier({{"voice", "voice@1"}, {"m", "fm.op@1"}, {"x", "fm.op@1"}},
                          {{"1", "voice.freq", "m.freq"}, {"2", "voice.freq", "x.freq"}, {"3", "m.out", "x.pm"}}, "x")},
        {"lfo@1",
         throughAmplifier({{"voice", "voice@1"}, {"x", "lfo@1"}, {"osc", "osc.basic@1"}},
                          {{"1", "voice.freq", "osc.freq"}, {"2", "x.out", "osc.pitch"}}, "osc")},
        {"delay@1",
         [] {
             PatchBuilder b = throughAmplifier(
                 {{"voice", "voice@1"}, {"osc", "osc.basic@1"}, {"x", "delay@1"}, {"lfo", "lfo@1"}},
                 {{"1", "voice.freq", "osc.freq"}, {"2", "osc.out", "x.in"}, {"3", "lfo.out", "x.time"}}, "x");
             b.setParam(b.findNode("x"), "time", 3);
             b.setParam(b.findNode("lfo"), "depth", 0.002f);
             return b;
         }()},
        {"shaper@1",
         throughAmplifier({{"voice", "voice@1"}, {"osc", "osc.basic@1"}, {"x", "shaper@1"}},
                          {{"1", "voice.freq", "osc.freq"}, {"2", "osc.out", "x.in"}}, "x")},
        {"osc.super@1", throughAmplifier({{"voice", "voice@1"}, {"x", "osc.super@1"}}, {{"1", "voice.freq", "x.freq"}}, "x")},
        {"osc.metal@1", throughAmplifier({{"voice", "voice@1"}, {"x", "osc.metal@1"}}, {}, "x")},
        {"mod.variance@1",
         throughAmplifier({{"voice", "voice@1"}, {"x", "mod.variance@1"}, {"osc", "osc.basic@1"}},
                          {{"1", "voice.freq", "osc.freq"}, {"2", "x.out", "osc.pitch"}}, "osc")},
        {"mod.steps@1",
         throughAmplifier({{"voice", "voice@1"}, {"x", "mod.steps@1"}, {"osc", "osc.basic@1"}},
                          {{"1", "voice.freq", "osc.freq"}, {"2", "x.out", "vca.gain2"}}, "osc")},
    };
}

// Each kind of voice module plays alike in both runtimes, with its settings as they come, all at their
// highest and all at their lowest, and its output stays finite.
TEST(LaneRuntime, VoiceModulesSoundTheSameInBothRuntimes) {
    for (VoiceKind& kind : voiceKinds()) {
        const se::graph::ModuleInfo& info = *se::graph::findModuleInfo(kind.type);
        for (int extreme : {0, 1, 2}) {
            PatchBuilder b = kind.patch;
            if (extreme > 0) {
                for (const auto& param : info.params)
                    b.setParam(b.findNode("x"), param.name, extreme == 1 ? param.max : param.min);
            }
            for (double rate : {44100.0, 96000.0}) {
                const auto both = renderInBothRuntimes(b, rate, 45, 7, {37, 256, 1, 128, 700}, 3000);
                ASSERT_FALSE(both.classic.empty()) << kind.type;
                expectSame(both.lanes, both.classic, std::string(kind.type) + " extreme " + std::to_string(extreme));
                for (float v : both.lanes) ASSERT_TRUE(std::isfinite(v)) << kind.type << " extreme " << extreme;
                if (extreme == 0) {
                    EXPECT_GT(vltest::peak(both.classic), 0.01f) << kind.type;
                }
            }
        }
    }
}

} // namespace
