// The CPU half of a frame: which points are drawn with what history, the light's decay and deposit,
// the beam's and the brush's sizes, the beam profile, the copies, the render scale under a slow GPU,
// the shaders' blocks and the upsampled path.
#include "app/xyplot/XYFramePlan.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using vl::XYFrame;
using vl::XYFramePlan;
using vl::XYPlotState;
using vl::XYSettings;

// Puts `count` points on the unit circle, 0.1 rad apart, with the point's index in the fourth
// component so the tests can tell which sample landed where.
XYFrame frameOf(std::size_t count, bool continuous = true, XYSettings settings = {}) {
    XYFrame frame;
    frame.node = "plot";
    frame.continuous = continuous;
    frame.settings = settings;
    for (std::size_t i = 0; i < count; ++i)
        frame.samples.push_back({float(std::cos(i * 0.1)), float(std::sin(i * 0.1)), 0, float(i)});
    return frame;
}

TEST(XYFramePlan, KeepsTheNewest4096PointsAfterSixOfHistory) {
    XYPlotState state;
    // The arguments after the state are the width, the height and dt.
    const XYFramePlan plan = vl::planFrame(frameOf(5000, false), state, 1000, 1000, 1.0 / 60);
    EXPECT_EQ(plan.newPoints, 4096u);
    // The upsampled count is eight steps per new point plus one: 4,096 × 8 + 1 = 32,769, and 3 × 8
    // + 1 = 25 below.
    EXPECT_EQ(plan.upsampled, 32769u);
    // Six history points, then the 4,096 new ones.
    ASSERT_EQ(plan.uploaded.size(), 4102u);
    // 5,000 − 4,096 = 904 is the first point kept.
    EXPECT_EQ(plan.uploaded[6][3], 904.0f) << "the newest 4,096 of 5,000";
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(plan.uploaded[i], plan.uploaded[6]) << "a break starts at its own first point";
    // The tail keeps the last six points, 4994 to 4999.
    EXPECT_EQ(state.tail[5][3], 4999.0f);
    EXPECT_EQ(state.tail[0][3], 4994.0f);

    // A continuous frame carries on from that tail; an empty one changes nothing of it.
    const XYFramePlan next = vl::planFrame(frameOf(3, true), state, 1000, 1000, 1.0 / 60);
    EXPECT_EQ(next.uploaded[5][3], 4999.0f);
    // The three-point frame's own first sample, index 0, follows the six tail points.
    EXPECT_EQ(next.uploaded[6][3], 0.0f);
    EXPECT_EQ(next.upsampled, 25u);
    const XYFramePlan quiet = vl::planFrame(frameOf(0, false), state, 1000, 1000, 1.0 / 60);
    EXPECT_EQ(quiet.upsampled, 0u);
    EXPECT_EQ(quiet.uploaded.size(), 6u);
    // The tail still ends with index 2 from the three-point frame; the empty frame left it as it
    // was.
    EXPECT_EQ(state.tail[5][3], 2.0f);
    EXPECT_LT(quiet.decay, 1) << "the light still fades while silent";
    const vl::XYUniformsOut u = vl::xyUniforms(quiet, frameOf(0), state, 1000, 1000, 1.2, false);
    EXPECT_EQ(u.instances, 0u);
}

// The expected decay is exp(−dt / persistence) and the gain (1 − decay) / dt. Persistence is
// floored at 0.005, and a NaN falls back to 0.35. From 30 up the light holds (decay 1) with a gain
// of 1/30. A dt at or below zero gives decay 1 and gain 0. For 0.35 at 1/60, decay is exp(−0.0476)
// ≈ 0.9535.
TEST(XYFramePlan, PersistenceSetsTheDecayAndTheDeposit) {
    const double dt = 1.0 / 60;
    const struct {
        float persistence;
        double dt, decay, gain;
    } cases[] = {
        {0.35f, dt, std::exp(-dt / 0.35), (1 - std::exp(-dt / 0.35)) / dt},
        {0.005f, dt, std::exp(-dt / 0.005), (1 - std::exp(-dt / 0.005)) / dt},
        {0.001f, dt, std::exp(-dt / 0.005), (1 - std::exp(-dt / 0.005)) / dt},
        {-4, dt, std::exp(-dt / 0.005), (1 - std::exp(-dt / 0.005)) / dt},
        {30, dt, 1, 1.0 / 30},
        {100, dt, 1, 1.0 / 30},
        {0.35f, 0, 1, 0},
        {0.35f, -1, 1, 0},
        {NAN, dt, std::exp(-dt / 0.35), (1 - std::exp(-dt / 0.35)) / dt},
    };
    for (const auto& each : cases) {
        XYSettings s;
        s.persistence = each.persistence;
        XYPlotState state;
        const XYFramePlan plan = vl::planFrame(frameOf(10, true, s), state, 800, 600, each.dt);
        EXPECT_NEAR(plan.decay, each.decay, 1e-7) << each.persistence << " " << each.dt;
        EXPECT_NEAR(plan.gain, each.gain, 1e-6) << each.persistence << " " << each.dt;
    }
}

