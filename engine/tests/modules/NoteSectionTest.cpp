// The note modules inside a compiled patch: the note section runs them window by window, gathers
// the notes routed to the voices with their route's key, and hands their state across a new graph.
#include "core/NodeHash.h"
#include "core/Timeline.h"
#include "tests/graph/GraphTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using graphtest::compiled;
using graphtest::defaultPatch;
using graphtest::L;
using graphtest::link;
using graphtest::nodeIndex;
using graphtest::Nodes;
using se::graph::Graph;
using se::graph::LoadError;
using se::graph::NoteRecord;
using se::graph::PatchBuilder;
using se::graph::Runtime;

// Runs the note section over [from, to) in sixteenth windows, as the timeline does; every note it
// gathers for the receivers, and the heap operations made while it ran.
struct NoteSectionRunner {
    se::EngineTimeline timeline{};
    se_harmony harmony = se::defaultHarmony();
    uint64_t allocations = 0;

    std::vector<NoteRecord> run(Graph& graph, int64_t from, int64_t to) {
        std::vector<NoteRecord> gathered;
        // Reserving before the trap is built keeps the vector's own growth out of the count, as
        // long as one run gathers no more than 256 notes.
        gathered.reserve(256);
        // The trap counts heap operations from here until total() is read below, so it covers
        // every window of this run.
        vltest::AllocationTrap trap;
        for (int64_t t = from; t < to;) {
            // grid is the start of the window that holds t. end is the earlier of that window's
            // end and `to`, so a range that stops mid-window ends with a partial window.
            const int64_t grid = timeline.grid(t), end = std::min(grid + se::gridTicks, to);
            // A null result means the window made no notes. Records are copied out before the next
            // window is run.
            const se::graph::NoteBuffer* made = graph.notes().run(timeline, harmony, t, end, grid);
            if (made != nullptr)
                for (uint32_t e = 0; e < made->count; ++e) gathered.push_back(made->records[e]);
            // Jumping to end puts every window after the first on a grid boundary.
            t = end;
        }
        // allocations adds up across runs, so a check at the end of a test covers every run made
        // through this runner.
        allocations += trap.total();
        return gathered;
    }
};

// Starts from defaultPatch and adds the nodes, then the links. A link that fails is reported with
// its id, but the patch is still built and returned.
PatchBuilder withNotes(Nodes notes, std::initializer_list<L> links) {
    PatchBuilder b = defaultPatch();
    for (auto [id, type] : notes) b.addNode(id, type);
    for (const L& l : links) EXPECT_TRUE(link(b, l)) << l.id;
    return b;
}

// A single euclid node sends to the voices. One bar of 3840 ticks gives four notes, 960 ticks and
// 24000 samples apart. Each note carries the key of the route from node "euclid", port 0.
TEST(NoteSection, EuclidNotesReachTheVoicesWithTheirRouteKey) {
    auto graph = compiled(withNotes({{"euclid", "euclid@1"}}, {{"n1", "euclid.notes", "voice.notes"}}), Runtime::Classic);
    ASSERT_NE(graph, nullptr);
    NoteSectionRunner section;
    const auto notes = section.run(*graph, 0, 3840);
    const uint32_t key = se::graph::noteRouteKey(se::graph::idHash("euclid"), 0);
    // A zero key would be indistinguishable from a zero-filled record, so the key comparisons
    // below would prove nothing.
    ASSERT_NE(key, 0u);
    // Only the note at tick 0 is expected to get the extra 0.15; the other three keep the plain
    // 0.8.
    const float accented = 0.8f + 0.15f;
    const std::vector<NoteRecord> expected = {{0, 0, 120, 60, accented, key},
                                              {960, 24000, 120, 60, 0.8f, key},
                                              {1920, 48000, 120, 60, 0.8f, key},
                                              {2880, 72000, 120, 60, 0.8f, key}};
    ASSERT_EQ(notes.size(), expected.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].tick, expected[i].tick);
        EXPECT_EQ(notes[i].sampleTime, expected[i].sampleTime);
        EXPECT_EQ(notes[i].length, expected[i].length);
        EXPECT_EQ(notes[i].note, expected[i].note);
        // Velocity is compared exactly, so the expected sum is computed in float, as the module's
        // values are.
        EXPECT_EQ(notes[i].velocity, expected[i].velocity);
        EXPECT_EQ(notes[i].sourceKey, expected[i].sourceKey);
    }
    EXPECT_EQ(section.allocations, 0u);
    // Nothing was dropped for this bar: all four notes reached the gathered list.
    EXPECT_EQ(graph->notes().takeDroppedNotes(), 0u);
}

