// Reading a finished layout: boxes, anchors, display names and connection summaries.
#include "FlowFixtures.h"
#include "app/flow/FlowLayout.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace flowfixtures;

FlowLayout::PortAnchor anchor(std::string name, bool isInput) {
    FlowLayout::PortAnchor made;
    made.name = std::move(name);
    made.isInput = isInput;
    return made;
}

FlowLayout::NodeBox box(std::string id, std::string title, std::optional<std::string> caption,
                        std::vector<std::string> inputs, std::vector<std::string> outputs) {
    FlowLayout::NodeBox made;
    made.id = std::move(id);
    made.title = std::move(title);
    made.caption = std::move(caption);
    for (auto& name : inputs) made.inputs.push_back(anchor(std::move(name), true));
    for (auto& name : outputs) made.outputs.push_back(anchor(std::move(name), false));
    return made;
}

FlowLayout::LinkPath wire(std::string id, std::string from, std::string fromPort, std::string to,
                          std::string toPort) {
    FlowLayout::LinkPath made;
    made.id = std::move(id);
    made.from = {std::move(from), std::move(fromPort)};
    made.to = {std::move(to), std::move(toPort)};
    return made;
}

// An oscillator into a filter, the filter into two amplifiers; a module without links; a box with
// two inputs of one name; and links from a module that is not laid out.
FlowLayout laidOut() {
    FlowLayout layout;
    layout.nodes = {
        box("osc1", "Osc", "osc1", {}, {"out"}),
        box("filter", "Filter", std::nullopt, {"in"}, {"out"}),
        box("a1", "Amp", "a1", {"in", "gain"}, {"out"}),
        box("a2", "Amp", "a2", {"in"}, {"out"}),
        box("alone", "LFO", std::nullopt, {"rate"}, {"out"}),
        box("twice", "Mixer", std::nullopt, {"in", "in"}, {}),
    };
    layout.nodes[5].inputs[1].position = {3, 4};
    layout.links = {
        wire("l1", "osc1", "out", "filter", "in"),   wire("l2", "filter", "out", "a1", "in"),
        wire("l3", "filter", "out", "a2", "in"),     wire("l4", "ghost", "out", "a1", "gain"),
        wire("l5", "a1", "out", "twice", "in"),      wire("l6", "osc1", "out", "a1", "gain"),
        wire("l7", "a2", "out", "twice", "nowhere"),
    };
    layout.indexNodes();
    return layout;
}

TEST(LayoutLookups, BoxesAndAnchors) {
    const FlowLayout layout = laidOut();
    ASSERT_NE(layout.node("a2"), nullptr);
    EXPECT_EQ(layout.node("a2")->title, "Amp");
    EXPECT_EQ(layout.node("ghost"), nullptr);
    EXPECT_EQ(layout.node(""), nullptr);
    EXPECT_EQ(FlowLayout().node("a2"), nullptr);
    // The first of two inputs of one name.
    EXPECT_EQ(layout.node("twice")->input("in"), &layout.node("twice")->inputs[0]);
    EXPECT_EQ(layout.node("a1")->input("out"), nullptr);
    EXPECT_EQ(layout.node("a1")->output("out"), &layout.node("a1")->outputs[0]);
    EXPECT_EQ(layout.node("a1")->output("Out"), nullptr);
}

TEST(LayoutLookups, DisplayNames) {
    const FlowLayout layout = laidOut();
    EXPECT_EQ(layout.displayName("osc1"), "Osc osc1");
    EXPECT_EQ(layout.displayName("filter"), "Filter");
    EXPECT_EQ(layout.displayName("ghost"), "ghost");
    FlowLayout empty = layout;
    empty.nodes[1].caption = "";
    EXPECT_EQ(empty.displayName("filter"), "Filter ");
}

TEST(LayoutLookups, ConnectionSummaries) {
    const FlowLayout layout = laidOut();
    const struct {
        const char* id;
        const char* summary;
    } cases[] = {
        {"filter", "Inputs: in from Osc osc1 out. Outputs: out to Amp a1 in and Amp a2 in."},
        {"osc1", "Outputs: out to Filter in and Amp a1 gain."},
        // Both links into one input in the layout's order; a source not laid out by its raw id.
        {"a1", "Inputs: in from Filter out; gain from ghost out and Osc osc1 out. Outputs: out to Mixer in."},
        // The box's own ports decide, whatever the other end lists.
        {"a2", "Inputs: in from Filter out. Outputs: out to Mixer nowhere."},
        {"alone", "Not connected."},
        // Two anchors of one name each list the link; the link to a port it does not list is left out.
        {"twice", "Inputs: in from Amp a1 out; in from Amp a1 out."},
        {"ghost", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(layout.connectionSummary(c.id), c.summary) << c.id;
}

TEST(LayoutLookups, LinksByPortFindEachPortsLinksInLinksOrder) {
    FlowLayout layout = laidOut();
    layout.links.push_back(wire("l8", "a2", "out", "a2", "in")); // a wire from a box into itself
    const FlowLayout::LinksByPort all(layout), ofA2(layout, "a2");
    using Places = std::vector<std::uint32_t>;
    const auto places = [](std::span<const std::uint32_t> found) { return Places(found.begin(), found.end()); };
    const struct {
        const char* node;
        bool input;
        const char* port;
        Places places;
    } cases[] = {
        {"a1", true, "gain", {3, 5}}, // in links order, from a box not laid out too
        {"filter", false, "out", {1, 2}},
        {"osc1", false, "out", {0, 5}},
        {"twice", true, "in", {4}},
        {"twice", true, "nowhere", {6}},
        {"ghost", false, "out", {3}},
        {"a2", true, "in", {2, 7}},
        {"a2", false, "out", {6, 7}},
        {"a1", false, "gain", {}}, // the other side
        {"a1", true, "Gain", {}},
        {"", true, "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(places(all.at(c.node, c.input, c.port)), c.places) << c.node << " " << c.port;
        // Made for one node, it holds that node's links only.
        const Places own = std::string_view(c.node) == "a2" ? c.places : Places();
        EXPECT_EQ(places(ofA2.at(c.node, c.input, c.port)), own) << c.node << " " << c.port;
    }
    // Every box is summarised alike through the links of the whole layout and through its own.
    for (const FlowLayout::NodeBox& box : layout.nodes)
        EXPECT_EQ(layout.connectionSummary(box.id, all), layout.connectionSummary(box.id)) << box.id;
    EXPECT_EQ(layout.connectionSummary("a2", all), "Inputs: in from Filter out and Amp a2 out. Outputs: out to "
                                                   "Mixer nowhere and Amp a2 in.");
    EXPECT_EQ(layout.connectionSummary("ghost", all), "");
}

TEST(LayoutLookups, ALaidOutPatchIsSummarisedThroughItsOwnBoxes) {
    const FlowLayout layout =
        layoutOf(patch({node("osc", "osc@1", 0), node("filter", "filter@1", 1), node("main", "out@1", 2)},
                       {link("l1", "osc.out", "filter.in"), link("l2", "filter.out", "main.in")}));
    EXPECT_EQ(layout.connectionSummary("filter"), "Inputs: in from Osc out. Outputs: out to Output main in.");
    EXPECT_EQ(layout.displayName("main"), "Output main");
}

} // namespace
} // namespace vl
