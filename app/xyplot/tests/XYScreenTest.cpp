// Which XY plots the visuals screen shows, part by part.
#include "app/xyplot/XYScreen.h"

#include "SynthEngine/tests/PatchFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace vl::fixtures;
using vl::Patch;
using Plot = vl::XYScreen::Plot;

// Only the visual output counts, and only when it reaches a screen's in, either directly or
// through a group's output. At most the first two plots in node order are shown: "a" and "b"
// despite the reversed links, and nothing when only the third is linked. Plots inside a group are
// named group/plot.
TEST(XYScreen, ShowsThePlotsWhoseVisualGoesIntoAScreenAmongTheFirstTwo) {
    // Every plot is an xyplot@1 node; only its id varies.
    const auto plot = [](const char* id) { return node(id, "xyplot@1"); };
    const auto screen = node("screen", "screen@1");
    // Each case pairs a patch with the plot node ids expected from it, in order, plus a label
    // printed on failure.
    const struct {
        const char* what;
        Patch patch;
        std::vector<std::string> shown;
    } cases[] = {
        {"no screen", patch({plot("a"), plot("b")}), {}},
        {"one plot", patch({plot("a"), screen}, {link("l1", "a.visual", "screen.in")}), {"a"}},
        {"three plots, all into the screen: the first two",
         patch({plot("a"), plot("b"), plot("c"), screen},
               {link("l1", "c.visual", "screen.in"), link("l2", "b.visual", "screen.in"),
                link("l3", "a.visual", "screen.in")}),
         {"a", "b"}},
        {"only the third into the screen",
         patch({plot("a"), plot("b"), plot("c"), screen}, {link("l1", "c.visual", "screen.in")}),
         {}},
        {"from the x output", patch({plot("a"), screen}, {link("l1", "a.x", "screen.in")}), {}},
        {"visual into something else",
         patch({plot("a"), node("vca", "vca@1"), screen}, {link("l1", "a.visual", "vca.in")}),
         {}},
        {"inside a module of your own",
         patch({group("g", {plot("plot"), output("o")}, {link("l1", "plot.visual", "o.in")}), screen},
               {link("l2", "g.o", "screen.in")}),
         {"g/plot"}},
    };
    for (const auto& each : cases) EXPECT_EQ(vl::XYScreen::plotNodes(each.patch), each.shown) << each.what;
}

TEST(XYScreen, PlotsArePartByPartAndKeyedByPart) {
    const Patch drawing = patch({node("plot", "xyplot@1"), node("screen", "screen@1")},
                                {link("l1", "plot.visual", "screen.in")});
    const Patch plain = patch({node("osc")});
    // Parts 0 and 2 draw, and part 1 has no plot, so each Plot pairs its part's index with the
    // node id and skips the plain part.
    const std::vector<Patch> parts = {drawing, plain, drawing};
    const std::vector<Plot> plots = vl::XYScreen::plots(std::span<const Patch>(parts));
    ASSERT_EQ(plots, (std::vector<Plot>{{0, "plot"}, {2, "plot"}}));
    // The key joins the part index and the node id with a slash.
    EXPECT_EQ(vl::XYScreen::key(plots[1]), "2/plot");
    // A list whose only part has no plot gives no plots.
    EXPECT_TRUE(vl::XYScreen::plots(std::span<const Patch>(std::vector<Patch>{plain})).empty());
}

} // namespace
