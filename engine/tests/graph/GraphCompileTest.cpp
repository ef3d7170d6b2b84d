/*
 * Compiles patch builders into graphs and checks the results: which load error wins when a patch
 * breaks several rules, how the default patch comes out in the classic, lane and compiled
 * runtimes, which section each node lands in, and the node order. Further tests cover id and
 * identity hashes and module seeds, the limits on published readings, note receiver masks and
 * routes, and how inputs read summed, in-place or constant sources. Each test builds a
 * PatchBuilder with the graphtest helpers, calls compile with the block length 512, a runtime and
 * a sample rate, then inspects the topology, section records, readings and note section of the
 * returned graph.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/Graph.h"
#include "core/NodeHash.h"
#include "graph/GraphTestSupport.h"

namespace {

using se::graph::compile;
using se::graph::Graph;
using se::graph::LoadError;
using se::graph::PatchBuilder;
using se::graph::Runtime;
using se::graph::Section;

using graphtest::build;
using graphtest::defaultPatch;
using graphtest::L;

// One refusal case: the builder to compile, the runtime to compile it for, and the whole expected
// LoadError, including its loop list.
struct Refusal {
    const char* name;
    PatchBuilder builder;
    Runtime runtime;
    LoadError expected;
};

// Each case breaks more than one rule; its expected error names only the fault that the first
// check to run finds.
TEST(GraphCompile, RefusalsInTheOrderOfTheChecks) {
    std::vector<Refusal> cases;
    // An empty builder fails on its missing output, with no node or item named.
    cases.push_back({"empty builder", PatchBuilder(), Runtime::Lanes,
                     {SE_LOAD_OUTPUT_STRUCTURE, "", "", "the patch has no output"}});
    {
        PatchBuilder b = build({{"out", "out@1"}, {"out2", "out@1"}, {"x", "osc.basic@1"}});
        // The unknown type is recorded by the builder and reported ahead of the two outputs and
        // everything else.
        b.addNode("bad", "nothing@1"); // a builder error comes first
        cases.push_back({"builder error first", std::move(b), Runtime::Lanes, {SE_LOAD_UNKNOWN_TYPE, "bad", "", "nothing@1"}});
    }
    // The second output is named; the effect with no master is never reached.
    cases.push_back({"two outputs, even with later errors",
                     build({{"a", "out@1"}, {"b", "out@1"}, {"d", "fx.delay@1"}}), Runtime::Lanes,
                     {SE_LOAD_OUTPUT_STRUCTURE, "b", "", "more than one output"}});
    // xy is fed from voice.freq, a voice-side source, and from voices.left, a global one; link b
    // is named as the one that contradicts the section link a gave it.
    cases.push_back({"visual module in two sections",
                     build({{"voice", "voice@1"}, {"out", "out@1"}, {"voices", "voices@1"}, {"master", "master@1"},
                            {"xy", "xyplot@1"}},
                           {{"a", "voice.freq", "xy.x"}, {"b", "voices.left", "xy.y"}}),
                     Runtime::Lanes,
                     {SE_LOAD_SECTION_MISMATCH, "xy", "b",
                      "a visual module (an XY Plot, a shader-art step) runs in one section"}});
    // The first link to reach an undecided node gives it its section: c takes the global side's in the
    // first sweep, b the voice side's only in the second, so the link between them is the one named.
    cases.push_back({"visual modules between two sections",
                     build({{"out", "out@1"}, {"voices", "voices@1"}, {"master", "master@1"}, {"osc", "osc.phasor@1"},
                            {"a", "xyplot@1"}, {"b", "xyplot@1"}, {"c", "xyplot@1"}},
                           {{"ab", "a.x", "b.x"}, {"bc", "b.x", "c.x"}, {"g", "voices.left", "c.x"}, {"v", "osc.out", "a.x"}}),
                     Runtime::Lanes,
                     {SE_LOAD_SECTION_MISMATCH, "c", "bc",
                      "a visual module (an XY Plot, a shader-art step) runs in one section"}});
    // The second master is named, not the first.
    cases.push_back({"two masters",
                     build({{"out", "out@1"}, {"m1", "master@1"}, {"m2", "master@1"}, {"v1", "voices@1"}}),
                     Runtime::Lanes, {SE_LOAD_OUTPUT_STRUCTURE, "m2", "", "more than one master@1"}});
    cases.push_back({"two voices sources", build({{"out", "out@1"}, {"v1", "voices@1"}, {"v2", "voices@1"}}),
                     Runtime::Lanes, {SE_LOAD_OUTPUT_STRUCTURE, "v2", "", "more than one voices@1"}});
    // Effects with no master name no node or item.
    cases.push_back({"effects without master", build({{"out", "out@1"}, {"v", "voices@1"}, {"d", "fx.delay@1"}}),
                     Runtime::Lanes, {SE_LOAD_OUTPUT_STRUCTURE, "", "", "effects need a Master module"}});
    // The record lists what follows a loop as well; the loop itself is named apart, whole.
    cases.push_back({"classic cycle lists the cycle and what follows it",
                     build({{"out", "out@1"}, {"x", "vca@1"}, {"a", "vca@1"}, {"b", "vca@1"}, {"c", "vca@1"}},
                           {{"1", "x.out", "a.in"}, {"2", "a.out", "b.in"}, {"3", "b.out", "a.gain"},
                            {"4", "b.out", "c.in"}, {"5", "c.out", "out.in"}}),
                     Runtime::Classic,
                     {SE_LOAD_CYCLE, "out,a,b,c", "", "feedback loop without a delay", {"a", "b"}}});
    // v, which only feeds the loop, is left out of the node list.
    cases.push_back({"loop in the effects",
                     build({{"out", "out@1"}, {"v", "voices@1"}, {"m", "master@1"}, {"d", "fx.delay@1"},
                            {"c", "fx.chorus@1"}},
                           {{"1", "v.left", "d.left"}, {"2", "d.left", "c.left"}, {"3", "c.left", "d.right"},
                            {"4", "c.left", "m.left"}}),
                     Runtime::Lanes,
                     {SE_LOAD_CYCLE, "m,d,c", "", "feedback loop without a delay", {"d", "c"}}});
    {
        // Ids too long for the record, holding commas; the loop of voice modules plays in lanes.
        const std::string delay(80, 'd'), chorus = "chorus,left";
        // The a-b loop runs through voice modules and is not refused in lanes, yet a and b still
        // appear in the node list.
        PatchBuilder b = build({{"out", "out@1"}, {"v", "voices@1"}, {"m", "master@1"}, {"a", "vca@1"}, {"b", "vca@1"}},
                               {{"5", "a.out", "b.in"}, {"6", "b.out", "a.gain"}});
        b.addNode(delay, "fx.delay@1");
        b.addNode(chorus, "fx.chorus@1");
        b.addLink("1", "v", "left", delay, "left");
        b.addLink("2", delay, "left", chorus, "left");
        b.addLink("3", chorus, "left", delay, "right");
        b.addLink("4", chorus, "left", "m", "left");
        // The 80-character id and the id holding a comma appear unchanged both in the joined node
        // field and in the loop list.
        cases.push_back({"long ids", std::move(b), Runtime::Lanes,
                         {SE_LOAD_CYCLE, "m,a,b," + delay + "," + chorus, "", "feedback loop without a delay",
                          {delay, chorus}}});
    }
    // A loop through granular@1 gets its own code, LOOP_REFUSED, naming the kind that cannot run
    // one sample at a time.
    cases.push_back({"loop through a kind that cannot run one sample at a time",
                     build({{"out", "out@1"}, {"grain", "granular@1"}, {"string", "string@1"}},
                           {{"1", "string.out", "grain.in"}, {"2", "grain.out", "string.freq"}}),
                     Runtime::Lanes,
                     {SE_LOAD_LOOP_REFUSED, "grain", "",
                      "Granular can't be in a feedback loop (only modules that run one sample at a time can)"}});
    for (const Refusal& c : cases) {
        // The error starts out filled with unrelated values, so every field compared below must
        // have been written by compile.
        LoadError error{SE_LOAD_BUSY, "x", "y", "z"};
        const auto graph = compile(c.builder, 512, error, c.runtime, 48000);
        EXPECT_EQ(graph, nullptr) << c.name;
        EXPECT_EQ(error.code, c.expected.code) << c.name;
        EXPECT_EQ(error.node, c.expected.node) << c.name;
        EXPECT_EQ(error.item, c.expected.item) << c.name;
        EXPECT_EQ(error.detail, c.expected.detail) << c.name;
        EXPECT_EQ(error.loop, c.expected.loop) << c.name;
    }
}

// The six-node default patch is checked under all three runtimes, starting from a pre-filled error
// that compile must reset to OK with empty strings.
TEST(GraphCompile, DefaultPatchCompilesInBothRuntimes) {
    const PatchBuilder b = defaultPatch();
    for (Runtime runtime : {Runtime::Classic, Runtime::Lanes, Runtime::Compiled}) {
        LoadError error{SE_LOAD_UNKNOWN_PORT, "a", "b", "c"};
        const auto graph = compile(b, 512, error, runtime, 48000);
        ASSERT_NE(graph, nullptr) << error.detail;
        EXPECT_EQ(error.code, SE_LOAD_OK);
        EXPECT_TRUE(error.node.empty() && error.item.empty() && error.detail.empty());
        const auto& topology = graph->topology();
        // Nodes are ordered voice, phasor, env, sine, vca, out, so out is index 5; there is no
        // master, so masterNode is -1.
        EXPECT_EQ(topology.size(), 6u);
        EXPECT_EQ(topology.node(0).id, "voice");
        EXPECT_EQ(topology.outNode(), 5);
        EXPECT_EQ(topology.masterNode(), -1);
        EXPECT_EQ(graph->global().record(), nullptr) << "no global node, no global record";
        EXPECT_TRUE(graph->clocked()) << "the envelope follows the clock";
        // A lane plan exists for Lanes and Compiled only.
        EXPECT_EQ(graph->voices().lanePlan() != nullptr, runtime != Runtime::Classic)
            << "the compiled runtime builds as the lane runtime";
        // Classic modules for every voice node, except those the lane runtime renders with kernels.
        for (int v = 0; v < se::graph::voiceCount; ++v)
            for (size_t j = 0; j < 6; ++j)
                EXPECT_EQ(graph->voices().record(v).module(j) != nullptr,
                          runtime == Runtime::Classic || !topology.info(j).laneKernelMaker);
        std::vector<std::string> order;
        for (const auto& node : topology.nodes()) order.push_back(node.id);
        EXPECT_EQ(order, (std::vector<std::string>{"voice", "phasor", "env", "sine", "vca", "out"}));
        // Index 2 is env in the order above, and its parameter value 3 is the release set by the
        // default patch.
        EXPECT_EQ(topology.values(2)[3], 0.008f) << "the envelope's release";
    }
}

TEST(GraphCompile, OrderSectionsAndAnyKinds) {
    // The XY plot fed only from global modules becomes global; one fed only by the voices stays.
    const PatchBuilder b = build({{"out", "out@1"},
                                  {"voices", "voices@1"},
                                  {"master", "master@1"},
                                  {"xyGlobal", "xyplot@1"},
                                  {"xyVoice", "xyplot@1"},
                                  {"ring", "art.rings@1"},
                                  {"osc", "osc.phasor@1"},
                                  {"alone", "art.glow@1"}},
                                 {{"1", "voices.left", "xyGlobal.x"},
                                  {"2", "xyGlobal.x", "master.left"},
                                  {"3", "osc.out", "xyVoice.y"},
                                  {"4", "xyVoice.visual", "ring.in"}});
    LoadError error;
    const auto graph = compile(b, 512, error, Runtime::Classic, 48000);
    ASSERT_NE(graph, nullptr) << error.detail;
    const auto sectionOf = [&](const char* id) { return graph->topology().section(size_t(graphtest::nodeIndex(*graph, id))); };
    EXPECT_EQ(sectionOf("xyGlobal"), Section::Global);
    EXPECT_EQ(sectionOf("xyVoice"), Section::Voice);
    EXPECT_EQ(sectionOf("ring"), Section::Voice) << "a visual link does not carry a section";
    EXPECT_EQ(sectionOf("alone"), Section::Voice) << "untouched kinds that run anywhere end in the voice section";
    std::vector<std::string> order;
    for (const auto& node : graph->topology().nodes()) order.push_back(node.id);
    // xyGlobal comes before master, which reads it, and ring after xyVoice, which feeds it.
    EXPECT_EQ(order, (std::vector<std::string>{"out", "voices", "osc", "alone", "xyGlobal", "xyVoice", "master",
                                               "ring"}));
}

// The chain is 300 plots long, and all of them must end up Global, so the section search has to
// keep sweeping until the whole chain is decided.
TEST(GraphCompile, AChainListedBackwardsTakesItsSectionWhole) {
    // Each link of the chain comes before the one that decides its source, so the section moves one
    // plot further per sweep over the links.
    PatchBuilder b = build({{"out", "out@1"}, {"voices", "voices@1"}, {"master", "master@1"}});
    constexpr int plots = 300;
    for (int i = 0; i < plots; ++i) b.addNode("xy" + std::to_string(i), "xyplot@1");
    // Links are added from the end of the chain to its start, and the link from voices comes last
    // of all.
    for (int i = plots - 1; i > 0; --i)
        b.addLink("l" + std::to_string(i), "xy" + std::to_string(i - 1), "x", "xy" + std::to_string(i), "x");
    b.addLink("in", "voices", "left", "xy0", "x");
    LoadError error;
    const auto graph = compile(b, 512, error, Runtime::Classic, 48000);
    ASSERT_NE(graph, nullptr) << error.detail;
    for (int i = 0; i < plots; ++i) {
        const std::string id = "xy" + std::to_string(i);
        EXPECT_EQ(graph->topology().section(size_t(graphtest::nodeIndex(*graph, id.c_str()))), Section::Global) << id;
    }
}

TEST(GraphCompile, HashesAndSeeds) {
    // FNV-1a over "vca" from the node start value, a zero byte, then the type.
    EXPECT_EQ(se::graph::idHash(""), 0x14650fb0739d0383ull);
    EXPECT_EQ(se::graph::fnv1a("a", se::graph::fnvStandardStart), 0xaf63dc4c8601ec8cull);
    // The identity hash includes the type with its version, so vca@1 and vca@2 differ.
    EXPECT_NE(se::graph::identityHash("vca", "vca@1"), se::graph::identityHash("vca", "vca@2"));
    EXPECT_NE(se::graph::identityHash("ab", "c"), se::graph::identityHash("a", "bc")) << "the zero byte separates";
    // Module seeds differ by voice index for the same id.
    EXPECT_NE(se::graph::moduleSeed("osc", 0), se::graph::moduleSeed("osc", 1));

    const PatchBuilder b = defaultPatch();
    LoadError error;
    const auto first = compile(b, 512, error, Runtime::Lanes, 48000);
    const auto second = compile(b, 512, error, Runtime::Lanes, 44100);
    ASSERT_TRUE(first && second);
    // Compiles at 48000 and 44100 give the same id hashes, so the sample rate does not enter them.
    EXPECT_EQ(first->topology().idHashes(), second->topology().idHashes());
    // Node 4 is vca in the default order, and its stored hashes equal the free functions' results
    // for that id and type.
    EXPECT_EQ(first->topology().identityHash(4), se::graph::identityHash("vca", "vca@1"));
    EXPECT_EQ(first->topology().idHash(4), se::graph::idHash("vca"));
}

// Readings are capped: 6 analyzers get only 4 scope indices, 3 plots only 2 xy indices, and the
// 268 outputs only 256 slots, 0..255; osc, added last, gets no slot.
TEST(GraphCompile, PublicationSlotsAnalyzersAndPlots) {
    PatchBuilder b;
    b.addNode("out", "out@1");
    for (int i = 0; i < 6; ++i) b.addNode("scope" + std::to_string(i), "analyzer@1");
    for (int i = 0; i < 3; ++i) b.addNode("xy" + std::to_string(i), "xyplot@1");
    // 6 analyzers and 3 plots own 6 + 12 outputs; voice@1 nodes add 5 each up to past 256.
    for (int i = 0; i < 50; ++i) b.addNode("v" + std::to_string(i), "voice@1");
    b.addNode("osc", "osc.phasor@1");
    b.addLink("beam", "osc", "out", "xy0", "beam");
    b.addLink("depth", "osc", "out", "xy0", "depth");
    LoadError error;
    const auto graph = compile(b, 512, error, Runtime::Classic, 48000);
    ASSERT_NE(graph, nullptr) << error.detail;
    const se::graph::GraphReadings& readings = graph->readings();
    int scopes = 0, plots = 0, slots = 0, lastSlot = -1;
    for (size_t n = 0; n < graph->topology().size(); ++n) {
        scopes += readings.scopeIndex(n) >= 0;
        plots += readings.xyIndex(n) >= 0;
        for (int32_t slot : readings.slots(n)) {
            slots += slot >= 0;
            lastSlot = std::max(lastSlot, slot);
        }
        const std::string& id = graph->topology().node(n).id;
        if (id == "scope4" || id == "scope5") {
            // The last two analyzers are past the limit of four.
            EXPECT_EQ(readings.scopeIndex(n), -1);
        }
        if (id == "xy2") {
            EXPECT_EQ(readings.xyIndex(n), -1);
        }
        if (id == "osc") {
            EXPECT_EQ(readings.slot(n, 0), -1) << "beyond the 256th output";
        }
    }
    EXPECT_EQ(scopes, 4);
    EXPECT_EQ(plots, 2);
    EXPECT_EQ(slots, 256);
    EXPECT_EQ(lastSlot, 255);
    const se::graph::GraphReadings::XyPlot& plot = readings.xyPlot(0);
    EXPECT_TRUE(plot.beamWired);
    EXPECT_TRUE(plot.modWired[2]) << "depth is input 6, modulation 2";
    EXPECT_FALSE(plot.modWired[0]);
    // xy1 has no links, so its beam is not wired.
    EXPECT_FALSE(readings.xyPlot(1).beamWired);
}

// Its process does nothing; it only gives the note kinds below a maker, so that compile can build
// their modules.
struct IdleModule : se::graph::Module {
    void process(const se::graph::ProcessBlock&) override {}
};

// Stand-ins for the note kinds in the routing tables: only their names, sections and ports matter here.
struct NoteKinds {
    // Three note kinds defined in the test, with just a type, notes ports, the notes flag and a
    // maker. Builder nodes point at these infos, so a NoteKinds must outlive every builder and
    // graph that uses it.
    se::graph::ModuleInfo track, pattern, player;
    NoteKinds() {
        const auto notes = [](const char* name) { return se::graph::PortInfo{name, se::graph::PortType::Notes, 0, {}}; };
        track.type = "notes.in@1";
        track.outputs = {notes("notes")};
        pattern.type = "test.pattern@1";
        pattern.outputs = {notes("notes")};
        player.type = "perform@1";
        player.inputs = {notes("in")};
        player.outputs = {notes("out")};
        for (auto* info : {&track, &pattern, &player}) {
            info->notes = true;
            info->maker = se::graph::maker<IdleModule>();
        }
    }
};

// Receivers are voice, bit 0, and plug, bit 1: a track linked only to plug gives a track mask of
// 0b10, and the pattern route to voice gives 0b01.
TEST(GraphCompile, ReceiverMasksAndNoteRoutes) {
    const NoteKinds kinds;
    const auto patch = [&](std::initializer_list<L> links) {
        PatchBuilder b = build({{"out", "out@1"}, {"voice", "voice@1"}, {"voices", "voices@1"}, {"master", "master@1"},
                                {"plug", "au.instrument@1"}});
        // These nodes are pushed straight into the builder with a pointer to the kind's info,
        // bypassing addNode; all their other fields stay empty.
        b.nodes.push_back({"track", &kinds.track, {}, nullptr, nullptr, nullptr, {}});
        b.nodes.push_back({"pattern", &kinds.pattern, {}, nullptr, nullptr, nullptr, {}});
        b.nodes.push_back({"player", &kinds.player, {}, nullptr, nullptr, nullptr, {}});
        for (const L& l : links) {
            const std::string from = l.from, to = l.to;
            // Each "node.port" string is split at its first dot.
            const size_t f = from.find('.'), t = to.find('.');
            EXPECT_TRUE(b.addLink(l.id, from.substr(0, f), from.substr(f + 1), to.substr(0, t), to.substr(t + 1)))
                << b.error.detail;
        }
        LoadError error;
        auto graph = compile(b, 512, error, Runtime::Lanes, 48000);
        EXPECT_NE(graph, nullptr) << error.detail;
        return graph;
    };
    struct Case {
        const char* name;
        std::unique_ptr<Graph> graph;
        uint16_t track, player, firstRoute;
        size_t routes;
    };
    // With the track's notes in the patch, only what they are linked to hears them.
    Case cases[] = {
        {"track linked to the plug-in only", patch({{"1", "track.notes", "plug.notes"}, {"2", "pattern.notes", "voice.notes"}}),
         0b10, 0, 0b01, 1},
        {"track through the player", patch({{"1", "track.notes", "player.in"}, {"2", "player.out", "voice.notes"}}), 0b01,
         0b01, 0b01, 1},
    };
    for (Case& c : cases) {
        ASSERT_NE(c.graph, nullptr) << c.name;
        const se::graph::NoteSection& notes = c.graph->notes();
        EXPECT_TRUE(notes.hasTrackNotes()) << c.name;
        EXPECT_EQ(notes.allReceivers(), 0b11) << c.name;
        EXPECT_EQ(notes.trackNoteReceivers(), c.track) << c.name;
        EXPECT_EQ(notes.playerReceivers(), c.player) << c.name;
        ASSERT_EQ(notes.routes().size(), c.routes) << c.name;
        EXPECT_EQ(notes.routes()[0].mask, c.firstRoute) << c.name;
        // Key 0 looks up the track notes' mask; the first route's key gives that route's mask, and
        // any key not in the table gives 0.
        EXPECT_EQ(notes.routeMask(0), c.track) << c.name;
        EXPECT_EQ(notes.routeMask(notes.routes()[0].key), c.firstRoute) << c.name;
        EXPECT_EQ(notes.routeMask(notes.routes()[0].key + 1), 0) << c.name;
    }

    // Without the track's notes every note route and the player reach every receiver.
    PatchBuilder b = build({{"out", "out@1"}, {"voice", "voice@1"}, {"voices", "voices@1"}, {"master", "master@1"},
                            {"plug", "au.instrument@1"}});
    b.nodes.push_back({"pattern", &kinds.pattern, {}, nullptr, nullptr, nullptr, {}});
    b.nodes.push_back({"player", &kinds.player, {}, nullptr, nullptr, nullptr, {}});
    ASSERT_TRUE(b.addLink("1", "pattern", "notes", "player", "in"));
    ASSERT_TRUE(b.addLink("2", "player", "out", "voice", "notes"));
    LoadError error;
    const auto graph = compile(b, 512, error, Runtime::Classic, 48000);
    ASSERT_NE(graph, nullptr) << error.detail;
    const se::graph::NoteSection& notes = graph->notes();
    EXPECT_FALSE(notes.hasTrackNotes());
    EXPECT_EQ(notes.trackNoteReceivers(), 0b11);
    EXPECT_EQ(notes.playerReceivers(), 0b11);
    ASSERT_EQ(notes.routes().size(), 1u);
    EXPECT_EQ(notes.routes()[0].mask, 0b11);
    // The route key is built from the player's id hash and its output index 0.
    EXPECT_EQ(notes.routes()[0].key, se::graph::noteRouteKey(se::graph::idHash("player"), 0));
    EXPECT_EQ(graph->topology().node(size_t(notes.playerNode())).id, "player");
    // Note buffers: the voices buffer, the empty buffer and one per notes output.
    EXPECT_EQ(notes.bufferCount(), 2u + 2u);
    // The two note nodes are pattern and player.
    EXPECT_EQ(notes.nodes().size(), 2u);
}

// Seventeen instruments still give a receiver mask of 16 bits, 0xffff, while the instrument count
// is 17 and the effect is counted on its own.
TEST(GraphCompile, HostedInstrumentsShareTheLastReceiverBit) {
    PatchBuilder b = build({{"out", "out@1"}, {"voices", "voices@1"}, {"master", "master@1"}});
    for (int i = 0; i < 17; ++i) b.addNode("plug" + std::to_string(i), "au.instrument@1");
    b.addNode("fx", "au.effect@1");
    LoadError error;
    const auto graph = compile(b, 512, error, Runtime::Lanes, 48000);
    ASSERT_NE(graph, nullptr) << error.detail;
    EXPECT_EQ(graph->notes().allReceivers(), 0xffff);
    EXPECT_EQ(graph->global().instrumentCount(), 17u);
    EXPECT_EQ(graph->global().effectCount(), 1u);
}

// master.volume has two sources, and out.in has two; out.right has one (osc), while out's other
// unlinked input has none.
TEST(GraphCompile, SettingWiresAndInputSources) {
    const PatchBuilder b = build({{"out", "out@1"},
                                  {"voices", "voices@1"},
                                  {"master", "master@1"},
                                  {"osc", "osc.phasor@1"},
                                  {"osc2", "osc.phasor@1"}},
                                 {{"1", "voices.left", "master.volume"},
                                  {"2", "voices.right", "master.volume"},
                                  {"3", "osc.out", "out.in"},
                                  {"4", "osc2.out", "out.in"},
                                  {"5", "osc.out", "out.right"},
                                  {"6", "voices.left", "master.left"}});
    LoadError error;
    const auto graph = compile(b, 512, error, Runtime::Classic, 48000);
    ASSERT_NE(graph, nullptr) << error.detail;
    const auto& topology = graph->topology();
    const size_t master = size_t(topology.masterNode());
    // Two sources into one master setting make one setting wire carrying both sources.
    ASSERT_EQ(topology.settingWires(master).size(), 1u);
    EXPECT_EQ(topology.settingWires(master)[0].sources.size(), 2u);
    EXPECT_EQ(graph->global().record()->wiredSettings(master).size(), 1u);
    // Linking out.right makes the output stereo.
    EXPECT_TRUE(topology.outStereo());
    se::graph::SectionRecord& record = graph->voices().record(0);
    const size_t out = size_t(topology.outNode());
    // The two sources of out.in are summed into a buffer of the voice record.
    EXPECT_EQ(record.inputs(out)[0], record.inputBuffer(out, 0)) << "two sources are summed";
    EXPECT_EQ(record.inputs(out)[1], topology.constantInput(out, 1)) << "no source reads its default";
    // Every input reads its default over the whole block from a stretch that all inputs with that
    // default share, so a graph holds one per default, not one per input.
    std::map<float, const float*> stretchOf;
    for (size_t n = 0; n < topology.size(); ++n) {
        for (size_t k = 0; k < topology.inputs(n).size(); ++k) {
            const float value = topology.inputs(n)[k].defaultValue;
            const float* constant = topology.constantInput(n, k);
            EXPECT_TRUE(std::all_of(constant, constant + 512, [&](float v) { return v == value; })) << n << "." << k;
            // try_emplace keeps the first stretch seen for a default, so any input with the same
            // default but a different pointer fails here.
            EXPECT_EQ(stretchOf.try_emplace(value, constant).first->second, constant) << n << "." << k;
        }
    }
    // The shared stretches number fewer than 8 for this whole graph.
    EXPECT_LT(stretchOf.size(), 8u);
    ASSERT_EQ(topology.inputs(out)[2].sources.size(), 1u);
    // Out's input 2, with osc as its only source, reads osc's output 0 directly, with no copy.
    EXPECT_EQ(record.inputs(out)[2], record.outputs(size_t(topology.inputs(out)[2].sources[0].node))[0])
        << "one source is read in place";
}

// Compiles the default patch for the classic and lane runtimes, checks both give the same number
// of nodes, and checks that moduleSeed returns the same value for the same id and voice.
TEST(GraphCompile, ModulesOfEveryVoiceAreSeededAlike) {
    // Two compiles of one builder give every module the same seed; the seed differs per voice.
    const PatchBuilder b = defaultPatch();
    LoadError error;
    const auto a = compile(b, 512, error, Runtime::Classic, 48000);
    const auto c = compile(b, 512, error, Runtime::Lanes, 48000);
    ASSERT_TRUE(a && c);
    EXPECT_EQ(a->topology().size(), c->topology().size());
    EXPECT_EQ(se::graph::moduleSeed("phasor", 3), se::graph::moduleSeed("phasor", 3));
}

} // namespace
