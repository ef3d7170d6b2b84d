/*
 * Plans and packs one frame of an XY plot for the GPU. planFrame turns a frame and the plot's
 * persistent XYPlotState into render sizes, the points to upload (history plus new ones), decay
 * and gain, and beam and brush widths with their downscales. It also advances the state's history,
 * spin angle and hue phase. The uniform and parameter functions then read plan, frame and state,
 * so planFrame must run first each frame. xyUpsample fills Catmull-Rom points between the uploaded
 * samples. XYGPUTimer smooths measured GPU time behind a mutex, and XYPlotState::adapt lowers the
 * render scale from it.
 */
#include "app/xyplot/XYFramePlan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vl {

namespace {

// The largest render target a plot sizes its textures for, whatever the view asks.
constexpr int largestSide = 8192;

// Settings come from a sound: a value that is not a number takes the setting's default.
float finiteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

float clamped01(float value, float fallback) {
    return std::clamp(finiteOr(value, fallback), 0.0f, 1.0f);
}

// Example: 1279.5 becomes 1280, 0.3 becomes 1, and anything past 8192 becomes 8192.
int roundedSide(double side) {
    const double rounded = std::round(side); // halves away from zero
    return int(std::clamp(rounded, 1.0, double(largestSide)));
}

} // namespace

void XYGPUTimer::record(double seconds) {
    // Rejects zero, negatives, a second or more, and NaN, which fails both comparisons.
    if (!(seconds > 0 && seconds < 1)) return;
    const std::lock_guard guard(lock_);
    // The first sample is taken whole; later ones move a tenth of the way: 0.010 then 0.020 gives
    // 0.011.
    seconds_ = seconds_ == 0 ? seconds : seconds_ + (seconds - seconds_) * 0.1;
}

double XYGPUTimer::seconds() const {
    const std::lock_guard guard(lock_);
    return seconds_;
}

void XYGPUTimer::reset() {
    const std::lock_guard guard(lock_);
    seconds_ = 0;
}

// Counts consecutive frames over budget, and any frame within budget resets the count.
void XYPlotState::adapt(XYGPUTimer& timer) {
    if (!adaptive) return;
    if (timer.seconds() > budgetSeconds) {
        ++slowFrames;
        // After a step down, the count and the timer restart, so the next step waits for fresh
        // timings at the new scale.
        if (slowFrames > slowFramesAllowed && renderScale > lowestScale) {
            renderScale = std::max(lowestScale, renderScale - scaleStep);
            slowFrames = 0;
            timer.reset();
        }
    } else {
        slowFrames = 0;
    }
}

// Truncated, then held at one pixel or more; layerSize below does the same with its own factor.
std::array<int, 2> XYFramePlan::beamLowSize() const {
    return {std::max(1, int(renderWidth * beamScale)), std::max(1, int(renderHeight * beamScale))};
}

std::array<int, 2> XYFramePlan::layerSize() const {
    return {std::max(1, int(renderWidth * layerScale)), std::max(1, int(renderHeight * layerScale))};
}

