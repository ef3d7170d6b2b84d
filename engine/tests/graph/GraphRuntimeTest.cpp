/*
 * Tests the graph runtime, with most cases run once under the classic runtime and once under the
 * lane runtime. Each test compiles a patch, drives it through a Driver or direct render calls, and
 * triggers notes through voices(). It then checks the sound, the timing of module calls, setting
 * wires, the pan law, state handover between compiled graphs, published readings and live
 * settings. SpyModule and attach() record every process call a chosen node receives. The last two
 * tests compare the two runtimes directly, sample by sample and reading by reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "core/NodeHash.h"
#include "graph/GraphTestSupport.h"
#include "testsupport/SignalMeasures.h"

namespace {

using namespace graphtest;

// A module that records how the runtime calls it and outputs its call count.
struct SpyModule : se::graph::Module {
    // One record per process call: the block length, its start time, whether it follows a
    // dispatched event, and the first setting, or 0 when the block has no settings.
    struct Call {
        int32_t frames;
        uint64_t sampleTime;
        bool eventPlayed;
        float setting;
    };
    // Stays null until attach() sets it, so an unattached instance records nothing but still
    // passes its signal through.
    std::vector<Call>* calls = nullptr;
    void process(const se::graph::ProcessBlock& block) override {
        if (calls) calls->push_back({block.frames, block.sampleTime, block.eventPlayed, block.settings ? block.settings[0] : 0});
        // Copies input 0 to output 0 frame by frame, so an unlinked spy outputs its input default.
        for (int32_t f = 0; f < block.frames; ++f) block.outputs[0][f] = block.inputs[0][f];
    }
};

// Made-up kinds for the runtime's plumbing: a voice kind and a global kind with one input (which
// reads `input` when nothing is linked to it), one output and one continuous setting of 0..10.
struct SpyKinds {
    se::graph::ModuleInfo voice, global;
    explicit SpyKinds(float input = 1) {
        for (auto* info : {&voice, &global}) {
            info->inputs = {{"in", se::graph::PortType::Signal, input, {}}};
            info->outputs = {{"out", se::graph::PortType::Signal, 0, {}}};
            info->params = {{"amount", 2, 0, 10, 0, {}}};
            info->maker = se::graph::maker<SpyModule>();
        }
        voice.type = "test.voice@1";
        global.type = "test.global@1";
        global.global = true;
    }
};

// Points the node's module in every voice record, and in the global record, at one shared call
// list. module() is tried in each section because a node may exist in only one of them. The
// static_cast requires the node to be of a SpyKinds kind.
void attach(Graph& graph, int32_t node, std::vector<SpyModule::Call>& calls) {
    for (int v = 0; v < se::graph::voiceCount; ++v)
        if (auto* module = graph.voices().record(v).module(size_t(node))) static_cast<SpyModule&>(*module).calls = &calls;
    if (se::graph::SectionRecord* global = graph.global().record())
        if (auto* module = global->module(size_t(node))) static_cast<SpyModule&>(*module).calls = &calls;
}

class Runtimes : public ::testing::TestWithParam<Runtime> {};
// The name generator suffixes each test with "classic" or "lanes".
INSTANTIATE_TEST_SUITE_P(Graph, Runtimes, ::testing::Values(Runtime::Classic, Runtime::Lanes),
                         [](const auto& info) { return info.param == Runtime::Classic ? "classic" : "lanes"; });

TEST_P(Runtimes, DefaultPatchPlaysASineWithTheEnvelopesShape) {
    // Runs at two rates so that times given in seconds are checked to scale with the sample rate.
    for (double rate : {48000.0, 44100.0}) {
        auto graph = compiled(defaultPatch(), GetParam(), rate);
        Driver driver(*graph);
        graph->voices().noteOn(0, 69, 1.0f);
        driver.render(size_t(rate / 2));
        // Attack 5 ms to full level, then the sustained sine at 440 Hz and 0.25.
        const std::span<const float> sound(driver.left);
        // At 48000 Hz the 5 ms attack is 240 frames, so its first 60 frames must stay under 0.075.
        const size_t attack = size_t(0.005 * rate);
        EXPECT_LT(vltest::peak(sound.subspan(0, attack / 4)), 0.25f * 0.3f);
        // Starts 100 frames past the attack so the window holds only the sustained tone.
        const auto steady = sound.subspan(attack + 100, 8192);
        EXPECT_NEAR(vltest::peak(steady), 0.25f, 0.002f);
        EXPECT_NEAR(vltest::estimatePitch(steady, rate), 440.0, 0.2);
        EXPECT_NEAR(vltest::toneAmplitude(steady, 440, rate), 0.25, 0.003);
        EXPECT_EQ(driver.left, driver.right) << "a centred mono voice";
        EXPECT_TRUE(graph->voices().busy(0));

        // After 6 ms the 8 ms release must still be sounding, and after 10 ms in all the voice
        // must be free.
        graph->voices().noteOff(0);
        driver.render(size_t(0.006 * rate));
        EXPECT_TRUE(graph->voices().busy(0)) << "the 8 ms release still sounds";
        driver.render(size_t(0.004 * rate));
        EXPECT_FALSE(graph->voices().busy(0));
        const size_t before = driver.left.size();
        driver.render(1024);
        EXPECT_EQ(vltest::peak(std::span<const float>(driver.left).subspan(before)), 0.0f) << "silence after release";
        // Counts allocations across every render of this graph, including the release and the
        // silence.
        EXPECT_EQ(driver.allocations(), 0u);
    }
}

TEST_P(Runtimes, OutputDoesNotDependOnHowARenderIsSplit) {
    // Renders 1000 frames in pieces that cycle through the list, with the last piece cut short.
    // For {127, 129, 16}, three full cycles reach 816, then 127 reaches 943, and the next 129 is
    // capped to 57.
    const auto renderIn = [&](std::vector<size_t> pieces) {
        auto graph = compiled(defaultPatch(), GetParam());
        Driver driver(*graph, 1000);
        graph->voices().noteOn(0, 60, 0.9f);
        graph->voices().noteOn(1, 64, 0.5f);
        size_t done = 0;
        for (size_t i = 0; done < 1000; ++i) {
            const size_t n = std::min(pieces[i % pieces.size()], 1000 - done);
            driver.render(n);
            done += n;
        }
        EXPECT_EQ(driver.allocations(), 0u);
        return driver.left;
    };
    // Every split must give bit-identical output to one 1000-frame render, with no allocation.
    const auto whole = renderIn({1000});
    EXPECT_EQ(renderIn({1, 7, 130, 333, 5}), whole);
    EXPECT_EQ(renderIn({127, 129, 16}), whole);
}

TEST_P(Runtimes, AVoiceSpanIsCutOnTheActivityGrid) {
    SpyKinds kinds;
    PatchBuilder b = build({{"out", "out@1"}});
    // The spy runs per voice with its stored setting of 2.
    b.nodes.push_back({"spy", &kinds.voice, {2}, nullptr, nullptr, nullptr, {}});
    link(b, {"1", "spy.out", "out.in"});
    auto graph = compiled(b, GetParam());
    std::vector<SpyModule::Call> calls;
    attach(*graph, nodeIndex(*graph, "spy"), calls);
    graph->voices().noteOn(0, 60, 1);
    float left[300] = {}, right[300] = {};
    // Marks an event, so the first call of the next render must report eventPlayed.
    graph->voices().eventDispatched();
    // Renders 300 frames starting at sample time 1000.
    graph->renderVoices(left, right, 300, 0, 1000);
    ASSERT_EQ(calls.size(), 4u);
    // The span from 1000 to 1300 is cut at multiples of 128. It takes 24 frames to reach 1024,
    // then two steps of 128 to reach 1280, then the last 20.
    const int32_t steps[] = {24, 128, 128, 20};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(calls[i].frames, steps[i]);
    EXPECT_EQ(calls[0].sampleTime, 1000u);
    EXPECT_EQ(calls[1].sampleTime, 1024u);
    EXPECT_TRUE(calls[0].eventPlayed) << "the first step after an event";
    EXPECT_FALSE(calls[1].eventPlayed);
    EXPECT_FALSE(calls[2].eventPlayed);
    // The spy passes its input default of 1 through: a centred voice adds it to both sides.
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(right[299], 1.0f);
}

TEST_P(Runtimes, SettingWireMovesAGlobalSettingAroundItsStoredValue) {
    struct Case {
        float source, stored, expected;
    };
    // In each case the expected value is the stored value plus five times the source, held to
    // 0..10. For example, 2 + 5 gives 7, 2 + 10 clamps to 10, 2 - 5 clamps to 0, and 4 + 2.5 gives
    // 6.5. A NaN source leaves the stored value.
    for (Case c : {Case{1.0f, 2, 7}, Case{2.0f, 2, 10}, Case{-1.0f, 2, 0}, Case{NAN, 2, 2}, Case{0.5f, 4, 6.5f}}) {
        // The source passes its unlinked input through: the default, c.source, in every frame.
        SpyKinds kinds(c.source);
        PatchBuilder b = build({{"out", "out@1"}, {"voices", "voices@1"}, {"master", "master@1"}});
        b.nodes.push_back({"src", &kinds.global, {0}, nullptr, nullptr, nullptr, {}});
        b.nodes.push_back({"dst", &kinds.global, {c.stored}, nullptr, nullptr, nullptr, {}});
        ASSERT_TRUE(link(b, {"1", "src.out", "dst.amount"})) << b.error.detail;
        auto graph = compiled(b, GetParam());
        std::vector<SpyModule::Call> calls;
        attach(*graph, nodeIndex(*graph, "dst"), calls);
        Driver driver(*graph);
        // One 64-frame render makes exactly one process call on the global node.
        driver.render(64);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_FLOAT_EQ(calls[0].setting, c.expected) << c.source;
        // The wire changes only what process() sees, never the setting held in the topology.
        EXPECT_EQ(graph->topology().values(size_t(nodeIndex(*graph, "dst")))[0], c.stored) << "the stored value stays";
    }
}

TEST(Graph, PanLaw) {
    se::graph::VoicePan pan;
    struct Case {
        float pan, gainLeft, gainRight, stored;
    };
    const float root2 = 1.4142135f;
    // Pan p in -1..1 maps to the angle (p + 1) / 2 · π/2, with gains cos and sin of that angle
    // times √2. The centre therefore gives 1 on both sides. Out-of-range pans clamp to ±1 and NaN
    // falls back to 0, as the stored position shows.
    for (Case c : {Case{NAN, 1, 1, 0}, Case{0, 1, 1, 0}, Case{2, std::cos(float(std::numbers::pi / 2)) * root2, root2, 1},
                   Case{-1, root2, 0, -1}, Case{-5, root2, 0, -1},
                   Case{0.5f, std::cos(0.75f * float(std::numbers::pi / 2)) * root2,
                        std::sin(0.75f * float(std::numbers::pi / 2)) * root2, 0.5f}}) {
        // Marks the pan stale before each set(), and set() must clear the flag.
        pan.stale = true;
        pan.set(c.pan);
        EXPECT_FLOAT_EQ(pan.gainLeft, c.gainLeft) << c.pan;
        EXPECT_FLOAT_EQ(pan.gainRight, c.gainRight) << c.pan;
        EXPECT_EQ(pan.position, c.stored) << c.pan;
        EXPECT_FALSE(pan.stale);
    }
}

TEST_P(Runtimes, HandoverKeepsASoundingNoteAcrossASettingChange) {
    const PatchBuilder original = defaultPatch();
    // The reference renders all 3000 frames on one graph without a handover.
    auto reference = compiled(original, GetParam());
    Driver straight(*reference);
    reference->voices().noteOn(0, 57, 0.8f);
    straight.render(3000);

    // The same patch with another release: nothing changes while the key is held.
    PatchBuilder edited = defaultPatch();
    edited.setParam(edited.findNode("env"), "release", 0.5f);
    // The original patch is compiled again so the handed-over graph starts in the same state as
    // the reference.
    auto before = compiled(original, GetParam());
    auto after = compiled(edited, GetParam());
    Driver driver(*before);
    before->voices().noteOn(0, 57, 0.8f);
    driver.render(1700);
    {
        // The trap checks that takeStateFrom allocates nothing.
        vltest::AllocationTrap trap;
        after->takeStateFrom(*before);
        EXPECT_EQ(trap.total(), 0u);
    }
    // The driver keeps appending to left, so the whole 3000-frame buffer is compared with the
    // reference.
    driver.use(*after);
    driver.render(1300);
    // The release differs, but with the key held the output must match the reference bit for bit.
    EXPECT_EQ(driver.left, straight.left);
    EXPECT_TRUE(after->voices().busy(0));
}

TEST_P(Runtimes, HandoverRestartsARenamedNode) {
    auto before = compiled(defaultPatch(), GetParam());
    // The same voice as the default patch, with its phasor named "ramp".
    PatchBuilder renamed = build({{"voice", "voice@1"},
                                  {"ramp", "osc.phasor@1"},
                                  {"sine", "osc.sine@1"},
                                  {"env", "env.adsr@1"},
                                  {"vca", "vca@1"},
                                  {"out", "out@1"}},
                                 {{"l1", "voice.freq", "ramp.freq"},
                                  {"l2", "ramp.out", "sine.phase"},
                                  {"l3", "sine.out", "vca.in"},
                                  {"l4", "voice.gate", "env.gate"},
                                  {"l5", "env.out", "vca.gain"},
                                  {"l6", "voice.velocity", "vca.gain2"},
                                  {"l7", "vca.out", "out.in"}});
    renamed.setParam(renamed.findNode("vca"), "level", 0.25f);
    auto after = compiled(renamed, GetParam());
    Driver driver(*before);
    before->voices().noteOn(0, 69, 1.0f);
    // 1001 frames, so the last sample checks that the voice is audibly sounding before the
    // handover.
    driver.render(1001);
    EXPECT_GT(std::fabs(driver.left.back()), 0.01f);
    after->takeStateFrom(*before);
    driver.use(*after);
    driver.render(10);
    // Sample 1001 is the first one rendered by the new graph.
    EXPECT_EQ(driver.left[1001], 0.0f) << "the renamed phasor starts again from phase 0";
    EXPECT_GT(std::fabs(driver.left[1002]), 0.0f);
    EXPECT_GT(driver.left[1002], 0.0f) << "and the envelope kept its level: the voice is still sounding";
}

TEST_P(Runtimes, PublishedPortsAndCaptures) {
    PatchBuilder b = build({{"voice", "voice@1"}, {"phasor", "osc.phasor@1"}, {"sine", "osc.sine@1"},
                            {"scope", "analyzer@1"}, {"vca", "vca@1"}, {"out", "out@1"}},
                           {{"1", "voice.freq", "phasor.freq"}, {"2", "phasor.out", "sine.phase"},
                            {"3", "sine.out", "scope.in"}, {"4", "scope.out", "vca.in"}, {"5", "voice.gate", "vca.gain"},
                            {"6", "vca.out", "out.in"}});
    b.setParam(b.findNode("vca"), "level", 0.5f);
    auto graph = compiled(b, GetParam());
    // Three voices on notes 60, 72 and 84.
    for (int v = 0; v < 3; ++v) graph->voices().noteOn(v, 60 + 12 * v, 1.0f);
    Driver driver(*graph);
    se::graph::GraphReadings& readings = graph->readings();
    // Clears earlier readings so the published values cover only this render.
    readings.clearPublished();
    driver.render(480);
    // The VCA's output: the peak over the voices and the last sample of the last voice rendered.
    const int32_t vca = nodeIndex(*graph, "vca");
    const int32_t slot = readings.slot(size_t(vca), 0);
    EXPECT_NEAR(readings.peak(slot), 0.5f, 0.01f);
    EXPECT_TRUE(readings.hasSecond(slot));
    // The analyzer's capture of the last piece is the sum of the three sines.
    const int32_t scope = nodeIndex(*graph, "scope");
    const auto& capture = readings.scopeCaptureOf(readings.scopeIndex(size_t(scope)));
    // Each centred voice reaches the mix at half the level, through the VCA's 0.5, so the captured
    // sum is twice the left output.
    EXPECT_NEAR(capture[479], 2 * driver.left[479], 1e-5f) << "three sines at 0.5 mix to half the capture";
    se::PublishedPorts table;
    readings.publishPorts(table);
    EXPECT_EQ(table.value[slot].load(), readings.peak(slot));
    readings.clearPublished();
    readings.publishPorts(table);
    // After clearPublished, publishing writes zeros for both the value and the second value.
    EXPECT_EQ(table.value[slot].load(), 0.0f);
    EXPECT_EQ(table.second[slot].load(), 0.0f) << "no second value published in this buffer";
}

TEST_P(Runtimes, WithoutMasterTheVoiceMixGoesStraightOut) {
    auto graph = compiled(defaultPatch(), GetParam());
    graph->voices().noteOn(0, 69, 1.0f);
    float voiceLeft[64], voiceRight[64], left[64], right[64];
    for (int i = 0; i < 64; ++i) voiceLeft[i] = voiceRight[i] = float(i);
    // The voice mix passes through unchanged, so the ramp 0..63 appears in the output verbatim.
    graph->renderGlobal(voiceLeft, voiceRight, left, right, 64, 0);
    EXPECT_EQ(left[63], 63.0f);
    EXPECT_EQ(right[10], 10.0f);
}

TEST_P(Runtimes, LiveSettings) {
    auto graph = compiled(defaultPatch(), GetParam());
    const uint64_t vca = se::graph::idHash("vca");
    const auto vcaValue = [&] { return graph->topology().values(size_t(nodeIndex(*graph, "vca")))[0]; };
    // The call is accepted, but the stored level reads 1 afterwards.
    EXPECT_TRUE(graph->applyLiveSetting(vca, 0, 7));
    EXPECT_EQ(vcaValue(), 1.0f);
    EXPECT_TRUE(graph->applyLiveSetting(vca, 0, NAN)) << "NaN is accepted and ignored";
    EXPECT_EQ(vcaValue(), 1.0f);
    EXPECT_FALSE(graph->applyLiveSetting(vca, 1, 0.5f)) << "the VCA has one setting";
    // The plugin-parameter range is refused for a node that hosts no plugin.
    EXPECT_FALSE(graph->applyLiveSetting(vca, Graph::pluginParameterBase, 0.5f)) << "not a hosted node";
    EXPECT_FALSE(graph->applyLiveSetting(se::graph::idHash("nope"), 0, 0.5f));
    EXPECT_TRUE(graph->applyLiveSetting(se::graph::idHash("voice"), 0, 1.6f));
    // The voice node is node 0, and 1.6 snaps to 2, which selects legato mode.
    EXPECT_EQ(graph->topology().values(0)[0], 2.0f) << "a choice snaps to its step";
    EXPECT_EQ(graph->topology().voiceMode(), se::graph::VoiceMode::Legato);
}

TEST(Graph, LaneRuntimeMatchesClassicOnVoicesOfBothGroups) {
    // Lanes of both kernel groups, with the phasor and sine run through their per-lane adapters.
    auto classic = compiled(defaultPatch(), Runtime::Classic);
    auto lanes = compiled(defaultPatch(), Runtime::Lanes);
    Driver a(*classic), b(*lanes);
    for (Graph* g : {classic.get(), lanes.get()}) {
        // Voices 0, 5 and 9 play in both graphs at the same notes and velocities.
        g->voices().noteOn(0, 60, 1.0f);
        g->voices().noteOn(5, 67, 0.7f);
        g->voices().noteOn(9, 72, 0.4f);
    }
    a.render(2000);
    b.render(2000);
    // The two runtimes may differ by at most 1e-6 at any sample.
    for (size_t i = 0; i < 2000; ++i) ASSERT_NEAR(a.left[i], b.left[i], 1e-6f) << i;
}

// Every published output of a saw voice (the voice's five, oscillator, envelope, amplifier) reads the
// same in both runtimes, piece by piece: while every value holds, while the bend glides the frequency,
// while envelopes attack and release, and with voices in both kernel groups.
TEST(Graph, LaneRuntimePublishesTheReadingsOfClassic) {
    PatchBuilder patch = build({{"voice", "voice@1"}, {"osc", "osc.basic@1"}, {"env", "env.adsr@1"},
                                {"vca", "vca@1"}, {"out", "out@1"}},
                               {{"1", "voice.freq", "osc.freq"}, {"2", "osc.out", "vca.in"}, {"3", "voice.gate", "env.gate"},
                                {"4", "env.out", "vca.gain"}, {"5", "voice.velocity", "vca.gain2"},
                                {"6", "vca.out", "out.in"}});
    patch.setParam(patch.findNode("env"), "attack", 0.002f);
    patch.setParam(patch.findNode("env"), "sustain", 0.6f);
    patch.setParam(patch.findNode("env"), "release", 0.01f);
    auto classic = compiled(patch, Runtime::Classic);
    auto lanes = compiled(patch, Runtime::Lanes);
    Driver a(*classic), b(*lanes);
    for (Graph* g : {classic.get(), lanes.get()}) {
        g->voices().noteOn(1, 48, 0.9f);
        g->voices().noteOn(6, 55, 0.5f);
        g->voices().noteOn(12, 64, 0.3f);
    }
    // Forty pieces of 256 frames, with a bend, a modulation change, a note off and a new note
    // applied at the same piece in both graphs. The readings are cleared per piece so each table
    // reflects that piece alone.
    for (int piece = 0; piece < 40; ++piece) {
        for (Graph* g : {classic.get(), lanes.get()}) {
            if (piece == 10) g->voices().setBend(2);
            if (piece == 15) g->voices().setModulation(0.5f); // an output no input reads glides
            if (piece == 20) g->voices().noteOff(6);
            if (piece == 25) g->voices().noteOn(9, 70, 1.0f);
            g->readings().clearPublished();
        }
        a.render(256);
        b.render(256);
        const se::graph::GraphReadings &ra = classic->readings(), &rb = lanes->readings();
        se::PublishedPorts ta, tb;
        ra.publishPorts(ta);
        rb.publishPorts(tb);
        for (size_t n = 0; n < classic->topology().size(); ++n) {
            for (size_t o = 0; o < ra.slots(n).size(); ++o) {
                const int32_t slot = ra.slot(n, o);
                // Both runtimes must assign the same slot to each output. A negative slot marks an
                // unpublished output and is skipped.
                ASSERT_EQ(rb.slot(n, o), slot);
                if (slot < 0) continue;
                ASSERT_EQ(ta.value[slot].load(), tb.value[slot].load()) << "piece " << piece << " node " << n << " output " << o;
                ASSERT_EQ(ta.second[slot].load(), tb.second[slot].load()) << "piece " << piece << " node " << n << " output " << o;
            }
        }
    }
}

} // namespace
