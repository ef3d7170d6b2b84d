// Sounds made up from the engine's catalogue, laid out: whatever the sound, boxes of a column do not
// overlap, everything lies inside the drawing, every link has a wire from its output to its input,
// and the same sound always gives the same layout.
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/flow/FlowLayout.h"
#include "testsupport/SyntheticSound.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace vl {
namespace {

using namespace fixtures;

// A made-up sound with some of what real files hold: repeated ids, links to modules that are not
// there, a module of your own, a plug-in.
Patch roughSound(std::uint32_t seed) {
    Patch sound = testsupport::syntheticSound(int(seed * 7 % 90) + 1, seed);
    if (seed % 5 == 0 && !sound.nodes.empty()) sound.nodes.push_back(node(sound.nodes[0].id, "vca@1", 1000));
    if (seed % 3 == 0) sound.links.push_back(link("dangling", "m0.out", "nowhere.in"));
    if (seed % 4 == 0) {
        sound.nodes.push_back(group("g", {input("in", 0), node("v", "vca@1", 1), output("out", 2)},
                                    {link("a", "in.out", "v.in"), link("b", "v.out", "out.in")}, 500));
        sound.links.push_back(link("into.g", "m0.out", "g.in"));
        sound.links.push_back(link("from.g", "g.out", "m1.in"));
    }
    if (seed % 6 == 0) {
        Patch::Node effect = node("fx", "au.effect@1", 600);
        effect.setPlugin(Patch::Plugin{});
        effect.editPlugin()->maker = "Maker";
        effect.editPlugin()->knobs = std::vector<Patch::Plugin::Knob>{
            {"p1", "Amount", 0, 1, 0, std::nullopt, std::nullopt, std::nullopt, 0.5f}};
        sound.nodes.push_back(effect);
        sound.links.push_back(link("into.fx", "m0.out", "fx.p1"));
    }
    return sound;
}

TEST(FlowLayoutProperties, MadeUpSoundsLayOutCleanly) {
    const FlowCatalog& catalog = FlowCatalog::shared();
    ASSERT_FALSE(catalog.modules().empty());
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Patch sound = roughSound(seed);
        const FlowLayout layout(sound);
        EXPECT_EQ(layout, FlowLayout(sound)) << "the same sound, another layout";

        std::set<std::string> ids;
        for (const Patch::Node& node : sound.nodes) ids.insert(node.id.str());
        ASSERT_EQ(layout.nodes.size(), ids.size());
        ASSERT_EQ(layout.indexByID.size(), ids.size());
        for (std::size_t i = 0; i < layout.nodes.size(); ++i)
            EXPECT_EQ(layout.place(layout.nodes[i].id), i);

        // Columns: per part of the drawing (note lane or sound graph) and layer, top to bottom.
        std::map<std::pair<bool, int>, std::vector<const FlowLayout::NodeBox*>> columns;
        for (const FlowLayout::NodeBox& box : layout.nodes) {
            const bool inLane = layout.noteLane && catalog.isNoteModule(box.type);
            columns[{inLane, box.layer}].push_back(&box);
            EXPECT_GE(box.frame.minX(), 0) << box.id;
            EXPECT_GE(box.frame.minY(), 0) << box.id;
            EXPECT_LE(box.frame.maxX(), layout.size.width) << box.id;
            EXPECT_LE(box.frame.maxY(), layout.size.height) << box.id;
            if (inLane) {
                EXPECT_GE(box.frame.minY(), layout.noteLane->minY()) << box.id;
                EXPECT_LE(box.frame.maxY(), layout.noteLane->maxY()) << box.id;
            }
        }
        for (auto& [column, boxes] : columns) {
            std::sort(boxes.begin(), boxes.end(), [](auto* a, auto* b) { return a->frame.y < b->frame.y; });
            for (std::size_t k = 1; k < boxes.size(); ++k) {
                EXPECT_EQ(boxes[k]->frame.x, boxes[0]->frame.x);
                EXPECT_EQ(boxes[k]->frame.width, boxes[0]->frame.width);
                EXPECT_GE(boxes[k]->frame.minY() - boxes[k - 1]->frame.maxY(), layout.metrics.rowGap - 1e-9)
                    << boxes[k - 1]->id << " and " << boxes[k]->id;
            }
        }

        // Every drawn link is one unbroken wire from its output's anchor to its input's.
        for (const FlowLayout::LinkPath& link : layout.links) {
            ASSERT_FALSE(link.segments.empty()) << link.id;
            ASSERT_NE(layout.node(link.from.node), nullptr) << link.id;
            ASSERT_NE(layout.node(link.to.node), nullptr) << link.id;
            const FlowLayout::PortAnchor* from = layout.node(link.from.node)->output(link.from.port);
            const FlowLayout::PortAnchor* to = layout.node(link.to.node)->input(link.to.port);
            ASSERT_NE(from, nullptr) << link.id;
            ASSERT_NE(to, nullptr) << link.id;
            EXPECT_EQ(link.segments.front().start, from->position) << link.id;
            EXPECT_EQ(link.segments.back().end, to->position) << link.id;
            for (std::size_t s = 1; s < link.segments.size(); ++s)
                EXPECT_EQ(link.segments[s].start, link.segments[s - 1].end) << link.id;
            EXPECT_EQ(link.fromKind, from->kind) << link.id;
            EXPECT_EQ(link.toKind, to->kind) << link.id;
            EXPECT_TRUE(from->linkKind.has_value());
            EXPECT_TRUE(to->linkKind.has_value());
        }
        // Every link between two modules that are there is drawn, once.
        std::size_t drawable = 0;
        for (const Patch::Link& link : sound.links)
            drawable += ids.contains(link.from.node.str()) && ids.contains(link.to.node.str());
        EXPECT_EQ(layout.links.size(), drawable);
    }
}

} // namespace
} // namespace vl