// euclid feeds chord, chord feeds chance, and chance feeds the voices.
TEST(NoteSection, ChainedModulesReshapeNotesAndKeepTheirPlaceAcrossAnEdit) {
    const auto patch = [](float velocity) {
        PatchBuilder b =
            withNotes({{"euclid", "euclid@1"}, {"chord", "chordnotes@1"}, {"chance", "chance@1"}},
                      {{"n1", "euclid.notes", "chord.in"},
                       {"n2", "chord.out", "chance.in"},
                       {"n3", "chance.out", "voice.notes"}});
        // With amount 1, every hit of the bar is expected to get through, so the four pitches
        // below are fixed.
        b.setParam(b.findNode("chance"), "amount", 1);
        // The velocity argument gives the edited graph a parameter that differs from the first
        // one.
        b.setParam(b.findNode("euclid"), "velocity", velocity);
        return b;
    };
    auto graph = compiled(patch(0.8f), Runtime::Classic);
    ASSERT_NE(graph, nullptr);
    NoteSectionRunner section;
    const auto pitchesOf = [](const std::vector<NoteRecord>& notes) {
        std::vector<int> out;
        for (const NoteRecord& n : notes) out.push_back(n.note);
        return out;
    };
    // Notes reaching the voices carry the key of the last module in the chain (chance, port 0),
    // not the key of euclid where they started.
    const uint32_t chanceKey = se::graph::noteRouteKey(se::graph::idHash("chance"), 0);
    const auto bar = section.run(*graph, 0, 3840);
    EXPECT_EQ(pitchesOf(bar), (std::vector<int>{60, 64, 67, 72}));
    for (const NoteRecord& n : bar) EXPECT_EQ(n.sourceKey, chanceKey);

    // The transport starts again: the arpeggio starts from its first note.
    graph->notes().reset();
    // After the reset, half a bar gives the first two chord pitches again.
    EXPECT_EQ(pitchesOf(section.run(*graph, 0, 1920)), (std::vector<int>{60, 64}));

    // An edit of the patch: the new graph's chord notes carry on where the old one was.
    auto edited = compiled(patch(0.6f), Runtime::Classic);
    ASSERT_NE(edited, nullptr);
    // State is taken after compiling and before the first run. Running from 1920 then gives the
    // third and fourth pitches, although the old graph was reset and only ran to 1920 afterwards.
    edited->takeStateFrom(*graph);
    EXPECT_EQ(pitchesOf(section.run(*edited, 1920, 3840)), (std::vector<int>{67, 72}));
    // The count covers all three runs, including the run on the new graph.
    EXPECT_EQ(section.allocations, 0u);
}

TEST(NoteSection, TwoDriftNodesWanderApartAndATakeRepeats) {
    auto graph = compiled(withNotes({{"a", "drift@1"}, {"b", "drift@1"}}, {}), Runtime::Classic);
    ASSERT_NE(graph, nullptr);
    const size_t a = size_t(nodeIndex(*graph, "a")), b = size_t(nodeIndex(*graph, "b"));
    // Each take uses a fresh runner with its own timeline seed. The same graph serves every take
    // without a reset.
    const auto wander = [&](uint64_t timelineSeed) {
        NoteSectionRunner section;
        section.timeline.seed = timelineSeed;
        std::vector<float> values[2];
        // Bars 0, 4, ... 60 give sixteen samples for each node. Each run covers only the first 240
        // ticks of its bar before both outputs are read.
        for (int64_t bar = 0; bar < 64; bar += 4) {
            section.run(*graph, bar * 3840, bar * 3840 + 240);
            values[0].push_back(graph->notes().valueOutput(a, 0));
            values[1].push_back(graph->notes().valueOutput(b, 0));
        }
        EXPECT_EQ(section.allocations, 0u);
        return std::vector<std::vector<float>>{values[0], values[1]};
    };
    const auto take = wander(1);
    EXPECT_NE(take[0], take[1]);      // two nodes draw different streams
    EXPECT_EQ(wander(1), take);       // the same timeline seed repeats the take
    EXPECT_NE(wander(2)[0], take[0]); // another take wanders elsewhere
}

