// Chance: which notes pass for an amount, the linked amount that replaces the knob, repeatable
// draws per node and seed, and the humanised velocity.
#include "tests/modules/NoteModuleBench.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using vltest::noteAt;
using vltest::NoteModuleBench;
using vltest::NoteRecord;
using vltest::ticks;

// `count` notes a sixteenth apart from tick 0, pitch 60.
std::vector<NoteRecord> sixteenths(int count, float velocity = 0.8f) {
    std::vector<NoteRecord> notes;
    for (int i = 0; i < count; ++i) notes.push_back(noteAt(i * 240, 60, velocity, uint32_t(i + 1)));
    return notes;
}

TEST(Chance, AmountDecidesHowManyPass) {
    struct Case {
        float setting;
        bool linked;
        float linkedValue;
        size_t passed; // of 64
    };
    const Case cases[] = {
        {1, false, 0, 64}, {0, false, 0, 0}, {1.5f, false, 0, 64},
        {-1, false, 0, 0}, {1, true, 0, 0}, // a linked value replaces the knob, even at 0
        {0, true, 1, 64},  {0, true, 7, 64}, {1, true, -0.5f, 0},
    };
    for (const Case& c : cases) {
        NoteModuleBench bench("chance@1");
        bench.set("amount", c.setting);
        if (c.linked) bench.link("amount", c.linkedValue);
        bench.feed("in", sixteenths(64));
        const auto passed = bench.run(0, 64 * 240);
        EXPECT_EQ(passed.size(), c.passed)
            << "setting " << c.setting << (c.linked ? " linked " : "") << c.linkedValue;
        if (c.passed == 64) { // untouched, in order
            EXPECT_EQ(passed, sixteenths(64));
        }
    }
}

TEST(Chance, DrawsArePureHashesOfNodeSeedAndNote) {
    NoteModuleBench bench("chance@1");
    bench.set("amount", 0.5f);
    bench.feed("in", sixteenths(16));
    // Worked out by hand from the hash scheme for this node seed.
    const std::vector<int64_t> expected = {0, 480, 720, 1440, 2160, 2880, 3360, 3600};
    EXPECT_EQ(ticks(bench.run(0, 3840)), expected);
    EXPECT_EQ(ticks(bench.run(0, 3840)), expected); // a second pass over the same ticks repeats the take

    // A note's fate does not depend on its neighbours: the same notes one by one.
    std::vector<int64_t> oneByOne;
    for (const NoteRecord& n : sixteenths(16)) {
        bench.feed("in", {n});
        for (const NoteRecord& kept : bench.run(n.tick, n.tick + 240)) oneByOne.push_back(kept.tick);
    }
    EXPECT_EQ(oneByOne, expected);
}

TEST(Chance, NodesAndSeedSettingsDrawDifferentStreams) {
    const auto keptBy = [](uint64_t nodeSeed, float seedSetting) {
        NoteModuleBench bench("chance@1", nodeSeed);
        bench.set("amount", 0.3f);
        bench.set("seed", seedSetting);
        bench.feed("in", sixteenths(64));
        return ticks(bench.run(0, 64 * 240));
    };
    const auto a = keptBy(11, 0), b = keptBy(12, 0), c = keptBy(11, 1), d = keptBy(11, 0.4f),
               e = keptBy(11, 2000);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, d); // the seed setting is read as a whole number
    EXPECT_EQ(e, keptBy(11, 999));

    // Over many notes the share kept is close to the amount.
    size_t kept = 0;
    for (uint64_t node = 0; node < 40; ++node) kept += keptBy(node, 0).size();
    EXPECT_NEAR(double(kept) / (40 * 64), 0.3, 0.03);
}

TEST(Chance, HumaniseMovesVelocitiesWithinItsRange) {
    NoteModuleBench bench("chance@1");
    bench.set("amount", 1);
    bench.set("humanise", 0.3f);
    bench.feed("in", sixteenths(4, 0.5f));
    std::vector<float> velocities;
    for (const NoteRecord& n : bench.run(0, 960)) velocities.push_back(n.velocity);
    // Worked out by hand from the hash scheme, in single precision.
    EXPECT_EQ(velocities, (std::vector<float>{0.6848845481872559f, 0.6448596715927124f, 0.4299190640449524f,
                                              0.5689098834991455f}));

    struct Case {
        float velocity, humanise, low, high;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 0.5f, 0.5f},                                // no humanise: unchanged
        {0.5f, -0.2f, 0.5f, 0.5f},                               // nor below 0
        {0.5f, 0.3f, 0.2f, 0.8f},   {0.02f, 0.3f, 0.01f, 0.32f}, // never below 0.01
        {0.95f, 0.3f, 0.65f, 1.0f},                              // nor above 1
    };
    for (const Case& c : cases) {
        NoteModuleBench b("chance@1");
        b.set("amount", 1);
        b.set("humanise", c.humanise);
        b.feed("in", sixteenths(64, c.velocity));
        float lowest = 2, highest = -1;
        int atFloor = 0;
        for (const NoteRecord& n : b.run(0, 64 * 240)) {
            lowest = std::min(lowest, n.velocity);
            highest = std::max(highest, n.velocity);
            atFloor += n.velocity == 0.01f;
        }
        EXPECT_GE(lowest, c.low) << c.velocity << " humanised by " << c.humanise;
        EXPECT_LE(highest, c.high) << c.velocity << " humanised by " << c.humanise;
        if (c.humanise > 0) {
            EXPECT_GT(highest - lowest, 0.8f * c.humanise) << "the velocities spread";
        }
        if (c.velocity == 0.02f) {
            EXPECT_GT(atFloor, 0);
        }
    }
}

} // namespace
