// The whole patch: the note lane above the sound graph, the links between them, the final order;
// and which modules carry audio.
#include "FlowFixtures.h"
#include "app/flow/FlowLayout.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/LoadShapes.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace flowfixtures;

FlowLayout::LinkPath moved(FlowLayout::LinkPath path, double dx, double dy) {
    for (auto& segment : path.segments)
        for (FlowPoint* point : {&segment.start, &segment.control1, &segment.control2, &segment.end})
            *point = point->offsetBy(dx, dy);
    return path;
}

// Two note generators, one feeding the other, before a voice that plays an oscillator.
Patch withNotes() {
    return patch({node("e", "euclid@1", 0), node("c", "chords@1", 1), node("v", "voice@1", 2),
                  node("osc", "osc@1", 3), node("a", "amp@1", 4), node("o", "out@1", 5)},
                 {link("n1", "e.notes", "c.notes"), link("n2", "c.notes", "v.notes"),
                  link("s1", "v.freq", "osc.freq"), link("s2", "osc.out", "a.in"),
                  link("s3", "a.out", "o.in"), link("s4", "v.gate", "a.gain")});
}

TEST(PatchLayout, WithoutBothPartsItIsTheLayeredLayoutOfTheWhole) {
    const Patch noNotes =
        patch({node("osc", "osc@1", 0), node("o", "out@1", 1)}, {link("l1", "osc.out", "o.in")});
    EXPECT_EQ(layoutOf(noNotes), graphOf(noNotes));
    EXPECT_EQ(layoutOf(noNotes).noteLane, std::nullopt);
    const Patch onlyNotes =
        patch({node("e", "euclid@1", 0), node("c", "chords@1", 1)}, {link("n1", "e.notes", "c.notes")});
    EXPECT_EQ(layoutOf(onlyNotes), graphOf(onlyNotes));
    EXPECT_EQ(layoutOf(onlyNotes).noteLane, std::nullopt);
    // Two nodes of one note generator's id still count once against the three nodes.
    const Patch repeated = patch({node("e", "euclid@1", 0), node("e", "euclid@1", 1), node("o", "out@1", 2)});
    EXPECT_NE(layoutOf(repeated).noteLane, std::nullopt);
    // With an empty catalogue nothing is a note generator.
    const FlowCatalog empty;
    EXPECT_EQ(FlowLayout(withNotes(), empty, Metrics::standard(), host()),
              FlowLayout::layoutGraph(withNotes(), empty, Metrics::standard(), host()));
    EXPECT_EQ(FlowLayout(withNotes(), empty, Metrics::standard(), host()).noteLane, std::nullopt);
}

TEST(PatchLayout, TheNoteLaneStandsAboveTheSoundGraph) {
    const Patch sound = withNotes();
    const FlowLayout layout = layoutOf(sound);
    const FlowLayout lane = graphOf(FlowLayout::subPatch(sound, {"e", "c"}, true));
    const FlowLayout rest = graphOf(FlowLayout::subPatch(sound, {"e", "c"}, false));
    const double noteHeight = lane.size.height;

    // The lane moves down by the label strip; the sound graph right by a column gap and below the lane.
    for (const std::string id : {"e", "c"}) {
        FlowLayout::NodeBox expected = lane.node(id)->offsetBy(0, 16);
        if (id == "c") expected.outputs[0].linkKind = LinkKind::midi; // the lane link
        EXPECT_EQ(*layout.node(id), expected) << id;
    }
    for (const std::string id : {"v", "osc", "a", "o"}) {
        FlowLayout::NodeBox expected = rest.node(id)->offsetBy(32, noteHeight + 24);
        if (id == "v") expected.inputs[0].linkKind = LinkKind::midi;
        EXPECT_EQ(*layout.node(id), expected) << id;
    }
    EXPECT_EQ(path(layout, "n1"), moved(*std::find_if(lane.links.begin(), lane.links.end(),
                                                      [](const auto& p) { return p.id == "n1"; }),
                                        0, 16));
    for (const std::string id : {"s1", "s2", "s3", "s4"})
        EXPECT_EQ(path(layout, id), moved(*std::find_if(rest.links.begin(), rest.links.end(),
                                                        [&](const auto& p) { return p.id == id; }),
                                          32, noteHeight + 24))
            << id;

    EXPECT_EQ(layout.noteLane, (FlowRect{7, 7, lane.size.width - 14, noteHeight + 2}));
    EXPECT_EQ(layout.size, (FlowSize{std::max(lane.size.width, 32 + rest.size.width),
                                     noteHeight + 24 + rest.size.height}));
    EXPECT_EQ(layout.crossings, lane.crossings + rest.crossings);
    EXPECT_EQ(layout.metrics, Metrics::standard());
}