// At a 1,000-pixel side the beam is 0.6 × 120^width and the brush 2 × 150^width. Width is clamped
// to 0 … 1, and a NaN is taken as 0.15. At width 1, the 72-pixel beam is drawn at a sixteenth and
// the 300-pixel brush layer at an eighth, 1000 / 8 = 125 pixels.
TEST(XYFramePlan, BeamAndBrushSizesAndTheirReducedTextures) {
    const struct {
        float width;
        int side;
        double beam, beamScale, brush, layerScale;
        int layerSide;
    } cases[] = {
        {0, 1000, 0.6, 1, 2, 1, 1000},
        {0.15f, 1000, 0.6 * std::pow(120.0, 0.15), 1, 2 * std::pow(150.0, 0.15), 1, 1000},
        {1, 1000, 72, 1.0 / 16, 300, 1.0 / 8, 125},
        {5, 1000, 72, 1.0 / 16, 300, 1.0 / 8, 125},
        {NAN, 1000, 0.6 * std::pow(120.0, 0.15), 1, 2 * std::pow(150.0, 0.15), 1, 1000},
        {0, 100, 0.6, 1, 0.75, 1, 100},
    };
    for (const auto& each : cases) {
        XYSettings s;
        s.width = each.width;
        XYPlotState state;
        const XYFramePlan plan =
            vl::planFrame(frameOf(10, true, s), state, each.side, each.side * 2, 1.0 / 60);
        EXPECT_NEAR(plan.beamWidth, each.beam, 1e-6) << each.width;
        EXPECT_EQ(plan.beamScale, each.beamScale) << each.width;
        EXPECT_NEAR(plan.brushWidth, each.brush, 1e-6) << each.width;
        EXPECT_EQ(plan.layerScale, each.layerScale) << each.width;
        EXPECT_EQ(plan.layerSize()[0], each.layerSide) << each.width;
    }
    // 72 pixels in a beam texture at a sixteenth of 1,000 is still 4.5 pixels wide: the scale stops there.
    XYSettings wide;
    wide.width = 1;
    XYPlotState state;
    const XYFramePlan plan = vl::planFrame(frameOf(10, true, wide), state, 1000, 1000, 1.0 / 60);
    EXPECT_EQ(plan.beamLowSize(), (std::array<int, 2>{62, 62}));
}

TEST(XYFramePlan, FocusShapesTheProfileAndSymmetryWithMirrorDoublesTheCopies) {
    const struct {
        float focus, k, r;
    } cases[] = {{-1, 2, 3.2f}, {0, 2, 3.2f}, {0.5f, 5, 2.4f}, {1, 8, 1.6f}, {2, 8, 1.6f}};
    for (const auto& each : cases) {
        XYSettings s;
        s.focus = each.focus;
        XYPlotState state;
        const XYFramePlan plan = vl::planFrame(frameOf(4, true, s), state, 500, 500, 0.01);
        EXPECT_FLOAT_EQ(plan.sharpness, each.k) << each.focus;
        EXPECT_FLOAT_EQ(plan.radius, each.r) << each.focus;
    }
    XYSettings kaleidoscope;
    kaleidoscope.symmetry = 5;
    kaleidoscope.mirror = true;
    kaleidoscope.hue = 0.8f;
    XYPlotState state;
    // Over dt 0.5 at hue 0.8, the phase moves 0.8 × 0.5 / 2 = 0.2.
    const XYFramePlan plan = vl::planFrame(frameOf(4, true, kaleidoscope), state, 500, 500, 0.5);
    EXPECT_EQ(plan.copies, 10);
    EXPECT_EQ(plan.hueMix, 1.0f);
    EXPECT_TRUE(plan.colourLight);
    EXPECT_NEAR(state.huePhase, 0.2, 1e-8) << "hue 1 is one cycle in two seconds";
}

