// The layered layout of one node set: columns, order, vertical placement, boxes and their ports.
#include "FlowFixtures.h"
#include "app/flow/FlowLayout.h"

#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace vl {
namespace {

using namespace flowfixtures;

std::map<std::string, int> layers(const FlowLayout& layout) {
    std::map<std::string, int> out;
    for (const auto& box : layout.nodes) out[box.id.str()] = box.layer;
    return out;
}

// The index of the boxes as a table of id to place.
std::unordered_map<std::string, std::size_t> indexTable(const FlowLayout& layout) {
    std::unordered_map<std::string, std::size_t> table;
    for (const std::uint32_t place : layout.indexByID) table.emplace(layout.nodes.at(place).id.str(), place);
    return table;
}

std::vector<std::string> boxIDs(const FlowLayout& layout) {
    std::vector<std::string> out;
    for (const auto& box : layout.nodes) out.push_back(box.id.str());
    return out;
}

std::vector<std::string> linkIDs(const FlowLayout& layout) {
    std::vector<std::string> out;
    for (const auto& path : layout.links) out.push_back(path.id.str());
    return out;
}

std::vector<std::string> names(const std::vector<FlowLayout::PortAnchor>& anchors) {
    std::vector<std::string> out;
    for (const auto& anchor : anchors) out.push_back(anchor.name.str());
    return out;
}

TEST(LayeredLayout, NoNodes) {
    const FlowLayout layout = graphOf(patch({}, {link("l1", "a.out", "b.in")}));
    EXPECT_TRUE(layout.nodes.empty());
    EXPECT_TRUE(layout.links.empty());
    EXPECT_EQ(layout.crossings, 0);
    EXPECT_EQ(layout.size, (FlowSize{28, 28}));
    EXPECT_TRUE(layout.indexByID.empty());
    EXPECT_EQ(layout.noteLane, std::nullopt);
    EXPECT_EQ(layout.metrics, Metrics::standard());
    EXPECT_EQ(layout, FlowLayout(Patch(), catalog(), Metrics::standard(), host()));
}

TEST(LayeredLayout, OneNodeStandsInTheCornerWithTheMarginAround) {
    // One row of ports: 28 + 18 + 7 high; the title "Osc" is narrower than the minimum.
    const FlowLayout layout = graphOf(patch({node("lfo1", "lfo@1")}));
    ASSERT_EQ(layout.nodes.size(), 1u);
    const FlowLayout::NodeBox& box = layout.nodes[0];
    EXPECT_EQ(box.layer, 0);
    EXPECT_EQ(box.frame, (FlowRect{14, 14, 72, 53}));
    EXPECT_EQ(box.title, "LFO");
    EXPECT_EQ(box.caption, std::nullopt); // "lfo1" begins with the title
    EXPECT_TRUE(box.isKnownType);
    EXPECT_EQ(layout.size, (FlowSize{100, 81}));
    EXPECT_EQ(layout.place("lfo1"), 0u);

    // A caption widens the box: 52.4 + 14 + 4 × 6 = 90.4, up to 92.
    EXPECT_EQ(graphOf(patch({node("osc1", "lfo@1")})).nodes[0].frame.width, 92);

    // A named module of an unknown type has no ports but one row, and its id as caption:
    // 29 + 25 × 7.8 = 224, and 14 + 6 for the caption "m".
    const FlowLayout wide = graphOf(patch({named("m", "mystery@3", 0, "A rather long module name")}));
    EXPECT_EQ(wide.nodes[0].frame, (FlowRect{14, 14, 244, 53}));
    EXPECT_EQ(wide.nodes[0].title, "A rather long module name");
    EXPECT_EQ(wide.nodes[0].caption, "m");
    EXPECT_TRUE(wide.nodes[0].isKnownType);
    EXPECT_EQ(wide.size, (FlowSize{272, 81}));

    const FlowLayout unknown = graphOf(patch({node("m", "mystery@3")}));
    EXPECT_EQ(unknown.nodes[0].title, "mystery");
    EXPECT_FALSE(unknown.nodes[0].isKnownType);
}

TEST(LayeredLayout, NodesAreOrderedByRackIdAndTypeAndTheFirstOfAnIdStays) {
    const FlowLayout layout = graphOf(patch({
        node("c", "amp@1", 0), node("a", "amp@1", 2), node("b", "lfo@1", 0),
        node("a", "osc@1", 1),                         // before the amp of the same id: a lower rack order
        node("d", "zeta@1", 3), node("d", "lfo@1", 3), // same order and id: the type decides
    }));
    EXPECT_EQ(boxIDs(layout), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(layout.nodes[2].type, "osc@1");
    EXPECT_EQ(layout.nodes[3].type, "lfo@1");
    EXPECT_EQ(indexTable(layout),
              (std::unordered_map<std::string, std::size_t>{{"b", 0}, {"c", 1}, {"a", 2}, {"d", 3}}));
}

TEST(LayeredLayout, LinksAreOrderedByIdAndEndsAndThoseToMissingNodesAreLeftOut) {
    const FlowLayout layout = graphOf(patch(
        {node("a", "amp@1", 0), node("b", "amp@1", 1), node("c", "amp@1", 2)},
        {link("l2", "a.out", "b.in"), link("l10", "b.out", "c.in"), link("l1", "b.out", "c.gain"),
         link("l1", "a.out", "c.gain"), link("l3", "a.out", "ghost.in"), link("l4", "ghost.out", "a.in")}));
    EXPECT_EQ(linkIDs(layout), (std::vector<std::string>{"l1", "l1", "l10", "l2"}));
    EXPECT_EQ(layout.links[0].from.node, "a");
    EXPECT_EQ(layout.links[1].from.node, "b");
    // The link from the missing node takes no part in layering: a stays in the first column.
    EXPECT_EQ(layers(layout), (std::map<std::string, int>{{"a", 0}, {"b", 1}, {"c", 2}}));
}

TEST(LayeredLayout, ColumnsFollowTheLongestPathWithModulatorsPulledTowardTheirConsumers) {
    const FlowLayout layout =
        graphOf(patch({node("osc", "osc@1", 0), node("f1", "filter@1", 1), node("f2", "filter@1", 2),
                       node("f3", "filter@1", 3), node("lfo", "lfo@1", 4)},
                      {link("l1", "osc.out", "f1.in"), link("l2", "f1.out", "f2.in"),
                       link("l3", "f2.out", "f3.in"), link("l4", "lfo.out", "f3.cutoff")}));
    EXPECT_EQ(layers(layout),
              (std::map<std::string, int>{{"osc", 0}, {"f1", 1}, {"f2", 2}, {"f3", 3}, {"lfo", 2}}));
    // The LFO's wire reaches its filter directly: one curve, no dummies.
    EXPECT_EQ(path(layout, "l4").segments.size(), 1u);
}

TEST(LayeredLayout, ACycleIsBrokenAtItsBackEdge) {
    const FlowLayout layout =
        graphOf(patch({node("amp1", "amp@1", 0), node("amp2", "amp@1", 1)},
                      {link("l1", "amp1.out", "amp2.in"), link("l2", "amp2.out", "amp1.in")}));
    EXPECT_EQ(layers(layout), (std::map<std::string, int>{{"amp1", 0}, {"amp2", 1}}));
    // a: 14..86, b: 118..190, both 71 high at the margin; ports on row 0, 37 below the top.
    EXPECT_EQ(layout.nodes[0].frame, (FlowRect{14, 14, 72, 71}));
    EXPECT_EQ(layout.nodes[1].frame, (FlowRect{118, 14, 72, 71}));
    EXPECT_EQ(path(layout, "l1").segments,
              (std::vector<FlowLayout::Segment>{{{86, 51}, {102, 51}, {102, 51}, {118, 51}}}));
    // The back link leaves b to the right, loops round and enters a from the left.
    const double c = (190 - 14) * 0.35 + 48;
    EXPECT_EQ(path(layout, "l2").segments,
              (std::vector<FlowLayout::Segment>{{{190, 51}, {190 + c, 51}, {14 - c, 51}, {14, 51}}}));
    EXPECT_EQ(layout.size, (FlowSize{204, 99}));
}

TEST(LayeredLayout, ASelfLinkIsDrawnAsALoopAroundItsBox) {
    const FlowLayout layout = graphOf(patch({node("a", "amp@1")}, {link("l1", "a.out", "a.gain")}));
    EXPECT_EQ(layout.nodes[0].layer, 0);
    ASSERT_EQ(layout.links.size(), 1u);
    // Out at row 0 (y 51), in at row 1 (y 69); controls 0.35 × the width + 1.5 column gaps out.
    const double c = 72 * 0.35 + 48;
    EXPECT_EQ(layout.links[0].segments,
              (std::vector<FlowLayout::Segment>{{{86, 51}, {86 + c, 51}, {14 - c, 69}, {14, 69}}}));
    EXPECT_EQ(layout.crossings, 0);
}

TEST(LayeredLayout, TheOutputStandsInTheLastColumn) {
    // The output's only input comes from the first column, yet it stands beside the chain's end.
    const FlowLayout layout =
        graphOf(patch({node("src", "amp@1", 0), node("x", "amp@1", 1), node("y", "amp@1", 2),
                       node("z", "amp@1", 3), node("w", "amp@1", 4), node("out", "out@1", 5)},
                      {link("l1", "x.out", "y.in"), link("l2", "y.out", "z.in"), link("l3", "z.out", "w.in"),
                       link("l4", "src.out", "out.in")}));
    EXPECT_EQ(layers(layout),
              (std::map<std::string, int>{{"src", 0}, {"x", 0}, {"y", 1}, {"z", 2}, {"w", 3}, {"out", 3}}));
    EXPECT_EQ(path(layout, "l4").segments.size(), 5u);
    EXPECT_EQ(path(layout, "l4").kind, LinkKind::audio);
}

TEST(LayeredLayout, ALongLinkPassesThroughDummiesBesideTheBoxesOfItsColumns) {
    // s feeds w directly from its first port, and through y and z from its second: the direct wire
    // crosses two columns, where it wants to run 18 points below the boxes of the chain.
    const FlowLayout layout = graphOf(
        patch({node("s", "two@1", 0), node("y", "two@1", 1), node("z", "two@1", 2), node("w", "two@1", 3)},
              {link("l1", "s.o0", "w.i0"), link("l2", "s.o1", "y.i0"), link("l3", "y.o0", "z.i0"),
               link("l4", "z.o0", "w.i1")}));
    EXPECT_EQ(layers(layout), (std::map<std::string, int>{{"s", 0}, {"y", 1}, {"z", 2}, {"w", 3}}));
    EXPECT_EQ(layout.crossings, 0);

    // Out of s, along to each dummy, across it, and into w.
    const auto& wire = path(layout, "l1").segments;
    ASSERT_EQ(wire.size(), 5u);
    for (std::size_t i = 1; i < wire.size(); ++i) EXPECT_EQ(wire[i].start, wire[i - 1].end);
    EXPECT_EQ(wire.front().start, layout.node("s")->output("o0")->position);
    EXPECT_EQ(wire.back().end, layout.node("w")->input("i0")->position);
    for (const std::size_t across : {1u, 3u}) {
        const FlowLayout::Segment& segment = wire[across];
        const FlowLayout::NodeBox& neighbour = *layout.node(across == 1 ? "y" : "z");
        // Straight across the column, as wide as the column, both control points in its middle.
        EXPECT_EQ(segment.start.x, neighbour.frame.minX());
        EXPECT_EQ(segment.end.x, neighbour.frame.maxX());
        EXPECT_EQ(segment.start.y, segment.end.y);
        EXPECT_EQ(segment.control1, (FlowPoint{neighbour.frame.midX(), segment.start.y}));
        EXPECT_EQ(segment.control2, segment.control1);
        // The dummy, 2 high around the wire, stays the lane gap (not the row gap) above its neighbour.
        EXPECT_DOUBLE_EQ(neighbour.frame.minY() - (segment.start.y + 1), 7) << across;
        // Curves into and out of the dummy bend halfway across the gap.
        const FlowLayout::Segment& into = wire[across - 1];
        EXPECT_EQ(into.control1.x, into.start.x + (into.end.x - into.start.x) * 0.5);
        EXPECT_EQ(into.control2, (FlowPoint{into.end.x - (into.end.x - into.start.x) * 0.5, into.end.y}));
    }
}

TEST(LayeredLayout, CrossingsLeftAfterOrderingAreCounted) {
    // Every module of one column feeds every module of the next from its own port to its own port:
    // one crossing is left whatever the order, and the sweeps keep the first order.
    const FlowLayout tangled = graphOf(
        patch({node("a", "two@1", 0), node("b", "two@1", 1), node("c", "two@1", 2), node("d", "two@1", 3)},
              {link("l1", "a.o0", "c.i0"), link("l2", "a.o1", "d.i0"), link("l3", "b.o0", "c.i1"),
               link("l4", "b.o1", "d.i1")}));
    EXPECT_EQ(tangled.crossings, 1);
    EXPECT_LT(tangled.node("a")->frame.y, tangled.node("b")->frame.y);
    EXPECT_LT(tangled.node("c")->frame.y, tangled.node("d")->frame.y);

    // Two crossed wires are untangled by the first sweep.
    const FlowLayout crossed = graphOf(
        patch({node("a", "amp@1", 0), node("b", "amp@1", 1), node("c", "amp@1", 2), node("d", "amp@1", 3)},
              {link("l1", "a.out", "d.in"), link("l2", "b.out", "c.in")}));
    EXPECT_EQ(crossed.crossings, 0);
    EXPECT_LT(crossed.node("d")->frame.y, crossed.node("c")->frame.y);

    // Without crossings the first order stays.
    const FlowLayout straight = graphOf(
        patch({node("a", "amp@1", 0), node("b", "amp@1", 1), node("c", "amp@1", 2), node("d", "amp@1", 3)},
              {link("l1", "a.out", "c.in"), link("l2", "b.out", "d.in")}));
    EXPECT_EQ(straight.crossings, 0);
    EXPECT_LT(straight.node("c")->frame.y, straight.node("d")->frame.y);
}

TEST(LayeredLayout, SettingsThatTakeAWireBecomeInputs) {
    const std::vector<std::string> plain{"in"}, withMix{"in", "mix"};
    // Shown with a link into it, or whenever the set holds a global LFO; "tone" takes no wire.
    EXPECT_EQ(names(graphOf(patch({node("fx", "fx@1")})).nodes[0].inputs), plain);
    const FlowLayout linked =
        graphOf(patch({node("lfo", "lfo@1", 0), node("fx", "fx@1", 1)}, {link("l1", "lfo.out", "fx.mix")}));
    const FlowLayout::NodeBox& fx = *linked.node("fx");
    EXPECT_EQ(names(fx.inputs), withMix);
    EXPECT_EQ(fx.inputs[1].label, std::nullopt); // its title is its name
    EXPECT_TRUE(fx.inputs[1].isSetting);
    EXPECT_FALSE(fx.inputs[0].isSetting);
    EXPECT_EQ(fx.inputs[1].kind, PortKind::control);
    EXPECT_EQ(fx.inputs[1].type, PortType::signal);
    const FlowLayout global = graphOf(patch({node("fx", "fx@1", 0), node("g", "lfo.global@1", 1)}));
    EXPECT_EQ(names(global.node("fx")->inputs), withMix);
    EXPECT_EQ(global.node("fx")->inputs[1].linkKind, std::nullopt);
}

TEST(LayeredLayout, APluginsWireableKnobsAreInputsLabelledWithTheirNames) {
    Patch::Node effect = node("au", "au.effect@1", 1);
    Patch::Plugin plugin;
    plugin.maker = "Acme";
    plugin.knobs = std::vector<Patch::Plugin::Knob>{
        {"p7", "Cutoff", 0, 1, 0, std::nullopt, std::nullopt, std::nullopt, 0.5f},
        {"p8", "Mode", 0, 2, 0, std::nullopt, std::vector<std::string>{"A", "B", "C"}, std::nullopt, 0},
        {"p9", "Drive", 0, 1, 0, std::nullopt, std::nullopt, std::nullopt, 0.5f},
    };
    effect.setPlugin(plugin);
    const FlowLayout layout = graphOf(patch(
        {node("lfo", "lfo@1", 0), effect}, {link("l1", "lfo.out", "au.p7"), link("l2", "lfo.out", "au.p8")}));
    const FlowLayout::NodeBox& box = *layout.node("au");
    // p7 is a knob a wire may drive; p8 has options, so its link only names a port; p9 has no link.
    EXPECT_EQ(names(box.inputs), (std::vector<std::string>{"p7", "p8"}));
    EXPECT_EQ(box.inputs[0].label, "Cutoff");
    EXPECT_TRUE(box.inputs[0].isSetting);
    EXPECT_EQ(box.inputs[1].label, std::nullopt);
    EXPECT_FALSE(box.inputs[1].isSetting);
    EXPECT_EQ(box.caption, "Acme");
    EXPECT_EQ(box.title, "au.effect");
    EXPECT_FALSE(box.isKnownType);
    // Title and maker: 29 + 9 × 7.8 + 14 + 4 × 6 = 137.2, up to 140.
    EXPECT_EQ(box.frame.width, 140);
}

TEST(LayeredLayout, PortsNamedOnlyByLinksAreAdded) {
    const FlowLayout layout = graphOf(patch({node("m", "mystery@1", 0), node("a", "amp@1", 1)},
                                            {link("l1", "m.sig", "a.wobble"), link("l2", "m.sig", "a.in")}));
    EXPECT_EQ(names(layout.node("m")->outputs), (std::vector<std::string>{"sig"}));
    EXPECT_TRUE(layout.node("m")->inputs.empty());
    EXPECT_EQ(names(layout.node("a")->inputs), (std::vector<std::string>{"in", "gain", "wobble"}));
    EXPECT_EQ(layout.node("a")->inputs[2].type, PortType::signal);
    EXPECT_EQ(layout.node("a")->inputs[2].defaultValue, 0);
    EXPECT_EQ(layout.node("a")->frame.height, 28 + 3 * 18 + 7);
}

TEST(LayeredLayout, CaptionsComeFromTheLastPieceOfTheIdOrThePlugin) {
    const FlowLayout layout = graphOf(patch({
        node("g/h/osc2", "filter@1", 0),
        node("g/in//", "port.in@1", 1),
        node("g/o", "port.out@1", 2),
        node("scope1", "view.scope@1", 3),
        node("my-bass", "amp@1", 4),
    }));
    EXPECT_EQ(layout.node("g/h/osc2")->caption, "osc2");
    EXPECT_EQ(layout.node("g/in//")->caption, "in");
    EXPECT_EQ(layout.node("g/o")->caption, "o");
    EXPECT_EQ(layout.node("scope1")->caption, std::nullopt);
    EXPECT_EQ(layout.node("my-bass")->caption, std::nullopt);
    EXPECT_EQ(layout.node("g/in//")->title, "port.in");
}

TEST(LayeredLayout, ModulesOfYourOwnShowThePortsOfTheirMembers) {
    const FlowLayout layout = graphOf(patch({
        group("g", {input("in1", 0), node("f", "filter@1", 1), output("out1", 2)},
              {link("a", "in1.out", "f.in"), link("b", "f.out", "out1.in")}),
        input("loose", 1),
    }));
    const FlowLayout::NodeBox& g = *layout.node("g");
    EXPECT_EQ(names(g.inputs), (std::vector<std::string>{"in1"}));
    EXPECT_EQ(names(g.outputs), (std::vector<std::string>{"out1"}));
    // Typed after what they reach inside: the filter's audio ports.
    EXPECT_EQ(g.inputs[0].kind, PortKind::audio);
    EXPECT_EQ(g.outputs[0].kind, PortKind::audio);
    EXPECT_EQ(g.inputs[0].defaultValue, 0);
    EXPECT_EQ(names(layout.node("loose")->outputs), (std::vector<std::string>{"out"}));
    EXPECT_TRUE(layout.node("loose")->outputs[0].passesThrough);
}

TEST(LayeredLayout, DisplaysMakeTheirBoxesTallerAndWideEnough) {
    // Apart, each in a column of its own.
    const Patch apart =
        patch({node("analyzer", "analyzer@1", 0), node("euclid", "euclid@1", 1), node("amp", "amp@1", 2)},
              {link("l1", "amp.out", "analyzer.in")});
    const FlowLayout standard = graphOf(apart);
    EXPECT_EQ(standard.node("analyzer")->frame.height, 53);
    EXPECT_EQ(standard.node("analyzer")->frame.width, 92); // its title: 29 + 8 × 7.8 = 91.4
    EXPECT_EQ(standard.node("euclid")->frame.height, 53 + 73);
    EXPECT_EQ(standard.node("euclid")->frame.width, 84); // its ring: 2 × 9 + 66
    const FlowLayout main = graphOf(apart, Metrics::mainWindow());
    EXPECT_EQ(main.node("analyzer")->frame.height, 53 + 177);
    EXPECT_EQ(main.node("analyzer")->frame.width, 318);
    // Rows start right under the header whatever the box holds below them.
    EXPECT_EQ(main.node("analyzer")->inputs[0].position.y, main.node("analyzer")->frame.y + 37);
    EXPECT_EQ(main.metrics, Metrics::mainWindow());
}

TEST(LayeringPasses, AssignLayers) {
    const struct {
        const char* name;
        std::size_t count;
        std::vector<std::pair<std::size_t, std::size_t>> links;
        std::vector<bool> isOut;
        std::vector<std::size_t> layers;
    } cases[] = {
        {"nothing", 0, {}, {}, {}},
        {"one", 1, {}, {false}, {0}},
        {"chain", 3, {{0, 1}, {1, 2}}, {false, false, false}, {0, 1, 2}},
        {"chain listed backwards", 3, {{1, 2}, {0, 1}}, {false, false, false}, {0, 1, 2}},
        {"two-node cycle", 2, {{0, 1}, {1, 0}}, {false, false}, {0, 1}},
        {"cycle entered late", 3, {{2, 1}, {1, 0}, {0, 1}}, {false, false, false}, {0, 1, 0}},
        {"self and repeated links", 2, {{0, 0}, {0, 1}, {0, 1}}, {false, false}, {0, 1}},
        {"pulled toward the consumer",
         4,
         {{0, 1}, {1, 2}, {3, 2}},
         {false, false, false, false},
         {0, 1, 2, 1}},
        {"output last", 5, {{0, 3}, {1, 2}, {2, 4}}, {false, false, false, true, false}, {0, 0, 1, 2, 2}},
        {"output without successors only", 3, {{0, 1}, {1, 2}}, {false, true, false}, {0, 1, 2}},
        {"out of range ignored", 2, {{0, 5}, {7, 1}}, {false, false}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlowLayout::assignLayers(c.count, c.links, c.isOut), c.layers) << c.name;
}

TEST(LayeringPasses, CountCrossingsComparesWiresBetweenTheSameColumns) {
    using Piece = FlowLayout::Piece;
    const auto none = [](std::size_t, std::size_t) { return 0.0; };
    // Nodes 0, 1 in column 0; 2, 3 in column 1; 4 in column 2.
    const std::vector<std::size_t> layerOf{0, 0, 1, 1, 2};
    const std::vector<std::size_t> positions{0, 1, 0, 1, 0};
    EXPECT_EQ(
        FlowLayout::countCrossings({Piece{0, 0, 3, 0}, Piece{1, 0, 2, 0}}, layerOf, positions, none, none),
        1);
    EXPECT_EQ(
        FlowLayout::countCrossings({Piece{0, 0, 2, 0}, Piece{1, 0, 3, 0}}, layerOf, positions, none, none),
        0);
    // Sharing an end is no crossing; nor are wires between other columns.
    EXPECT_EQ(
        FlowLayout::countCrossings({Piece{0, 0, 3, 0}, Piece{0, 0, 2, 0}}, layerOf, positions, none, none),
        0);
    EXPECT_EQ(
        FlowLayout::countCrossings({Piece{0, 0, 3, 0}, Piece{2, 0, 4, 0}}, layerOf, positions, none, none),
        0);
    // Port offsets order wires from one box: out of the lower port into the upper box crosses.
    const auto out = [](std::size_t, std::size_t port) { return port == 0 ? -0.25 : 0.25; };
    EXPECT_EQ(
        FlowLayout::countCrossings({Piece{0, 1, 2, 0}, Piece{0, 0, 3, 0}}, layerOf, positions, out, none), 1);
    EXPECT_EQ(
        FlowLayout::countCrossings({Piece{0, 0, 2, 0}, Piece{0, 1, 3, 0}}, layerOf, positions, out, none), 0);
}

// Wires between two columns cross when one starts strictly above the other and ends strictly below it:
// the count agrees with comparing every pair, for columns of many boxes, shared ends and port offsets.
TEST(LayeringPasses, CountCrossingsAgreesWithComparingEveryPair) {
    using Piece = FlowLayout::Piece;
    std::mt19937 random(23);
    for (int round = 0; round < 40; ++round) {
        const std::size_t perColumn = 1 + random() % 12, columns = 2 + random() % 3;
        std::vector<std::size_t> layerOf, positions;
        for (std::size_t c = 0; c < columns; ++c)
            for (std::size_t k = 0; k < perColumn; ++k) {
                layerOf.push_back(c);
                positions.push_back(k);
            }
        const auto offset = [](std::size_t node, std::size_t port) { return node % 3 == 0 ? 0.0 : double(port) / 4 - 0.25; };
        std::vector<Piece> forward;
        for (std::size_t w = random() % 60; w > 0; --w) {
            const std::size_t c = random() % (columns - 1);
            forward.push_back({c * perColumn + random() % perColumn, random() % 3,
                               (c + 1) * perColumn + random() % perColumn, random() % 3});
        }
        int pairs = 0;
        for (std::size_t i = 0; i < forward.size(); ++i)
            for (std::size_t j = i + 1; j < forward.size(); ++j) {
                const Piece& x = forward[i];
                const Piece& y = forward[j];
                if (layerOf[x.a] != layerOf[y.a]) continue;
                const double ds = (double(positions[x.a]) + offset(x.a, x.ap)) - (double(positions[y.a]) + offset(y.a, y.ap));
                const double dt = (double(positions[x.b]) + offset(x.b, x.bp)) - (double(positions[y.b]) + offset(y.b, y.bp));
                if (ds * dt < -1e-9) ++pairs;
            }
        EXPECT_EQ(FlowLayout::countCrossings(forward, layerOf, positions, offset, offset), pairs) << round;
    }
}

// 70,000 wires from one column into the next in reverse order cross about 2.4 billion times, more
// than an int holds: the count stops at the largest int rather than wrapping round.
TEST(LayeringPasses, CountCrossingsOfTensOfThousandsOfWiresStopsAtTheLargestInt) {
    using Piece = FlowLayout::Piece;
    constexpr std::size_t wires = 70'000;
    std::vector<std::size_t> layerOf(2 * wires), positions(2 * wires);
    std::vector<Piece> forward;
    for (std::size_t k = 0; k < wires; ++k) {
        layerOf[wires + k] = 1;
        positions[k] = k;
        positions[wires + k] = k;
        forward.push_back({k, 0, 2 * wires - 1 - k, 0});
    }
    const auto none = [](std::size_t, std::size_t) { return 0.0; };
    EXPECT_EQ(FlowLayout::countCrossings(forward, layerOf, positions, none, none), std::numeric_limits<int>::max());
    forward.resize(1000);
    EXPECT_EQ(FlowLayout::countCrossings(forward, layerOf, positions, none, none), 1000 * 999 / 2);
}

TEST(LayeringPasses, EqualBarycentresKeepTheirCurrentOrder) {
    using Piece = FlowLayout::Piece;
    const auto none = [](std::size_t, std::size_t) { return 0.0; };
    // Column 1 holds 2, 3, 4: 3 and 4 both hang under node 1, 2 under node 0, but 4 is listed first.
    const std::vector<std::size_t> layerOf{0, 0, 1, 1, 1};
    const auto [lists, count] = FlowLayout::orderLayers(
        {{0, 1}, {4, 3, 2}}, layerOf, {Piece{0, 0, 2, 0}, Piece{1, 0, 3, 0}, Piece{1, 0, 4, 0}}, none, none);
    EXPECT_EQ(lists, (std::vector<std::vector<std::size_t>>{{0, 1}, {2, 4, 3}}));
    EXPECT_EQ(count, 0);
}

TEST(LayeringPasses, PlaceVerticallyStacksAndAlignsPorts) {
    using Piece = FlowLayout::Piece;
    const Metrics& m = Metrics::standard();
    const auto noDummy = [](std::size_t) { return false; };
    // One column alone is only stacked: 53, the row gap, 71.
    EXPECT_EQ(FlowLayout::placeVertically({{0, 1}}, {0, 0}, {53, 71}, {}, noDummy, 2, m),
              (std::vector<double>{0, 69}));
    // Shorter columns are centred on the tallest before alignment; linked ports come level.
    const std::vector<double> y = FlowLayout::placeVertically({{0, 1}, {2}}, {0, 0, 1}, {53, 53, 53},
                                                              {Piece{1, 0, 2, 0}}, noDummy, 2, m);
    EXPECT_EQ(y[2], y[1]);
    EXPECT_EQ(y[1] - y[0], 69);
    // A node and a dummy (index 2) both pulled to one height keep the lane gap; two nodes the row gap.
    const std::vector<Piece> both{Piece{0, 0, 1, 0}, Piece{0, 0, 2, 0}};
    const std::vector<double> squeezed = FlowLayout::placeVertically(
        {{0}, {1, 2}}, {0, 1, 1}, {53, 53, 2}, both, [](std::size_t index) { return index == 2; }, 2, m);
    EXPECT_EQ(squeezed[2] - squeezed[1] - 53, 7);
    const std::vector<double> rows =
        FlowLayout::placeVertically({{0}, {1, 2}}, {0, 1, 1}, {53, 53, 53}, both, noDummy, 2, m);
    EXPECT_EQ(rows[2] - rows[1] - 53, 16);
}

TEST(LayeredLayout, AFiveThousandModuleChainLaysOutWithoutADeepStack) {
    // An LFO, then modules that pass their input through, each into the next, the last back into
    // the first.
    std::vector<Patch::Node> nodes{node("n0", "lfo@1", 0)};
    std::vector<Patch::Link> links{link("l1", "n0.out", "n1.b")};
    for (int i = 1; i < 5000; ++i) {
        nodes.push_back(node("n" + std::to_string(i), "thru@1", i));
        if (i > 1)
            links.push_back(link("l" + std::to_string(i), "n" + std::to_string(i - 1) + ".x",
                                 "n" + std::to_string(i) + ".b"));
    }
    links.push_back(link("back", "n4999.x", "n1.a"));
    const FlowLayout layout = graphOf(patch(nodes, links));
    ASSERT_EQ(layout.nodes.size(), 5000u);
    EXPECT_EQ(layout.node("n4999")->layer, 4999);
    // The LFO's kind travels the whole chain, one module a pass (unlinked, it would settle as audio).
    EXPECT_EQ(layout.node("n4999")->outputs[0].kind, PortKind::control);
    EXPECT_EQ(layout.node("n1")->inputs[0].kind, PortKind::control);
    EXPECT_EQ(layout.links.size(), 5000u);
}

} // namespace
} // namespace vl