TEST(PatchLayout, ALaneLinkIsOneFreeCurveBetweenItsAnchors) {
    const FlowLayout layout = layoutOf(withNotes());
    const FlowLayout::LinkPath& lane = path(layout, "n2");
    EXPECT_EQ(lane.kind, LinkKind::midi);
    EXPECT_EQ(lane.fromKind, PortKind::notes);
    EXPECT_EQ(lane.toKind, PortKind::notes);
    const FlowPoint p0 = layout.node("c")->output("notes")->position;
    const FlowPoint p3 = layout.node("v")->input("notes")->position;
    // It runs backwards (the voice stands left of the chords), so it bends by at least 1.6 column gaps.
    ASSERT_LT(p3.x - p0.x, 32);
    const double d = std::max(51.2, std::abs(p3.y - p0.y) * 0.45);
    EXPECT_EQ(lane.segments,
              (std::vector<FlowLayout::Segment>{{p0, {p0.x + d, p0.y}, {p3.x - d, p3.y}, p3}}));
}

TEST(PatchLayout, LaneLinksBendByTheirHorizontalDistanceOrAtLeastByAColumnGapAndAHalf) {
    // The chords' level feeds the gain of an amplifier two columns into the sound graph, and the
    // frequency of an oscillator in the graph's first column, left of the chords.
    // A third link drops to an amplifier stacked far down the first column, under five others.
    Patch sound = patch({node("c", "chords@1", 0), node("osc", "osc@1", 1), node("f", "filter@1", 2),
                         node("a", "amp@1", 3), node("v", "view.scope@1", 4)},
                        {link("s1", "osc.out", "f.in"), link("s2", "f.out", "a.in"),
                         link("far", "c.level", "a.gain"), link("near", "c.level", "osc.freq"),
                         link("value", "c.level", "v.value"), link("drop", "c.level", "deep.gain")});
    for (int i = 0; i < 5; ++i) sound.nodes.push_back(node("stack" + std::to_string(i), "amp@1", 5 + i));
    sound.nodes.push_back(node("deep", "amp@1", 10));
    const FlowLayout layout = layoutOf(sound);
    const FlowLayout::Segment& drop = path(layout, "drop").segments.at(0);
    ASSERT_GT(std::abs(drop.end.y - drop.start.y) * 0.45, 51.2);
    EXPECT_DOUBLE_EQ(drop.control1.x - drop.start.x, std::abs(drop.end.y - drop.start.y) * 0.45);
    for (const std::string id : {"far", "near"}) {
        const FlowLayout::LinkPath& wire = path(layout, id);
        ASSERT_EQ(wire.segments.size(), 1u);
        const FlowLayout::Segment& s = wire.segments[0];
        const double dx = s.end.x - s.start.x;
        const double bend = s.control1.x - s.start.x;
        if (id == "far") {
            ASSERT_GT(dx, 32);
            EXPECT_DOUBLE_EQ(bend, dx * 0.5);
        } else {
            ASSERT_LE(dx, 32);
            EXPECT_DOUBLE_EQ(bend, std::max(51.2, std::abs(s.end.y - s.start.y) * 0.45));
        }
        EXPECT_DOUBLE_EQ(s.end.x - s.control2.x, bend);
        EXPECT_EQ(wire.kind, LinkKind::control);
    }
    // From a value output to a value input: control.
    EXPECT_EQ(path(layout, "value").kind, LinkKind::control);
}

