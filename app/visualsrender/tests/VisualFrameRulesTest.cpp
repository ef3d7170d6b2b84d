// The renderer's frame rules without a GPU: the beat lock, the playhead's beat, the redraw rate, the
// moment a note is heard and what a frame draws.
#include "app/visualsrender/VisualFrameRules.h"

#include "app/shader/VisualUniforms.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// With dt 0, the beat takes the playhead's place in a 4-beat bar, 2.9, in whichever bar is
// nearest. From 5.2 the choices are 2.9 (2.3 away) and 6.9 (1.7 away), so it takes 6.9. From 8.9,
// 6.9 and 10.9 are both 2 away, and it goes back to 6.9.
TEST(BeatLock, MovesToThePlayheadsPlaceInTheBarTheShortWay) {
    const struct {
        double running;
        double expected;
    } cases[] = {{5.2, 6.9}, {6.8, 6.9}, {7.5, 6.9}, {2.9, 2.9}, {8.9, 6.9}, {4.95, 6.9}};
    for (const auto& c : cases) {
        const BeatLock lock = lockBeat(c.running, 0, 120, 4, 2.9);
        EXPECT_NEAR(lock.beat, c.expected, 1e-9) << c.running;
        EXPECT_TRUE(lock.playing);
    }
}

// Without a playhead the beat advances dt × tempo / 60: 0.5 s at 120 BPM adds 1 beat, and 0.25 s
// at 90 BPM adds 0.375. A negative dt leaves the beat where it was.
TEST(BeatLock, RunsFreelyAtTheTempoWithoutAPlayhead) {
    const struct {
        double beat;
        float dt;
        double tempo;
        double expected;
    } cases[] = {{1, 0.5f, 120, 2}, {1, -0.5f, 120, 1}, {0, 0.25f, 90, 0.375}, {3, 0, 120, 3}};
    for (const auto& c : cases) {
        const BeatLock lock = lockBeat(c.beat, c.dt, c.tempo, 4, std::nullopt);
        EXPECT_NEAR(lock.beat, c.expected, 1e-9);
        EXPECT_FALSE(lock.playing);
    }
}

TEST(BeatLock, KeepsCountingAcrossTheLoopPoint) {
    // A 4-beat loop at 4 beats a bar, 120 BPM, 60 frames a second: the playhead wraps, the beat does not.
    ClipPlayer::Status status{true, 0, 0, 2.0 / 48000, 4, true};
    double beat = 0;
    double previous = -1;
    for (int frame = 0; frame < 200; ++frame) {
        // At 800 samples a frame and 2/48000 of a beat a sample, each frame is 1/30 of a beat, so
        // 200 frames reach about 6.7 beats, past the 4-beat loop.
        const std::int64_t sample = std::int64_t(frame) * 800;
        const std::optional<double> pb = playheadBeat(status, sample);
        ASSERT_TRUE(pb);
        beat = lockBeat(beat, 1.0f / 60, 120, 4, pb).beat;
        EXPECT_GT(beat, previous) << "frame " << frame;
        EXPECT_NEAR(std::fmod(beat, 4.0), *pb, 1e-6) << "the place in the bar matches the playhead";
        previous = beat;
    }
    EXPECT_GT(beat, 6) << "past the loop point, counted on";
}

TEST(BeatLock, ABarOfNoBeatsCountsOne) {
    // A bar of zero or fewer beats counts as one beat.
    EXPECT_EQ(visualBeatsPerBar(0), 1);
    EXPECT_EQ(visualBeatsPerBar(-3), 1);
    EXPECT_EQ(visualBeatsPerBar(7), 7);
    // In a one-beat bar the place 0.5 is matched from 5.25 by 5.5, a quarter beat away, rather
    // than by 4.5.
    EXPECT_NEAR(lockBeat(5.25, 0, 120, 0, 0.5).beat, 5.5, 1e-9)
        << "a bar of one beat moves by at most half a beat";
}

TEST(PlayheadBeat, WrapsLoopsAndHoldsOneShots) {
    const struct {
        ClipPlayer::Status status;
        std::int64_t sample;
        std::optional<double> expected;
    } cases[] = {
        {{false, 1, 0, 0.001, 4, true}, 100, std::nullopt},
        {{true, 1, 0, 0.001, 4, true}, 1000, 2.0},
        {{true, 3, 1000, 0.001, 4, true}, 3000, 1.0},
        {{true, 1, 1000, 0.001, 4, true}, 0, 0.0}, // 1 − 1 = 0 beats: the loop's start
        {{true, 1, 2000, 0.001, 4, true}, 0, 3.0}, // before the status: −1 wraps to 3
        {{true, 3, 0, 0.001, 4, false}, 5000, 4.0},
        {{true, 0.5, 1000, 0.001, 4, false}, 0, 0.0},
        {{true, 3, 0, 0.001, 0, true}, 5000, 0.0},
    };
    // As the values show, 3 + (3000 − 1000) × 0.001 = 5 wraps into four beats as 1. Where the last
    // flag is false, the value is held within [0, 4]: 3 + 5 = 8 gives 4, and 0.5 − 1 gives 0. A
    // length of 0 gives 0, and a first flag of false gives no beat.
    for (const auto& c : cases) {
        const std::optional<double> pb = playheadBeat(c.status, c.sample);
        ASSERT_EQ(pb.has_value(), c.expected.has_value());
        if (pb) { EXPECT_NEAR(*pb, *c.expected, 1e-9) << c.sample; }
    }
}