// 4 ms counts as slow and 2 ms as fast. After 61 slow frames in a row the scale drops by 0.125 and
// the timer resets, down to a floor of 0.5.
TEST(XYFramePlan, ASlowGPULowersTheRenderScaleStepByStepDownToOneHalf) {
    XYPlotState state;
    vl::XYGPUTimer timer;
    const auto slowFrames = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            timer.record(0.004);
            state.adapt(timer);
        }
    };
    slowFrames(60);
    EXPECT_EQ(state.renderScale, 1.0f) << "60 slow frames are allowed";
    slowFrames(1);
    EXPECT_EQ(state.renderScale, 0.875f) << "the 61st lowers it";
    EXPECT_EQ(timer.seconds(), 0) << "and the next decision waits for fresh measurements";
    slowFrames(60);
    EXPECT_EQ(state.renderScale, 0.875f);
    timer.reset();
    timer.record(0.002);
    state.adapt(timer);
    EXPECT_EQ(state.slowFrames, 0) << "a fast frame resets the count";
    timer.reset();
    slowFrames(61);
    EXPECT_EQ(state.renderScale, 0.75f);
    // Two more steps reach 0.5 (from 0.75); the remaining slow frames change nothing.
    slowFrames(61 * 5);
    EXPECT_EQ(state.renderScale, 0.5f) << "and it stays at one half";
    // With adaptive off, adapt never moves the scale, whatever the timer holds.
    XYPlotState fixed;
    fixed.adaptive = false;
    for (int i = 0; i < 200; ++i) fixed.adapt(timer);
    EXPECT_EQ(fixed.renderScale, 1.0f);
    // The render size follows the scale, rounded, at least 1.
    const XYFramePlan plan = vl::planFrame(frameOf(1), state, 1001, 3, 0.01);
    EXPECT_EQ(plan.renderWidth, 501);
    EXPECT_EQ(plan.renderHeight, 2);
    // Measurements outside (0, 1) s are dropped; others are smoothed a tenth of the way.
    vl::XYGPUTimer smooth;
    smooth.record(0);
    smooth.record(1);
    EXPECT_EQ(smooth.seconds(), 0);
    // The first accepted measurement is taken as it is; the next moves a tenth of the way, 0.002 +
    // 0.1 × 0.010 = 0.003.
    smooth.record(0.002);
    smooth.record(0.012);
    EXPECT_NEAR(smooth.seconds(), 0.003, 1e-12);
}

TEST(XYFramePlan, TheUniformBlockAndTheStride) {
    XYSettings s;
    s.symmetry = 3;
    s.mirror = true;
    s.colour = XYSettings::Colour::ember;
    s.depth = 0.75f;
    XYPlotState state;
    XYFrame frame = frameOf(800, true, s);
    const XYFramePlan plan = vl::planFrame(frame, state, 1000, 500, 1.0 / 60);
    const vl::XYUniformsOut glow = vl::xyUniforms(plan, frame, state, 1000, 500, 2.4, false);
    // Slot 0 is the width. Slots 20 and 22 hold whole counts: 800 new points and 800 × 8 + 1 =
    // 6,401 upsampled. Slots 24 and 25 are the symmetry and mirror. Slot 31 is 0 for glow and 1
    // for paint.
    EXPECT_EQ(glow.block.at(0), 1000);
    EXPECT_EQ(glow.block.at(2), 250) << "the pixel length of one plot unit";
    EXPECT_EQ(glow.block.at(4), 8);
    EXPECT_FLOAT_EQ(glow.block.at(5), 1.0f / 48000);
    EXPECT_EQ(glow.block.at(12), 0.75f);
    EXPECT_EQ(glow.block.at(14), plan.sharpness);
    EXPECT_EQ(glow.block.whole(20), 800u);
    EXPECT_EQ(glow.block.whole(22), 6401u);
    EXPECT_EQ(glow.block.at(24), 3);
    EXPECT_EQ(glow.block.at(25), 1);
    EXPECT_EQ(glow.block.at(28), 1) << "the tint normalised";
    EXPECT_FLOAT_EQ(glow.block.at(29), 0.42f);
    EXPECT_EQ(glow.block.at(31), 0);
    // The stride: half the line width over the distance of one upsampling step, 1 … 8.
    const double m = std::max(0.0001, plan.speed / 48000 * 0.125 * 500 * 0.5);
    EXPECT_EQ(glow.stride, std::uint32_t(std::clamp(std::floor(1.2 / m), 1.0, 8.0)));
    // One instance per stride over the 6,400 segments between upsampled points, plus one.
    EXPECT_EQ(glow.instances, (6401u - 2) / glow.stride + 1);
    const vl::XYUniformsOut paint = vl::xyUniforms(plan, frame, state, 1000, 500, 300, true);
    EXPECT_EQ(paint.block.at(14), 0.5f) << "paint hands the focus";
    EXPECT_EQ(paint.block.at(31), 1);
    // A 300-pixel brush over a small step gives a quotient far past 8, so the clamp holds it at 8.
    EXPECT_EQ(paint.stride, 8u) << "a wide brush on a slow beam";

    const vl::XYGlowParams params = vl::xyGlowParams(plan, s);
    EXPECT_EQ(params.at(0), 1);
    EXPECT_FLOAT_EQ(params.at(1), 0.42f);
    // Ember light is single-channel, unlike the hue-cycling plan that set colourLight above.
    EXPECT_EQ(params.at(11), 1) << "single-channel light";
    EXPECT_FLOAT_EQ(params.at(7), 1.0f / 60);
}

