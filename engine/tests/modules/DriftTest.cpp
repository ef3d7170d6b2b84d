// Drift: random targets at the segment starts, a smooth curve between them, a value that never
// leaves 0..1, and a wander that is the node's own and repeats for a take.
#include "tests/modules/NoteModuleBench.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using vltest::NoteModuleBench;

// The output for the sixteenth that holds tick t.
float driftAt(NoteModuleBench& bench, int64_t t) {
    bench.run(t, t + 1);
    return bench.value("out");
}

TEST(Drift, SegmentStartsHoldTheirTargets) {
    NoteModuleBench bench("drift@1");
    bench.set("seed", 7);
    bench.set("bars", 2);
    // Worked out by hand from the hash scheme for this node seed, segments -1 to 3.
    const float targets[5] = {0.6680516600608826f, 0.5170862674713135f, 0.37204480171203613f,
                              0.3352256119251251f, 0.37787529826164246f};
    for (int k = -1; k < 4; ++k) EXPECT_EQ(driftAt(bench, k * 2 * 3840), targets[k + 1]) << "segment " << k;
    // Bars of three beats shorten the segments.
    bench.timeline.beatsPerBar = 3;
    EXPECT_EQ(driftAt(bench, 3 * 2 * 2880), targets[4]);
    // Segments count from the origin.
    bench.timeline.origin = 500;
    EXPECT_EQ(driftAt(bench, 500 + 2 * 2880), targets[2]);
}

TEST(Drift, MovesAlongASmoothCurveBetweenTargets) {
    NoteModuleBench bench("drift@1");
    bench.set("bars", 1);
    const float a = driftAt(bench, 0), b = driftAt(bench, 3840);
    ASSERT_NE(a, b);
    EXPECT_FLOAT_EQ(driftAt(bench, 1920), (a + b) / 2); // halfway in time is halfway in value
    // Flat at both ends, steepest in the middle, never past either target.
    const float nearStart = driftAt(bench, 240), nearMiddle = driftAt(bench, 1920 + 240);
    EXPECT_LT(std::fabs(nearStart - a), std::fabs(nearMiddle - (a + b) / 2));
    float previous = a;
    for (int64_t t = 240; t <= 3840; t += 240) {
        const float v = driftAt(bench, t);
        EXPECT_TRUE((b > a) ? v >= previous : v <= previous) << "tick " << t;
        previous = v;
    }
}

TEST(Drift, ChangesOncePerSixteenth) {
    NoteModuleBench bench("drift@1");
    bench.set("bars", 1);
    const float atStep = driftAt(bench, 960);
    for (int64_t t : {961, 1100, 1199}) EXPECT_EQ(driftAt(bench, t), atStep) << "tick " << t;
    EXPECT_NE(driftAt(bench, 1200), atStep);
}

TEST(Drift, StaysWithinZeroToOne) {
    struct Case {
        float centre, depth;
    };
    const Case cases[] = {{0.5f, 0.5f}, {0.9f, 0.5f}, {0.05f, 0.5f}, {1.4f, 0.2f}, {-0.3f, 0.1f}, {0.3f, 0}};
    for (const Case& c : cases) {
        NoteModuleBench bench("drift@1", 99);
        bench.set("bars", 1);
        bench.set("centre", c.centre);
        bench.set("depth", c.depth);
        float lowest = 2, highest = -1;
        for (int64_t t = 0; t < 64 * 3840; t += 240) {
            const float v = driftAt(bench, t);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        EXPECT_GE(lowest, 0.0f) << c.centre << " +- " << c.depth;
        EXPECT_LE(highest, 1.0f) << c.centre << " +- " << c.depth;
        const float expectedLow = std::clamp(c.centre - c.depth, 0.0f, 1.0f);
        const float expectedHigh = std::clamp(c.centre + c.depth, 0.0f, 1.0f);
        EXPECT_NEAR(lowest, expectedLow, 0.05f + 0.3f * c.depth) << c.centre << " +- " << c.depth;
        EXPECT_NEAR(highest, expectedHigh, 0.05f + 0.3f * c.depth) << c.centre << " +- " << c.depth;
    }
}

TEST(Drift, EachNodeAndTakeWandersItsOwnWay) {
    const auto wander = [](uint64_t nodeSeed, float seedSetting) {
        NoteModuleBench bench("drift@1", nodeSeed);
        bench.set("bars", 1);
        bench.set("seed", seedSetting);
        std::vector<float> values;
        for (int64_t t = 0; t < 8 * 3840; t += 960) values.push_back(driftAt(bench, t));
        return values;
    };
    EXPECT_EQ(wander(5, 0), wander(5, 0));
    EXPECT_NE(wander(5, 0), wander(6, 0));
    EXPECT_NE(wander(5, 0), wander(5, 1));
}

} // namespace