TEST(PatchLayout, ALaneLinkToAPortThatIsNotListedGetsAnAnchor) {
    Patch sound = withNotes();
    sound.links.push_back(link("x1", "e.notes", "a.trig"));      // a's inputs are "in" and "gain"
    sound.links.push_back(link("x2", "e.ghost", "v.notes"));     // e has no output "ghost"
    sound.links.push_back(link("x3", "e.nowhere", "a.nothing")); // neither end listed
    sound.links.push_back(link("x4", "e.notes", "missing.in"));  // no such module: not drawn
    const FlowLayout layout = layoutOf(sound);
    const FlowLayout::NodeBox& a = *layout.node("a");
    const FlowLayout::NodeBox& e = *layout.node("e");

    const FlowLayout::PortAnchor* trig = a.input("trig");
    ASSERT_NE(trig, nullptr);
    FlowLayout::PortAnchor expected;
    expected.name = "trig";
    expected.isInput = true;
    expected.position = {a.frame.minX(), a.frame.midY()};
    expected.linkKind = LinkKind::midi; // its source is a notes port
    expected.kind = PortKind::notes;    // the kind of the generator's output
    EXPECT_EQ(*trig, expected);
    EXPECT_EQ(path(layout, "x1").toKind, PortKind::notes);

    const FlowLayout::PortAnchor* ghost = e.output("ghost");
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->position, (FlowPoint{e.frame.maxX(), e.frame.midY()}));
    EXPECT_EQ(ghost->kind, PortKind::notes);
    EXPECT_EQ(ghost->type, PortType::signal);
    EXPECT_EQ(path(layout, "x2").kind, LinkKind::midi); // its target is a notes port
    EXPECT_EQ(layout.node("v")->input("notes")->linkKind, LinkKind::midi);

    EXPECT_EQ(e.output("nowhere")->kind, PortKind::control);
    EXPECT_EQ(a.input("nothing")->kind, PortKind::control);
    EXPECT_EQ(path(layout, "x3").kind, LinkKind::control);
    EXPECT_EQ(a.inputs.back().name, "nothing");
    EXPECT_EQ(
        std::count_if(layout.links.begin(), layout.links.end(), [](const auto& p) { return p.id == "x4"; }),
        0);
}

TEST(PatchLayout, BoxesComeInRackOrderAndPathsInIdOrder) {
    Patch sound = withNotes();
    sound.nodes[0].rack.order = 9; // e, the first note generator, now last
    sound.nodes[4].rack.order = 2; // a, level with v
    sound.links[0].id = "z1";
    const FlowLayout layout = layoutOf(sound);
    std::vector<std::string> ids, links;
    for (const auto& box : layout.nodes) ids.push_back(box.id.str());
    for (const auto& link : layout.links) links.push_back(link.id.str());
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "v", "osc", "o", "e"}));
    EXPECT_EQ(links, (std::vector<std::string>{"n2", "s1", "s2", "s3", "s4", "z1"}));
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(layout.place(ids[i]), i);
}

TEST(PatchLayout, CutDownPatchesKeepEverythingElse) {
    Patch sound = withNotes();
    sound.schemaVersion = 2;
    sound.meta.author = "Ada";
    sound.macros.push_back({"m1", "Brightness", 0.5f, {}});
    const Patch lane = FlowLayout::subPatch(sound, {"e", "c"}, true);
    EXPECT_EQ(ids(lane.nodes), (std::vector<std::string>{"e", "c"}));
    EXPECT_EQ(wires(lane.links), (std::vector<std::string>{"n1: e.notes -> c.notes"}));
    EXPECT_EQ(lane.schemaVersion, 2);
    EXPECT_EQ(lane.id, sound.id);
    EXPECT_EQ(lane.name, sound.name);
    EXPECT_EQ(lane.meta, sound.meta);
    EXPECT_EQ(lane.macros, sound.macros);
    const Patch rest = FlowLayout::subPatch(sound, {"e", "c"}, false);
    EXPECT_EQ(ids(rest.nodes), (std::vector<std::string>{"v", "osc", "a", "o"}));
    EXPECT_EQ(rest.links.size(), 4u);
    EXPECT_TRUE(FlowLayout::subPatch(sound, {}, true).nodes.empty());
    EXPECT_TRUE(FlowLayout::subPatch(sound, {}, true).links.empty());
    EXPECT_EQ(FlowLayout::subPatch(sound, {}, false), sound);
}

TEST(PatchLayout, MovingABoxMovesItsFrameAndAnchorsOnly) {
    const FlowLayout layout = graphOf(patch({node("a", "amp@1")}));
    const FlowLayout::NodeBox box = layout.nodes[0];
    const FlowLayout::NodeBox moved = box.offsetBy(32, -5.5);
    FlowLayout::NodeBox expected = box;
    expected.frame = {box.frame.x + 32, box.frame.y - 5.5, box.frame.width, box.frame.height};
    for (auto* side : {&expected.inputs, &expected.outputs})
        for (auto& anchor : *side) anchor.position = {anchor.position.x + 32, anchor.position.y - 5.5};
    EXPECT_EQ(moved, expected);
}