// Note modules sharing their note buffers: a chain with a merge, a fan and a route from its middle
// gathers the same notes, and drops the same, as with a buffer for every port; a chain ten times
// longer holds no more buffers.
PatchBuilder noteChain(int length) {
    // e1 and e2 both feed chord (a merge), and e2 also fans out to side, which reaches the voices.
    // chord heads a chain of `length` chance modules, whose last module feeds play and then the
    // voices.
    PatchBuilder b = defaultPatch();
    for (auto [id, type] : {std::pair{"e1", "euclid@1"}, {"e2", "euclid@1"}, {"drift", "drift@1"},
                            {"chord", "chordnotes@1"}, {"play", "perform@1"}, {"side", "chance@1"}})
        b.addNode(id, type);
    b.setParam(b.findNode("e2"), "hits", 5);
    b.setParam(b.findNode("e2"), "note", 67);
    EXPECT_TRUE(link(b, {"a", "e1.notes", "chord.in"}));
    EXPECT_TRUE(link(b, {"b", "e2.notes", "chord.in"}));
    EXPECT_TRUE(link(b, {"c", "e2.notes", "side.in"}));
    EXPECT_TRUE(link(b, {"d", "side.out", "voice.notes"}));
    // previous holds "node.port"; the substr calls keep only the node id.
    std::string previous = "chord.out";
    for (int i = 0; i < length; ++i) {
        const std::string id = "c" + std::to_string(i);
        b.addNode(id, "chance@1");
        b.setParam(b.findNode(id), "amount", 0.97f);
        EXPECT_TRUE(b.addLink("x" + std::to_string(i), previous.substr(0, previous.find('.')), "out", id, "in"));
        // Modules 1, 4, 7, ... in the chain have drift on their amount, so a chain of length 1 has
        // none.
        if (i % 3 == 1) {
            EXPECT_TRUE(b.addLink("v" + std::to_string(i), "drift", "out", id, "amount"));
        }
        previous = id + ".out";
    }
    EXPECT_TRUE(b.addLink("p", previous.substr(0, previous.find('.')), "out", "play", "in"));
    EXPECT_TRUE(link(b, {"q", "play.out", "voice.notes"}));
    return b;
}

TEST(NoteSection, SharedNoteBuffersGatherTheSameNotes) {
    for (int length : {1, 5, 40}) {
        const PatchBuilder b = noteChain(length);
        std::vector<NoteRecord> gathered[2];
        uint32_t dropped[2] = {};
        size_t buffers[2] = {};
        // Each length is compiled twice, once without and once with shared buffers. The arrays are
        // indexed by the bool.
        for (bool share : {false, true}) {
            LoadError error;
            const auto graph = se::graph::compile(b, 512, error, Runtime::Classic, 48000, share);
            ASSERT_NE(graph, nullptr) << error.detail;
            NoteSectionRunner section;
            // Four bars of notes are gathered from each graph.
            gathered[share] = section.run(*graph, 0, 4 * 3840);
            dropped[share] = graph->notes().takeDroppedNotes();
            buffers[share] = graph->notes().bufferCount();
        }
        // More than eight notes are required so the comparison cannot pass on an almost empty
        // list.
        ASSERT_GT(gathered[0].size(), 8u) << length;
        ASSERT_EQ(gathered[1].size(), gathered[0].size()) << length;
        for (size_t i = 0; i < gathered[0].size(); ++i) {
            const NoteRecord &a = gathered[0][i], &c = gathered[1][i];
            // Each field must match, note by note in the same order, between the two graphs.
            EXPECT_TRUE(a.tick == c.tick && a.sampleTime == c.sampleTime && a.length == c.length && a.note == c.note &&
                        a.velocity == c.velocity && a.sourceKey == c.sourceKey)
                << length << ": note " << i;
        }
        EXPECT_EQ(dropped[1], dropped[0]) << length;
        // Sharing must hold strictly fewer buffers than one buffer for each port.
        EXPECT_LT(buffers[1], buffers[0]) << length;
    }
    const auto buffersOf = [](int length) { return compiled(noteChain(length), Runtime::Classic)->notes().bufferCount(); };
    // The 400-module chain must need no more buffers than the 40-module one.
    EXPECT_EQ(buffersOf(400), buffersOf(40));
}

} // namespace
