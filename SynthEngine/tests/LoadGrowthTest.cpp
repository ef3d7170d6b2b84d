// How the work of a load grows with the sound. Sound files come from other people and are loaded on
// threads the interface waits for, so reading, flattening, building and compiling must each do the
// same work for every element (module or link) however many there are. Time depends on the machine's
// load; the allocations a load makes do not, so they stand for the work here: what an element more
// costs must not grow from a thousand elements to a hundred thousand, nor from ten levels of modules
// of your own to forty. (The time itself is shown by the load benchmarks.)
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/patch/Patch.h"

#include "testsupport/AllocationTrap.h"
#include "testsupport/LoadShapes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace vl {
namespace {

using testsupport::Ids;

// A load as the application makes one of a file: the file read, then flattened, built and compiled
// by an engine. The file is as compact as the reader takes it (no whitespace, no "meta"), its ids
// short and of one length at every size.
struct Load {
    double elements = 0;    // the flat sound's modules and links
    double allocations = 0; // made on the way
};

Load loadOnce(const Patch& sound) {
    Json document = sound.encodeToEncoder();
    document.erase("meta");
    const std::string file = document.dump();
    const Patch flat = sound.flattened();
    Load load;
    load.elements = double(flat.nodes.size() + flat.links.size());
    SynthEngine engine(256, 48000);
    {
        const vltest::AllocationTrap trap;
        engine.load(Patch::decode(file));
        load.allocations = double(trap.allocations());
    }
    engine.renderOffline(256, 256);
    return load;
}

// What each element more allocates from one size to the next: a fixed cost (the engine's own parts,
// the first block of a table) falls out.
double marginal(const Load& smaller, const Load& larger) {
    return (larger.allocations - smaller.allocations) / (larger.elements - smaller.elements);
}

TEST(LoadGrowth, EachElementMoreAllocatesAsMuchAtAHundredThousandAsAtAThousand) {
    struct Case {
        const char* shape;
        std::function<Patch(std::size_t elements)> sound;
        std::array<std::size_t, 3> sizes;
    };
    const Case cases[] = {
        {"modules in a chain",
         [](std::size_t elements) { return testsupport::chainOf((elements - 7) / 2, Ids::sameLength); },
         {1'000, 10'000, 100'000}},
        {"links in parallel", [](std::size_t elements) { return testsupport::parallelLinks(elements - 5, Ids::sameLength); },
         {1'000, 10'000, 100'000}},
        {"modules of your own ten levels deep",
         [](std::size_t elements) { return testsupport::nested(10, int(elements / 20), Ids::sameLength); },
         {1'000, 10'000, 100'000}},
        // 125 modules a level: the flat ids grow with the depth, what an element costs must not (the
        // levels added are all deep enough for ids past the length a text holds without a block).
        {"modules of your own 10, 20 and 40 levels deep",
         [](std::size_t depth) { return testsupport::nested(int(depth), 125, Ids::sameLength); },
         {10, 20, 40}},
    };
    for (const Case& c : cases) {
        std::array<Load, 3> loads;
        for (std::size_t i = 0; i < loads.size(); ++i) loads[i] = loadOnce(c.sound(c.sizes[i]));
        const double first = marginal(loads[0], loads[1]);
        const double second = marginal(loads[1], loads[2]);
        // A twentieth more, and a hundredth of an allocation for lists that grow by doubling.
        EXPECT_LE(second, first * 1.05 + 0.01)
            << c.shape << ": " << first << " allocations for each element more from " << c.sizes[0] << " to "
            << c.sizes[1] << ", " << second << " from " << c.sizes[1] << " to " << c.sizes[2];
    }
}

} // namespace
} // namespace vl