// "Tone Core": a filter swept by an envelope, made into a module of your own; the filtered input
// leaves at "out", the envelope at "out2".
Patch::Node toneCore(std::string id) {
    return group(std::move(id),
                 {input("in", 0), input("gate", 0), node("f", "filter@1", 1), node("env", "env@1", 1),
                  output("out", 2), output("out2", 2)},
                 {link("i1", "in.out", "f.in"), link("i2", "gate.out", "env.gate"),
                  link("i3", "env.out", "f.cutoff"), link("i4", "f.out", "out.in"),
                  link("i5", "env.out", "out2.in")});
}

// A module of your own whose input "side" passes straight to its output "thru", and "cv" to "ctl".
Patch::Node passThrough(std::string id) {
    return group(std::move(id), {input("side", 0), input("cv", 0), output("thru", 1), output("ctl", 1)},
                 {link("i1", "side.out", "thru.in"), link("i2", "cv.out", "ctl.in")});
}

TEST(AudioCarryingNodes, AudioSpreadsFromSoundSourcesIntoPortsNamedIn) {
    Patch::Node marked = input("mark", 0);
    marked.params["flow.carriesAudio"] = 1;
    Patch::Node half = input("half", 0);
    half.params["flow.carriesAudio"] = 0.5f;
    const struct {
        const char* name;
        Patch sound;
        std::set<std::string> carrying;
    } cases[] = {
        {"a chain",
         patch({node("osc", "osc.sine@1"), node("f", "filter@1"), node("a", "amp@1")},
               {link("l1", "osc.out", "f.in"), link("l2", "f.out", "a.in")}),
         {"osc", "f", "a"}},
        {"into the cutoff",
         patch({node("osc", "osc.sine@1"), node("f", "filter@1")}, {link("l1", "osc.out", "f.cutoff")}),
         {"osc"}},
        {"two hops listed in reverse",
         patch({node("a", "amp@1"), node("f", "filter@1"), node("s", "string@1")},
               {link("l2", "f.out", "a.in"), link("l1", "s.out", "f.in")}),
         {"s", "f", "a"}},
        {"every kind of source",
         patch({node("o", "osc.anything@3"), node("s", "string@1"), node("fm", "fm.op@1"),
                node("x", "exciter@1"), node("h", "hammer@1"), node("c", "string.cello@1"),
                node("n", "noise@1"), node("so", "osc@1")}),
         {"o", "s", "fm", "x", "h", "c"}},
        {"module inputs marked",
         patch({marked, half, node("f", "filter@1")}, {link("l1", "mark.out", "f.in")}),
         {"mark", "f"}},
        {"a cycle",
         patch({node("osc", "osc.sine@1"), node("a", "amp@1"), node("b", "amp@1")},
               {link("l1", "osc.out", "a.in"), link("l2", "a.out", "b.in"), link("l3", "b.out", "a.in")}),
         {"osc", "a", "b"}},
        {"a module of your own sounding inside",
         patch({group("g", {node("osc", "osc.sine@1"), output("out", 1)}, {link("i1", "osc.out", "out.in")}),
                node("a", "amp@1")},
               {link("l1", "g.out", "a.in")}),
         {"g", "a"}},
        {"a module of your own passing on no sound",
         patch({group("q", {node("lfo", "lfo@1"), output("out", 1)}, {link("i1", "lfo.out", "out.in")}),
                node("a", "amp@1")},
               {link("l1", "q.out", "a.in")}),
         {}},
        {"a module of your own passing its envelope on",
         patch({node("osc", "osc.sine@1"), toneCore("tone"), node("a", "amp@1")},
               {link("l1", "osc.out", "tone.in"), link("l2", "tone.out2", "a.in")}),
         {"osc", "tone"}},
        {"audio straight through a module of your own",
         patch({node("osc", "osc.sine@1"), passThrough("g"), node("a", "amp@1")},
               {link("l1", "osc.out", "g.side"), link("l2", "g.thru", "a.in")}),
         {"osc", "g", "a"}},
        {"audio through a module of your own by another output",
         patch({node("osc", "osc.sine@1"), passThrough("g"), node("a", "amp@1")},
               {link("l1", "osc.out", "g.cv"), link("l2", "g.thru", "a.in")}),
         {"osc", "g"}},
        {"a module of your own fed no audio",
         patch({node("lfo", "lfo@1"), passThrough("g"), node("a", "amp@1")},
               {link("l1", "lfo.out", "g.side"), link("l2", "g.thru", "a.in")}),
         {}},
        {"nothing", patch({node("f", "filter@1")}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(FlowLayout::audioCarryingNodes(c.sound), c.carrying) << c.name;
}

// A module of your own passes audio on by the outputs it reaches inside, its inputs that audio
// reaches outside counting as sources there, at every level of nesting: what its other outputs carry
// is drawn as control, however audio reaches the module.
TEST(AudioCarryingNodes, WiresFromAModuleOfYourOwnCarryAudioOnlyWhereItReachesInside) {
    // "Tone Core" fed the oscillator and the voice's gate, its outputs into a mixer (whose ports take
    // any signal) and the amplifier's gain.
    const auto fed = [](Patch::Node module, std::vector<Patch::Link> more = {}) {
        std::vector<Patch::Link> links{link("s1", "osc.out", "tone.in"), link("s2", "v.gate", "tone.gate"),
                                       link("o1", "tone.out", "m.p"), link("o2", "tone.out2", "a.gain")};
        for (Patch::Link& extra : more) links.push_back(std::move(extra));
        return patch({node("osc", "osc.sine@1", 0), node("v", "voice@1", 0), node("lfo", "lfo@1", 0),
                      std::move(module), node("m", "mix@1", 2), node("a", "amp@1", 2)},
                     std::move(links));
    };
    // "tone" wrapping Tone Core ("core") with ports of the same names.
    Patch::Node wrapped = group(
        "tone", {input("in", 0), input("gate", 0), toneCore("core"), output("out", 2), output("out2", 2)},
        {link("w1", "in.out", "core.in"), link("w2", "gate.out", "core.gate"),
         link("w3", "core.out", "out.in"), link("w4", "core.out2", "out2.in")});
    // The inside of a module as the flow area draws it: its input "in" marked as carrying audio.
    Patch::Node marked = input("lvl/in", 0);
    marked.params["flow.carriesAudio"] = 1;
    const Patch level = patch(
        {marked, input("lvl/gate", 0), toneCore("lvl/core"), output("lvl/out", 2), output("lvl/out2", 2)},
        {link("x0", "lvl/in.out", "lvl/core.in"), link("x1", "lvl/gate.out", "lvl/core.gate"),
         link("o1", "lvl/core.out", "lvl/out.in"), link("o2", "lvl/core.out2", "lvl/out2.in")});
    Patch straight = patch(
        {node("osc", "osc.sine@1", 0), node("lfo", "lfo@1", 0), passThrough("g"), node("m", "mix@1", 2)},
        {link("s1", "osc.out", "g.side"), link("s2", "lfo.out", "g.cv"), link("o1", "g.thru", "m.p"),
         link("o2", "g.ctl", "m.q")});
    Patch silent = straight;
    silent.links[0].from = {"lfo", "out"};
    const struct {
        const char* name;
        Patch sound;
        LinkKind o1, o2;
    } cases[] = {
        {"Tone Core", fed(toneCore("tone")), LinkKind::audio, LinkKind::control},
        {"Tone Core inside a module of your own", fed(wrapped), LinkKind::audio, LinkKind::control},
        {"the inside of a module fed audio", level, LinkKind::audio, LinkKind::control},
        {"audio passing straight through", straight, LinkKind::audio, LinkKind::control},
        {"no audio reaching the module", silent, LinkKind::control, LinkKind::control},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FlowLayout layout = layoutOf(c.sound);
        EXPECT_EQ(path(layout, "o1").kind, c.o1);
        EXPECT_EQ(path(layout, "o2").kind, c.o2);
    }
}

} // namespace
// Laying out a sound holds the finished layout and, while it works, its scratch: the ports, settings
// and wires of every module. The scratch reads the catalogue's ports in place instead of copying them
// with tables of names for every module, so that a large sound laid out on the interface's thread
// does not take several times the layout's own memory; per module it stays the same at ten times
// the modules.
TEST(PatchLayout, TheLayoutsScratchStaysUnderThreeQuartersOfTheLayoutItMakes) {
    struct Use {
        double peakPerModule, heldPerModule;
    };
    const auto layOut = [](std::size_t amplifiers) {
        const Patch sound = testsupport::chainOf(amplifiers);
        const vltest::AllocationTrap trap;
        const FlowLayout layout(sound);
        const double modules = double(layout.nodes.size());
        return Use{double(trap.peakBytes()) / modules, double(trap.heldBytes()) / modules};
    };
    const Use few = layOut(1000), many = layOut(10000);
    for (const Use& use : {few, many}) {
        const double scratch = use.peakPerModule - use.heldPerModule;
        EXPECT_LT(scratch, 0.75 * use.heldPerModule) << scratch << " B of scratch per module, " << use.heldPerModule << " B held";
    }
    EXPECT_LT(many.peakPerModule, 1.1 * few.peakPerModule);
}

} // namespace vl