TEST(IdleRate, SpendsAboutEightPercentOfTheGPU) {
    const struct {
        double seconds;
        int fps;
    } cases[] = {{0.004, 20}, {0.002, 30}, {0.010, 10}, {0.0001, 30}, {0, 30}, {0.0035, 22}, {0.5, 10}};
    // The rate is 0.08 / seconds, rounded down and held to [10, 30]. For 0.004 s that is 20;
    // 0.0035 s gives 22.9, which becomes 22; 0.002 s gives 40, held to 30. A time of 0 also gives
    // 30.
    for (const auto& c : cases) EXPECT_EQ(GPUMeter(c.seconds).idleFramesPerSecond(), c.fps) << c.seconds;
}

TEST(IdleRate, TheMeterKeepsARunningMeanOfPlausibleFrames) {
    GPUMeter meter(0.002);
    // The mean moves a tenth of the way toward each plausible sample: 0.002 + 0.1 × (0.012 −
    // 0.002) = 0.003.
    meter.record(0.012);
    EXPECT_NEAR(meter.seconds(), 0.003, 1e-12);
    for (const double implausible : {0.0, -0.001, 1.0, 3.0, double(NAN)}) meter.record(implausible);
    EXPECT_NEAR(meter.seconds(), 0.003, 1e-12) << "no time, a negative one and a second or more are ignored";
    // After 200 samples of 0.008 s, the mean has settled at 0.008, giving 0.08 / 0.008 = 10 frames
    // a second.
    for (int i = 0; i < 200; ++i) meter.record(0.008);
    EXPECT_EQ(meter.idleFramesPerSecond(), 10);
}

TEST(IdleRate, AnythingHeardOrWaitingAsksForSixty) {
    const GPUMeter meter(0.004);
    const auto rate = [&](float level, float onset, std::size_t listed, std::size_t waiting) {
        VisualUniforms uniforms;
        uniforms.level = level;
        uniforms.onset = onset;
        return framesPerSecondFor(uniforms, listed, waiting, meter);
    };
    // Below 0.001 of level and onset, with nothing listed or waiting, the meter's idle rate of 20
    // applies. Any one of these reaching its threshold asks for 60.
    EXPECT_EQ(rate(0, 0, 0, 0), 20);
    EXPECT_EQ(rate(0.0009f, 0.0009f, 0, 0), 20);
    EXPECT_EQ(rate(0.001f, 0, 0, 0), 60);
    EXPECT_EQ(rate(0, 0.001f, 0, 0), 60);
    EXPECT_EQ(rate(0, 0, 1, 0), 60);
    EXPECT_EQ(rate(0, 0, 0, 1), 60);
}

TEST(AudioClockRules, ANoteIsHeardAfterTheLatency) {
    const AudioClock clock{100.0, 48000, 48000, 0.02};
    // Each 48000 samples after the clock's start sample adds one second to 100, plus the 0.02 s
    // latency. sampleHeardAt inverts this.
    EXPECT_DOUBLE_EQ(clock.heardAt(48000), 100.02);
    EXPECT_DOUBLE_EQ(clock.heardAt(96000), 101.02);
    EXPECT_EQ(clock.sampleHeardAt(100.02), 48000);
    EXPECT_EQ(clock.sampleHeardAt(101.02), 96000);
    EXPECT_EQ(clock.sampleHeardAt(100.02 + 0.5 / 48000), 48001) << "halves round away from zero";
}

TEST(DrawingPrecedence, XYPlotsThenArtThenTheVisualThenTheFallback) {
    const struct {
        std::size_t plots;
        bool art;
        bool program;
        VisualsDrawing drawing;
    } cases[] = {
        {2, true, true, VisualsDrawing::xyScreen}, {1, false, false, VisualsDrawing::xyScreen},
        {0, true, true, VisualsDrawing::artChain}, {0, true, false, VisualsDrawing::artChain},
        {0, false, true, VisualsDrawing::visual},  {0, false, false, VisualsDrawing::fallback},
    };
    // Any XY plot wins, then the art chain, then the visual's program, and only with none of these
    // the fallback.
    for (const auto& c : cases) EXPECT_EQ(chooseDrawing(c.plots, c.art, c.program), c.drawing);
}

} // namespace
} // namespace vl
