// Following a plot's points frame by frame over a stand-in engine whose point at sample t is (t, 0, 0,
// 1): the first window, a steady stream, more than fit, the clock going back, jitter and silence.
#include "app/xyplot/XYCapture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// An engine that has rendered `rendered` samples of a plot called "engine-plot", keeping the newest
// 7,680 points, at 48 kHz.
class StandInSource final : public vl::XYPointSource {
public:
    // The number of samples the engine has rendered; readXY never returns a point at or past it.
    std::int64_t rendered = 0;
    // While set, readXY returns no points, as a plot with nothing to show would.
    bool silent = false;
    // Mutable because readXY is const; it keeps the last node name asked for, so the test can
    // check that the capture reads by the engine name.
    mutable std::string askedFor;

    double sampleRate() const override { return 48000; }
    std::string engineName(std::string_view path) const override {
        return path == "g/plot" ? "engine-plot" : std::string(path);
    }
    vl::SynthEngine::XYRun readXY(std::string_view node, std::int64_t from, std::int64_t to,
                                  std::span<float> points, std::span<float> display) const override {
        askedFor = std::string(node);
        // The wrong name, silence or room for less than one point (4 floats) gives an empty run
        // starting at `to`.
        if (node != "engine-plot" || silent || points.size() < 4) return {0, to};
        // The run ends at the earlier of `to` and `rendered`. It starts at the latest of `from`,
        // `capacity` points back (at most 4,096 and what `points` holds) and the 7,680-point
        // history. For example, rendered 55600 and from 49600 give end 55600 and first max(49600,
        // 51504, 47920) = 51504, which is the 4,096 points of the "over 4,096" step.
        const std::int64_t end = std::min(to, rendered);
        const std::int64_t capacity = std::min<std::int64_t>(std::int64_t(points.size() / 4), 4096);
        const std::int64_t first = std::max({from, end - capacity, rendered - 7680});
        if (first >= end) return {0, to};
        for (std::int64_t t = first; t < end; ++t) {
            float* p = &points[std::size_t(t - first) * 4];
            // Each point's x is its own sample time, so a frame's first point tells which sample
            // it began at.
            p[0] = float(t), p[1] = 0, p[2] = 0, p[3] = 1;
        }
        // The test expects settings.size 2 and the depth colour from these values.
        for (std::size_t i = 0; i < display.size(); ++i) display[i] = i == 7 ? 2.0f : (i == 3 ? 5.0f : 0.5f);
        return {std::size_t(end - first), first};
    }
};

TEST(XYCapture, FollowsThePointsFrameByFrame) {
    StandInSource engine;
    vl::XYCapture capture("g/plot");
    // Each row sets `rendered`, reads up to `until` with an 800-point window and checks the frame
    // and next(). In the "less than a second back" row, 55600 − 7700 = 47900 samples is under
    // 48,000 and gives no frame. In the next row the clock drops far more than that and reading
    // starts over.
    const struct Step {
        const char* what;
        std::int64_t rendered, until;
        std::size_t points; // 0: no frame
        std::int64_t first;
        bool continuous;
        std::optional<std::int64_t> next;
    } steps[] = {
        {"first window", 48000, 48000, 800, 47200, false, 48000},
        {"steady stream", 48800, 48800, 800, 48000, true, 48800},
        {"steady again", 49600, 49600, 800, 48800, true, 49600},
        {"over 4,096 points: the newest", 55600, 55600, 4096, 51504, false, 55600},
        {"jitter: a target behind next", 55600, 55500, 0, 0, false, 55600},
        {"nothing rendered since", 55600, 55600, 0, 0, false, 55600},
        {"less than a second back: waits", 55600, 7700, 0, 0, false, 55600},
        {"the clock went back: starts over", 1600, 1600, 800, 800, false, 1600},
        {"and carries on", 2400, 2400, 800, 1600, true, 2400},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        engine.rendered = step.rendered;
        const std::optional<vl::XYFrame> frame = capture.read(engine, step.until, 800);
        // An empty name is allowed for steps where the capture did not ask the engine at all.
        EXPECT_EQ(engine.askedFor.empty() || engine.askedFor == "engine-plot", true)
            << "named by its engine name";
        if (step.points == 0) {
            EXPECT_FALSE(frame);
        } else {
            ASSERT_TRUE(frame);
            ASSERT_EQ(frame->samples.size(), step.points);
            EXPECT_EQ(frame->samples.front()[0], float(step.first));
            EXPECT_EQ(frame->continuous, step.continuous);
            EXPECT_EQ(frame->node, "g/plot");
            EXPECT_EQ(frame->sampleRate, 48000);
            EXPECT_EQ(frame->settings.size, 2.0f);
            EXPECT_EQ(frame->settings.colour, vl::XYSettings::Colour::depth);
        }
        // next() is checked after every step, including those that gave no frame.
        EXPECT_EQ(capture.next(), step.next);
    }
}

TEST(XYCapture, SilenceGivesNoFrameAndKeepsThePlace) {
    StandInSource engine;
    vl::XYCapture capture("g/plot");
    engine.rendered = 800;
    ASSERT_TRUE(capture.read(engine, 800, 800));
    engine.silent = true;
    engine.rendered = 1600;
    EXPECT_FALSE(capture.read(engine, 1600, 800));
    // The silent read leaves next() where the last frame ended, so the following read continues
    // from 800.
    EXPECT_EQ(capture.next(), 800);
    engine.silent = false;
    const std::optional<vl::XYFrame> frame = capture.read(engine, 1600, 800);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->continuous) << "the line joins up after a quiet read";
    // A target at or before the start reads nothing.
    vl::XYCapture fresh("g/plot");
    EXPECT_FALSE(fresh.read(engine, 1600, 0));
}

TEST(XYCapture, TheTargetIsTheSampleHeardWhenTheFrameShows) {
    using Stamp = vl::SynthEngine::TimeStamp;
    const struct {
        const char* what;
        std::optional<Stamp> stamp;
        double now, latency;
        std::int64_t target;
    } cases[] = {
        {"no render yet: the engine's sample time", std::nullopt, 5, 0.02, 777},
        {"a frame later, less the latency", Stamp{48000, 10'000'000'000}, 10, 0.01, 48000 + 800 - 480},
        {"a stamp after now", Stamp{48000, 11'000'000'000}, 10, 0, 800},
        {"long after the stamp", Stamp{1000, 1'000'000'000}, 2, 0, 1000 + 48000 + 800},
    };
    // Each call passes 777 as the engine's sample time, 48 kHz and 60 frames a second, so one
    // frame is 800 samples. In the second case 0.01 s of latency is 480 samples. In the last, the
    // second between the stamp and now adds 48,000.
    for (const auto& each : cases)
        EXPECT_EQ(vl::xyTargetSample(each.stamp, 777, 48000, each.latency, each.now, 60), each.target)
            << each.what;
}

} // namespace
