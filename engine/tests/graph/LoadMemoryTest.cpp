// What a load costs a module: the builder filled through the C calls and the engine's load of it
// (validation, compile, the graph and the names the engine keeps) allocate a small, fixed number of
// bytes and allocations per module, whatever the size of the patch.
#include "lanes/LaneKernel.h"
#include "modules/ModuleInfo.h"
#include "synthengine.h"
#include "testsupport/AllocationTrap.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A module kind of a chain and the input the chain enters it by.
struct Link {
    const char* type;
    const char* input;
};

// What filling a builder with a chain of `count` modules cycling through `kinds` after a voice, a
// phasor and a sine, and loading it, allocates.
struct Cost {
    uint64_t bytes = 0;
    uint64_t allocations = 0;
};

// A builder holding a chain of `count` modules cycling through `kinds` after a voice, a phasor and a
// sine, into the output.
se_patch* chainPatch(const std::vector<Link>& kinds, int count) {
    se_patch* patch = se_patch_new();
    se_patch_reserve(patch, size_t(count) + 4, size_t(count) + 3);
    se_patch_add_node(patch, "voice", "voice@1");
    se_patch_add_node(patch, "ph", "osc.phasor@1");
    se_patch_add_node(patch, "sine", "osc.sine@1");
    se_patch_add_link(patch, "f", "voice", "freq", "ph", "freq");
    se_patch_add_link(patch, "p", "ph", "out", "sine", "phase");
    std::string previous = "sine";
    for (int i = 0; i < count; ++i) {
        const Link& kind = kinds[size_t(i) % kinds.size()];
        const std::string id = "m" + std::to_string(i);
        se_patch_add_node(patch, id.c_str(), kind.type);
        se_patch_add_link(patch, ("l" + std::to_string(i)).c_str(), previous.c_str(), "out", id.c_str(), kind.input);
        previous = id;
    }
    se_patch_add_node(patch, "out", "out@1");
    se_patch_add_link(patch, "last", previous.c_str(), "out", "out", "in");
    return patch;
}

Cost loadChain(se_engine* engine, const std::vector<Link>& kinds, int count) {
    vltest::AllocationTrap trap;
    se_patch* patch = chainPatch(kinds, count);
    se_load_error error{};
    EXPECT_EQ(se_engine_load_patch(engine, patch, &error), SE_LOAD_OK) << error.detail;
    se_patch_free(patch);
    return {trap.bytes(), trap.allocations()};
}

// Loads of 1,000 and 10,000 modules: what the 9,000 more cost a module. The builder and the compile
// once held every module's ports, flags and kernels in vectors and heap objects of their own, grown by
// doubling (over 2 KB and 20 allocations a module of the plain chain), and indexes copied every id.
// The kinds' kernels hold their state in the plan's one block: a module of the second chain adds its
// two kernels' bytes (about 3 KB on average there), not allocations.
TEST(LoadMemory, AModuleCostsTheSameFewBytesAndAllocationsInASmallAndALargePatch) {
    struct Case {
        const char* name;
        std::vector<Link> kinds;
        uint64_t bytes;       // the most bytes a module may add
        double allocations;   // the most allocations a module may add
    };
    const Case cases[] = {
        {"amplifiers", {{"vca@1", "in"}}, 1600, 6},
        {"kernels of every kind",
         {{"filter.svf@1", "in"}, {"env.adsr@1", "gate"}, {"vca@1", "in"}, {"osc.phasor@1", "freq"},
          {"osc.sine@1", "phase"}, {"shaper@1", "in"}},
         5000, 6},
    };
    for (const Case& c : cases) {
        se_engine* engine = se_engine_create(512, 48000);
        (void)loadChain(engine, c.kinds, 100); // tables every graph shares are made once
        const Cost small = loadChain(engine, c.kinds, 1'000);
        const Cost large = loadChain(engine, c.kinds, 10'000);
        se_engine_destroy(engine);
        const double bytes = double(large.bytes - small.bytes) / 9'000;
        const double allocations = double(large.allocations - small.allocations) / 9'000;
        std::printf("%s: %.0f bytes and %.2f allocations a module\n", c.name, bytes, allocations);
        EXPECT_LE(bytes, double(c.bytes)) << c.name;
        EXPECT_LE(allocations, c.allocations) << c.name;
    }
}

// What a load of a chain already in a builder needs at its peak, and what it keeps once loaded: the
// builder is the caller's, the engine fresh.
struct Footprint {
    uint64_t peak = 0;
    int64_t kept = 0;
};

Footprint loadFootprint(const std::vector<Link>& kinds, int count) {
    se_engine* engine = se_engine_create(512, 48000);
    se_patch* patch = chainPatch(kinds, count);
    Footprint footprint;
    {
        vltest::AllocationTrap trap;
        se_load_error error{};
        EXPECT_EQ(se_engine_load_patch(engine, patch, &error), SE_LOAD_OK) << error.detail;
        footprint = {trap.peakBytes(), trap.heldBytes()};
    }
    se_patch_free(patch);
    se_engine_destroy(engine);
    return footprint;
}

// The voice state of a module of a kind with a lane kernel: two kernels of eight voices.
double kernelBytes(const std::vector<Link>& kinds) {
    double bytes = 0;
    for (const Link& kind : kinds) {
        const se::graph::ModuleInfo* info = se::graph::findModuleInfo(kind.type);
        EXPECT_NE(info, nullptr) << kind.type;
        if (info != nullptr) bytes += 2.0 * double(info->laneKernelMaker.size());
    }
    return bytes / double(kinds.size());
}

// A chain of modules that run as lane kernels, loaded from a builder already filled: what 9,000 more
// modules cost each at the load's peak and once loaded, over their voices' state. The graph once
// kept a copy of every builder node (its settings in a vector of their own, its plug-in binding),
// each of the sixteen voice records a table of every node though lane kernels run none of them, and
// the builder its id indexes through the compile.
TEST(LoadMemory, AModuleOfLaneKernelsCostsItsVoicesStateAndAFewHundredBytes) {
    struct Case {
        const char* name;
        std::vector<Link> kinds;
    };
    const Case cases[] = {
        {"amplifiers", {{"vca@1", "in"}}},
        {"heavy kinds",
         {{"filter.svf@1", "in"}, {"vca@1", "in"}, {"shaper@1", "in"}, {"filter.ladder@2", "in"}, {"fm.op@1", "pm"}}},
    };
    constexpr double mostKept = 450;   // bytes a module keeps besides its voices' state
    constexpr double mostAtPeak = 460; // and the most the load needs of it at its peak
    for (const Case& c : cases) {
        (void)loadFootprint(c.kinds, 100); // tables every graph shares are made once
        const Footprint small = loadFootprint(c.kinds, 1'000);
        const Footprint large = loadFootprint(c.kinds, 10'000);
        const double state = kernelBytes(c.kinds);
        const double kept = double(large.kept - small.kept) / 9'000 - state;
        const double peak = (double(large.peak) - double(small.peak)) / 9'000 - state;
        std::printf("%s: %.0f bytes of voice state, %.0f more kept and %.0f more at the peak a module\n", c.name,
                    state, kept, peak);
        EXPECT_LE(kept, mostKept) << c.name;
        EXPECT_LE(peak, mostAtPeak) << c.name;
    }
}

} // namespace