XYFramePlan planFrame(const XYFrame& frame, XYPlotState& state, int targetWidth, int targetHeight,
                      double dt) {
    const XYSettings& s = frame.settings;
    const XYSettings& defaults = XYSettings::defaults();
    XYFramePlan plan;
    plan.colourLight = s.needsColour();
    // A NaN scale counts as 1, and any scale is kept within 0.01 to 1.
    const double scale = double(std::clamp(finiteOr(state.renderScale, 1.0f), 0.01f, 1.0f));
    // Example: a 1920×1080 target at scale 0.75 renders at 1440×810.
    plan.renderWidth = roundedSide(std::clamp(targetWidth, 1, largestSide) * scale);
    plan.renderHeight = roundedSide(std::clamp(targetHeight, 1, largestSide) * scale);

    // The newest 4,096 samples after the six points of history; a break restarts the history at the
    // first of them, so that no line joins the old trace to the new.
    const std::size_t total = frame.samples.size();
    const std::size_t n = std::min(total, XYPlotState::maxPoints);
    const std::span<const XYFrame::Point> kept(frame.samples.data() + (total - n), n);
    // Filling the history with the first new point makes the lead-in segments zero length, so the
    // new trace starts where it is.
    if (!frame.continuous && n > 0) state.tail.fill(kept.front());
    plan.newPoints = n;
    plan.uploaded.reserve(XYPlotState::tailPoints + n);
    plan.uploaded.assign(state.tail.begin(), state.tail.end());
    plan.uploaded.insert(plan.uploaded.end(), kept.begin(), kept.end());
    // Keeps the last six uploaded points as the next history; when fewer than six arrived, some of
    // them are older history.
    if (n > 0)
        std::copy(plan.uploaded.end() - XYPlotState::tailPoints, plan.uploaded.end(), state.tail.begin());

    const double depth = finiteOr(s.depth, defaults.depth);
    double length = 0;
    // Sums segment lengths over history and new points, with z weighted by twice the depth; a
    // non-finite sum becomes 0.
    for (std::size_t i = 1; i < plan.uploaded.size(); ++i) {
        const double dx = plan.uploaded[i][0] - plan.uploaded[i - 1][0];
        const double dy = plan.uploaded[i][1] - plan.uploaded[i - 1][1];
        const double dz = 2 * depth * (plan.uploaded[i][2] - plan.uploaded[i - 1][2]);
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    plan.pathLength = std::isfinite(length) ? length : 0;

    plan.rate = std::isfinite(frame.sampleRate) ? std::max(frame.sampleRate, 1.0) : 1.0;
    plan.dt = std::isfinite(dt) ? std::max(dt, 0.0) : 0.0;

    // Spin turns spin·π radians per second; fmod keeps the sign, so negative spin gives angles
    // between −2π and 0.
    state.spinAngle =
        std::fmod(state.spinAngle + finiteOr(s.spin, 0) * std::numbers::pi * plan.dt, 2 * std::numbers::pi);
    // Hue phase advances hue/2 per second and is wrapped into [0, 1), for negative rates too.
    const double phase = state.huePhase + finiteOr(s.hue, 0) * 0.5 * plan.dt;
    state.huePhase = phase - std::floor(phase);
    plan.tiltAngle = finiteOr(s.tilt, 0) * std::numbers::pi / 2;

    plan.copies = s.symmetry * (s.mirror ? 2 : 1);
    // Example: hue 0.25 gives 0.5, hue 0.5 or more gives 1, and a negative hue gives 0.
    plan.hueMix = std::min(2 * std::max(finiteOr(s.hue, 0), 0.0f), 1.0f);

    const double persistence = finiteOr(s.persistence, defaults.persistence);
    // No time passed means nothing fades and nothing is added, and persistence of 30 or more never
    // fades.
    if (plan.dt == 0) {
        plan.decay = 1;
        plan.gain = 0;
    } else if (persistence >= 30) {
        plan.decay = 1;
        plan.gain = 1.0 / 30;
    } else {
        // Example: dt 1/60 and persistence 0.1 give decay e^−0.167 ≈ 0.846 and gain 0.154 × 60 ≈
        // 9.2.
        const double p = std::max(persistence, 0.005);
        plan.decay = std::exp(-plan.dt / p);
        plan.gain = (1 - plan.decay) / plan.dt;
    }

    const double shorter = std::min(plan.renderWidth, plan.renderHeight);
    const double c = clamped01(s.width, defaults.width);
    // Example: width setting 1 on a 1080 px shorter side gives 120 × 0.0006 × 1080 ≈ 77.8 px;
    // setting 0 gives 0.65 px.
    plan.beamWidth = std::max(0.6, std::pow(120.0, c) * 0.0006 * shorter);
    // At most four halvings, stopping once the beam at that scale is 4 px or less.
    for (int halvings = 0; halvings < 4 && plan.beamWidth * plan.beamScale > 4; ++halvings)
        plan.beamScale /= 2;
    // The brush grows faster (150 per unit of width) and its layer is halved at most three times,
    // down to 48 px.
    plan.brushWidth = std::max(0.75, std::pow(150.0, c) * 0.002 * shorter);
    for (int halvings = 0; halvings < 3 && plan.brushWidth * plan.layerScale > 48; ++halvings)
        plan.layerScale /= 2;

    const float focus = finiteOr(s.focus, defaults.focus);
    // Example: focus 0.5 gives sharpness 5 and radius 2.4, between the ends at 0 and 1.
    if (focus <= 0) {
        plan.sharpness = 2;
        plan.radius = 3.2f;
    } else if (focus > 1) {
        plan.sharpness = 8;
        plan.radius = 1.6f;
    } else {
        plan.sharpness = 2 + 6 * focus;
        plan.radius = 3.2f - 1.6f * focus;
    }

    // With eight steps, 100 new points give 801 upsampled points; none when no point is new.
    plan.upsampled = n > 0 ? XYPlotState::upsampleSteps * n + 1 : 0;
    const double size = finiteOr(s.size, defaults.size);
    // Six history points and n new ones make n + 5 segments, so this is the mean segment length
    // times the sample rate, at least 5.
    plan.speed = std::max(5.0, 0.9 * size * plan.pathLength * plan.rate / double(n + 5));
    if (!std::isfinite(plan.speed)) plan.speed = 5;

    const std::array<float, 3> rgb = XYSettings::rgb(s.colour);
    const float largest = std::max({rgb[0], rgb[1], rgb[2]});
    // Scaled so the largest channel is 1: (0.5, 0.25, 0) becomes (1, 0.5, 0).
    plan.tint = {rgb[0] / largest, rgb[1] / largest, rgb[2] / largest};
    return plan;
}

XYUniformsOut xyUniforms(const XYFramePlan& plan, const XYFrame& frame, const XYPlotState& state,
                         int targetWidth, int targetHeight, double lineWidthPixels, bool paint) {
    const XYSettings& s = frame.settings;
    const XYSettings& defaults = XYSettings::defaults();
    XYUniformsOut out;
    XYUniforms& u = out.block;
    const double shorter = std::min(targetWidth, targetHeight);
    u.set(0, float(targetWidth));
    u.set(1, float(targetHeight));
    u.set(2, float(shorter / 2));
    u.set(3, float(lineWidthPixels));
    u.set(4, float(XYPlotState::upsampleSteps));
    u.set(5, float(1.0 / plan.rate));
    u.set(6, 0.6f);
    u.set(7, float(plan.speed));
    u.set(8, float(std::cos(state.spinAngle)));
    u.set(9, float(std::sin(state.spinAngle)));
    u.set(10, float(std::cos(plan.tiltAngle)));
    u.set(11, float(std::sin(plan.tiltAngle)));
    u.set(12, finiteOr(s.depth, defaults.depth));
    u.set(13, finiteOr(s.size, defaults.size));
    // Paint mode passes the focus setting itself, in 0 to 1, where the beam passes the planned
    // sharpness.
    u.set(14, paint ? clamped01(s.focus, defaults.focus) : plan.sharpness);
    u.set(15, plan.radius);
    u.set(16, float(plan.gain));

    // Stride is how many upsampled points each instance skips: floor(q / m), held within 1 to 8.
    const double q = lineWidthPixels / (paint ? 3.0 : 2.0);
    const double m = std::max(0.0001, plan.speed * (1.0 / plan.rate) * 0.125 * shorter * 0.5);
    const double ratio = q / m;
    out.stride = std::uint32_t(std::clamp(std::isfinite(ratio) ? std::floor(ratio) : 1.0, 1.0, 8.0));
    // Example: 801 upsampled points at stride 4 give (799 / 4) + 1 = 200 instances; fewer than 2
    // give none.
    out.instances = plan.upsampled >= 2 ? std::uint32_t((plan.upsampled - 2) / out.stride + 1) : 0;

    u.setWhole(20, std::uint32_t(plan.newPoints));
    u.setWhole(21, s.colourMode());
    u.setWhole(22, std::uint32_t(plan.upsampled));
    u.setWhole(23, out.stride);
    u.set(24, float(s.symmetry));
    u.set(25, s.mirror ? 1.0f : 0.0f);
    u.set(26, float(state.huePhase));
    u.set(27, plan.hueMix / 2);
    u.set(28, plan.tint[0]);
    u.set(29, plan.tint[1]);
    u.set(30, plan.tint[2]);
    u.set(31, paint ? 1.0f : 0.0f);
    return out;
}

// Glow colour, glow and opacity come from the settings with defaults; the last value is 1 only
// when planFrame found no colour needed.
XYGlowParams xyGlowParams(const XYFramePlan& plan, const XYSettings& s) {
    XYGlowParams p;
    const std::array<float, 3> rgb = XYSettings::rgb(s.colour);
    p.set(0, rgb[0]);
    p.set(1, rgb[1]);
    p.set(2, rgb[2]);
    p.set(3, 1.2f);
    p.set(4, clamped01(s.glow, XYSettings::defaults().glow));
    p.set(5, 0.35f);
    p.set(6, std::max(finiteOr(s.opacity, XYSettings::defaults().opacity), 0.01f));
    // Frame time is floored at 1/120 s.
    p.set(7, float(std::max(plan.dt, 1.0 / 120)));
    p.set(8, 0.004f);
    p.set(9, 0.6f);
    p.set(10, 1.0f / 255);
    p.set(11, plan.colourLight ? 0.0f : 1.0f);
    return p;
}

// Feedback moves are set per 1/60 s and scaled by elapsed time, so they look the same at any frame
// rate.
XYFeedbackParams xyFeedbackParams(const XYFramePlan& plan, const XYSettings& s, double feedbackTime) {
    const XYSettings& d = XYSettings::defaults();
    XYFeedbackParams p;
    // Example: zoom 1.01 over dt 1/30 gives t60 = 2 and a factor of 1.01² = 1.0201.
    const double t60 = 60 * plan.dt;
    const double shift = finiteOr(s.shift, d.shift);
    p.set(0, float(std::pow(double(finiteOr(s.zoom, d.zoom)), t60)));
    p.set(1, float(finiteOr(s.rotate, d.rotate) * t60 * std::numbers::pi / 180));
    p.set(2, float(t60 * shift * std::cos(0.7 * feedbackTime)));
    p.set(3, float(t60 * shift * std::sin(0.7 * feedbackTime)));
    p.set(4, float(finiteOr(s.echoHue, d.echoHue) * t60 * std::numbers::pi / 180));
    p.set(5, float(std::pow(1.05, t60)));
    // Feedback is held within 0 to 1 before the power, and NaN counts as 0.
    p.set(6, float(std::pow(std::min(1.0, double(std::max(finiteOr(s.feedback, 0), 0.0f))), t60)));
    p.set(7, float(double(plan.renderWidth) / double(plan.renderHeight)));
    p.set(8, float(s.symmetry));
    p.set(9, s.mirror ? 1.0f : 0.0f);
    p.set(10, s.mirror ? 0.72f : 0.0f);
    p.set(11, 0.0f);
    return p;
}

XYCompositeParams xyCompositeParams(const XYSettings& s) {
    XYCompositeParams p;
    // Opacity within 0 to 1, where the glow only floors it at 0.01.
    p.set(0, std::clamp(finiteOr(s.opacity, XYSettings::defaults().opacity), 0.0f, 1.0f));
    return p;
}

void xyUpsample(std::span<const XYFrame::Point> uploaded, std::size_t newPoints,
                std::span<XYFrame::Point> out) {
    constexpr std::size_t steps = XYPlotState::upsampleSteps;
    // Too few uploaded points or too small an output leaves out untouched; out needs steps ×
    // newPoints + 1 places.
    if (newPoints == 0 || uploaded.size() < XYPlotState::tailPoints + newPoints) return;
    if (out.size() < steps * newPoints + 1) return;
    // The powers of t at the eight steps of a segment.
    static constexpr std::array<float, steps> t1 = {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f};
    static constexpr std::array<float, steps> t2 = [] {
        std::array<float, steps> p{};
        for (std::size_t k = 0; k < steps; ++k) p[k] = t1[k] * t1[k];
        return p;
    }();
    static constexpr std::array<float, steps> t3 = [] {
        std::array<float, steps> p{};
        for (std::size_t k = 0; k < steps; ++k) p[k] = t2[k] * t1[k];
        return p;
    }();
    const std::size_t last = uploaded.size() - 1;
    // With six history points the first segment runs from the last history point to the first new
    // one, with uploaded[4] as its p0.
    const std::size_t first = XYPlotState::tailPoints - 1;
    XYFrame::Point* into = out.data();
    for (std::size_t segment = 0; segment < newPoints; ++segment) {
        const std::size_t i = first + segment;
        const XYFrame::Point& p0 = uploaded[i - 1];
        const XYFrame::Point& p1 = uploaded[i];
        const XYFrame::Point& p2 = uploaded[i + 1];
        // The last segment has no point after it, so p3 repeats the final sample.
        const XYFrame::Point& p3 = uploaded[std::min(i + 2, last)];
        // Catmull-Rom through the samples: p1 + b t + c t² + d t³ (each halved), a line for the beam.
        float b[3], c[3], d[3];
        for (int axis = 0; axis < 3; ++axis) {
            b[axis] = 0.5f * (p2[axis] - p0[axis]);
            c[axis] = 0.5f * (2 * p0[axis] - 5 * p1[axis] + 4 * p2[axis] - p3[axis]);
            d[axis] = 0.5f * (3 * p1[axis] - p0[axis] - 3 * p2[axis] + p3[axis]);
        }
        // Beam brightness is interpolated linearly, not along the curve.
        const float beamStep = p2[3] - p1[3];
        for (std::size_t k = 0; k < steps; ++k) {
            XYFrame::Point& q = into[segment * steps + k];
            q[0] = p1[0] + b[0] * t1[k] + c[0] * t2[k] + d[0] * t3[k];
            q[1] = p1[1] + b[1] * t1[k] + c[1] * t2[k] + d[1] * t3[k];
            q[2] = p1[2] + b[2] * t1[k] + c[2] * t2[k] + d[2] * t3[k];
            q[3] = p1[3] + beamStep * t1[k];
        }
    }
    // The closing point is the last sample itself, which no segment step reaches at t = 1.
    into[steps * newPoints] = uploaded[last];
}

std::size_t xyExposureLevel(std::span<const int> heights) {
    std::size_t best = 0;
    double bestDistance = 0;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        // Distance in octaves from 480 px: heights {1080, 540, 270} give 1.17, 0.17 and 0.83, so
        // level 1 wins.
        const double distance = std::fabs(std::log2(double(std::max(heights[i], 1)) / 480.0));
        // Ties keep the earlier level; an empty list returns 0.
        if (i == 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace vl
