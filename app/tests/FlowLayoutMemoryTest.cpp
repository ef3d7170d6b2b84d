// What laying out a sound costs in memory. The flow canvas lays out every sound that is opened, and
// sound files come from other people: the layout must stay a small multiple of the file, so a box,
// its anchors and a wire hold their short names in place and their small fields packed, and the
// working state of the layered pass is let go before the layout is whole. Counted as what the
// layout holds, and what making it needed at its peak, for each module or link more between N and
// 5N of them (the catalogues, read once per process, are read before counting).
#include "app/flow/FlowLayout.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/LoadShapes.h"

#include <functional>
#include <gtest/gtest.h>

namespace vl {
namespace {

struct Cost {
    double held = 0; // bytes the finished layout holds
    double peak = 0; // bytes held at once while it was made
};

Cost layoutCost(const Patch& sound) {
    const vltest::AllocationTrap trap;
    const FlowLayout layout(sound);
    return {double(trap.heldBytes()), double(trap.peakBytes())};
}

TEST(FlowLayoutMemory, ALayoutHoldsUnderSevenHundredBytesAModuleAndNeedsUnderNineHundredToMake) {
    struct Case {
        const char* shape;
        std::function<Patch(std::size_t)> sound; // with this many amplifiers (or parallel links)
        double held;                             // bytes held for each one more
        double peak;                             // bytes needed at the peak for each one more
    };
    const Case cases[] = {
        // Each amplifier: a box of three inputs and an output, and the wire into it.
        {"a chain of amplifiers", [](std::size_t count) { return testsupport::chainOf(count); }, 700, 900},
        // The same below a note lane: the two parts are laid out apart and joined.
        {"a chain of amplifiers under a note lane",
         [](std::size_t count) {
             Patch sound = testsupport::chainOf(count);
             sound.nodes.push_back(testsupport::node("eu", "euclid@1"));
             sound.links.push_back(testsupport::link("lane", "eu", "notes", "voice", "notes"));
             return sound;
         },
         700, 900},
        // Each link: one wire of one curve between the same two ports.
        {"links in parallel", [](std::size_t count) { return testsupport::parallelLinks(count); }, 180, 280},
    };
    (void)FlowLayout(testsupport::chainOf(1)); // the catalogues
    constexpr std::size_t count = 1000;
    for (const Case& c : cases) {
        const Cost small = layoutCost(c.sound(count));
        const Cost large = layoutCost(c.sound(5 * count));
        const double held = (large.held - small.held) / double(4 * count);
        const double peak = (large.peak - small.peak) / double(4 * count);
        EXPECT_LT(held, c.held) << c.shape << ": " << held << " bytes held for each one more";
        EXPECT_LT(peak, c.peak) << c.shape << ": " << peak << " bytes needed for each one more";
    }
}

// The records themselves: a box, an anchor and a wire of one curve take no more room than their
// fields need, names in place.
TEST(FlowLayoutMemory, BoxesAnchorsAndWiresAreCompact) {
    EXPECT_LE(sizeof(FlowLayout::PortAnchor), 72u);
    EXPECT_LE(sizeof(FlowLayout::NodeBox), 160u);
    EXPECT_LE(sizeof(FlowLayout::LinkPath), 160u);
}

} // namespace
} // namespace vl