TEST(XYFramePlan, TheFeedbackAndCompositeBlocks) {
    XYSettings s;
    s.blend = XYSettings::Blend::paint;
    s.feedback = 1.5f;
    s.zoom = 0.97f;
    s.rotate = 2;
    s.shift = 0.003f;
    s.echoHue = 5;
    s.symmetry = 6;
    s.mirror = true;
    XYPlotState state;
    // dt is 1/30 here, two sixtieths, and the expected values below double or square each setting.
    const XYFramePlan plan = vl::planFrame(frameOf(10, true, s), state, 800, 400, 1.0 / 30);
    const vl::XYFeedbackParams f = vl::xyFeedbackParams(plan, s, 1.0);
    // The zoom is squared, the rotation of 2 becomes 4 degrees and the echo hue of 5 becomes 10
    // degrees. The shift is doubled and split along the angle 0.7 rad.
    EXPECT_FLOAT_EQ(f.at(0), float(std::pow(0.97, 2.0)));
    EXPECT_FLOAT_EQ(f.at(1), float(4 * M_PI / 180));
    EXPECT_FLOAT_EQ(f.at(2), float(2 * 0.003 * std::cos(0.7)));
    EXPECT_FLOAT_EQ(f.at(3), float(2 * 0.003 * std::sin(0.7)));
    EXPECT_FLOAT_EQ(f.at(4), float(10 * M_PI / 180));
    EXPECT_FLOAT_EQ(f.at(5), float(1.05 * 1.05));
    EXPECT_EQ(f.at(6), 1) << "feedback above 1 weighs as 1";
    // 800 / 400 = 2.
    EXPECT_EQ(f.at(7), 2) << "aspect";
    EXPECT_EQ(f.at(8), 6);
    EXPECT_FLOAT_EQ(f.at(10), 0.72f);
    // Opacity is clamped to 0 … 1.
    const struct { float opacity, composite; } cases[] = {{0.2f, 0.2f}, {1.5f, 1}, {-1, 0}};
    for (const auto& each : cases) {
        s.opacity = each.opacity;
        EXPECT_EQ(vl::xyCompositeParams(s).at(0), each.composite);
    }
}

TEST(XYFramePlan, TheUpsampledPathRunsThroughTheSamplesEightStepsApart) {
    XYPlotState state;
    const XYFrame frame = frameOf(50, false);
    const XYFramePlan plan = vl::planFrame(frame, state, 400, 400, 0.01);
    std::vector<XYFrame::Point> out(plan.upsampled);
    // The path starts from the last tail point, uploaded[5], and passes through every new sample
    // eight steps apart, so 50 samples give 8 × 50 + 1 = 401 points.
    vl::xyUpsample(plan.uploaded, plan.newPoints, out);
    for (std::size_t k = 0; k <= 50; ++k) {
        const XYFrame::Point& sample = plan.uploaded[5 + k];
        for (int axis = 0; axis < 4; ++axis) EXPECT_FLOAT_EQ(out[8 * k][axis], sample[axis]) << k;
    }
    // Between samples it stays near the circle the samples lie on.
    for (std::size_t j = 16; j + 8 < out.size(); ++j)
        EXPECT_NEAR(std::hypot(out[j][0], out[j][1]), 1.0, 2e-4) << j;
    // The level chosen is the one whose size is nearest 480: 500 at level 0 and 500 at level 1 in
    // the next case.
    EXPECT_EQ(vl::xyExposureLevel(std::vector<int>{500, 250, 125, 62}), 0u);
    EXPECT_EQ(vl::xyExposureLevel(std::vector<int>{1000, 500, 250, 125}), 1u);
    EXPECT_EQ(vl::xyExposureLevel(std::vector<int>{1358, 679, 339, 169}), 1u) << "679 is nearer 480 than 339";
}

} // namespace
