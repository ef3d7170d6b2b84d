// Note lengths in beats and in seconds at the song's tempo, shared by every synced module.
#include "modules/NoteLengths.h"

#include "synthengine.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Indices 14 and 15 scale with the bar. At 7 beats per bar they come to 7 and 14 beats, that is
// one bar and two bars.
TEST(NoteLengths, BeatsOfEveryIndex) {
    const double expected[16] = {0,       0.125, 1.0 / 6, 0.25,    0.375, 1.0 / 3, 0.5, 0.75,
                                 2.0 / 3, 1,     1.5,     4.0 / 3, 2,     3,       7,   14};
    for (int index = 1; index <= 15; ++index) {
        const auto beats = se::noteLengthBeats(index, 7);
        ASSERT_TRUE(beats.has_value()) << index;
        EXPECT_DOUBLE_EQ(*beats, expected[index]) << se::noteLengthNames()[size_t(index)];
    }
    // Index 0 names no length, so it and every index outside 1..15 give no value.
    for (int index : {0, -1, 16, 1000}) EXPECT_FALSE(se::noteLengthBeats(index, 4).has_value()) << index;
}

TEST(NoteLengths, SettingValuesRoundToTheirIndex) {
    struct Case {
        float setting;
        int index;
    };
    // Settings round half up to the nearest index. Anything that would round outside 0..15 gives
    // 0, for example 15.5, negatives, 1e30 and NaN.
    const Case cases[] = {{0, 0},     {0.4f, 0},  {0.5f, 1}, {6, 6},     {14.6f, 15},       {15.4f, 15},
                          {15.5f, 0}, {-0.4f, 0}, {-3, 0},   {1e30f, 0}, {std::nanf(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(se::noteLengthIndex(c.setting), c.index) << c.setting;
}

TEST(NoteLengths, SecondsFollowTheTransportWithItsFallbacks) {
    struct Case {
        bool linked;
        double tempo;
        int32_t beatsPerBar;
        int index;
        std::optional<double> seconds;
    };
    // Tracing the cases: unlinked, a tempo of 0 or -1, and NaN all give 120 BPM with 4 beats per
    // bar, so index 14 is 2 s. A bar of 0 or -5 beats at 60 BPM counts as one beat. An infinite
    // tempo gives no value.
    const Case cases[] = {
        {true, 120, 4, 6, 0.25},         {true, 90, 3, 14, 2.0},
        {false, 0, 0, 9, 0.5},           {false, 0, 0, 14, 2.0},
        {true, 0, 3, 14, 2.0},           {true, -1, 3, 15, 4.0},
        {true, 90, 1, 15, 4.0 / 3},      {true, 60, 0, 14, 1.0},
        {true, 60, -5, 14, 1.0},         {true, 60, 2, 14, 2.0},
        {true, 120, 4, 0, std::nullopt}, {true, INFINITY, 4, 9, std::nullopt},
        {true, std::nan(""), 4, 9, 0.5},
    };
    for (const Case& c : cases) {
        se_host_transport transport{};
        transport.tempo = c.tempo;
        transport.beats_per_bar = c.beatsPerBar;
        const auto seconds = se::noteLengthSeconds(c.index, c.linked ? &transport : nullptr);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.tempo << " BPM, index " << c.index;
        if (seconds) {
            EXPECT_DOUBLE_EQ(*seconds, *c.seconds) << c.tempo << " BPM, index " << c.index;
        }
    }
}

} // namespace
