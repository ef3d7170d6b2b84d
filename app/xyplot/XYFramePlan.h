// The CPU half of drawing an XY plot frame, without a GPU: the plot's state kept between frames (the
// last points drawn, the turning angles, the render scale that drops when the GPU is slow), and for
// each frame what the passes draw with: the points to upload with their history, the render and beam
// sizes, the decay and deposit of the light, the beam profile, the upsampled points and the byte
// blocks the shaders read. The GL renderer (XYPlotRenderer) draws what this says; tests and
// benchmarks check it on its own. Main thread, except the GPU timer (below).
#pragma once

#include "app/xyplot/XYFrame.h"

#include <array>
#include <bit>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace vl {

// The smoothed GPU time of a plot's frames, in seconds (0: no measurement yet). Written where frames
// are found finished and read by the frame's adaptation, under a lock.
class XYGPUTimer {
public:
    // One frame's time: taken when 0 < t < 1 s, as the average's start or a tenth of the way to it.
    void record(double seconds);
    double seconds() const;
    void reset();

private:
    mutable std::mutex lock_;
    double seconds_ = 0;
};

// A block of 32-bit lanes in groups of four, as a std140 block of vec4 and uvec4 reads it.
template <std::size_t Bytes>
struct XYBlock {
    std::array<std::uint32_t, Bytes / 4> lanes{};
    void set(std::size_t lane, float value) { lanes[lane] = std::bit_cast<std::uint32_t>(value); }
    void setWhole(std::size_t lane, std::uint32_t value) { lanes[lane] = value; }
    float at(std::size_t lane) const { return std::bit_cast<float>(lanes[lane]); }
    std::uint32_t whole(std::size_t lane) const { return lanes[lane]; }
    const void* data() const { return lanes.data(); }
    static constexpr std::size_t size = Bytes;
};
using XYUniforms = XYBlock<128>;      // both paths' beam, stroke and upsampling values
using XYGlowParams = XYBlock<48>;     // exposure and tone
using XYFeedbackParams = XYBlock<48>; // the paint path's feedback transform
using XYCompositeParams = XYBlock<16>;

// What one plot keeps from frame to frame on the CPU.
struct XYPlotState {
    static constexpr std::size_t tailPoints = 6;
    static constexpr std::size_t maxPoints = 4096;
    static constexpr std::size_t upsampleSteps = 8;
    static constexpr std::size_t maxUpsampled = upsampleSteps * maxPoints + 1; // 32,769

    float renderScale = 1.0f;                      // of the target's size
    bool adaptive = true;                          // whether renderScale may drop when the GPU is slow
    int slowFrames = 0;                            // consecutive frames over the budget
    std::array<XYFrame::Point, tailPoints> tail{}; // the last six points drawn
    double spinAngle = 0;                          // radians
    double huePhase = 0;                           // 0 … 1
    double feedbackTime = 0;                       // seconds of feedback drawn (paint)

    // The GPU budget of one plot and the steps of the render scale.
    static constexpr double budgetSeconds = 0.003;
    static constexpr int slowFramesAllowed = 60;
    static constexpr float scaleStep = 0.125f, lowestScale = 0.5f;

    // Before a frame: one more slow frame when the timer reads over the budget, and past 60 in a row
    // the render scale drops one step (not below 0.5) and the timer starts afresh; a fast frame
    // resets the count. Nothing when not adaptive.
    void adapt(XYGPUTimer& timer);
};

// Everything a frame needs, worked out before any GPU work.
struct XYFramePlan {
    bool colourLight = false; // RGBA light, else one channel
    int renderWidth = 1, renderHeight = 1;
    std::vector<XYFrame::Point> uploaded; // the six history points, then the frame's newest (≤ 4096)
    std::size_t newPoints = 0;            // n
    std::size_t upsampled = 0;            // 8n + 1, or 0
    double pathLength = 0;                // L
    double rate = 1;                      // samples a second, at least 1
    double dt = 0;                        // seconds, at least 0
    double decay = 1, gain = 0;           // d and g
    double tiltAngle = 0;                 // radians
    int copies = 1;                       // symmetry, doubled with mirror
    float hueMix = 0;
    double beamWidth = 0.6;             // glow: pixels of the render size
    double beamScale = 1;               // glow: the beam's own texture relative to the render size
    float sharpness = 2, radius = 3.2f; // k and r
    double speed = 5;                   // mean distance the beam travels a second (plot units)
    std::array<float, 3> tint{};        // normalised to its largest channel
    // Paint.
    double brushWidth = 0.75; // pixels of the render size
    double layerScale = 1;

    // The beam's own texture at beamScale, each side at least 1.
    std::array<int, 2> beamLowSize() const;
    // The paint layer at layerScale, each side at least 1.
    std::array<int, 2> layerSize() const;
};

// Steps 7 to 18 of a frame: takes the newest 4,096 samples, joins them to the tail (or restarts the
// tail at a break), advances the spin and hue, and works out sizes and values. Updates `state`.
XYFramePlan planFrame(const XYFrame& frame, XYPlotState& state, int targetWidth, int targetHeight, double dt);

// The uniform block for drawing into a target of the given size, with the line width given in that
// target's pixels (glow: the beam target; paint: the layer). Also gives the stride and the number of
// line pieces (or stamps) per copy.
struct XYUniformsOut {
    XYUniforms block;
    std::uint32_t stride = 1;
    std::uint32_t instances = 0;
};
XYUniformsOut xyUniforms(const XYFramePlan& plan, const XYFrame& frame, const XYPlotState& state,
                         int targetWidth, int targetHeight, double lineWidthPixels, bool paint);

XYGlowParams xyGlowParams(const XYFramePlan& plan, const XYSettings& settings);
// The feedback transform of a paint frame; feedbackTime is the state's (already advanced).
XYFeedbackParams xyFeedbackParams(const XYFramePlan& plan, const XYSettings& settings, double feedbackTime);
XYCompositeParams xyCompositeParams(const XYSettings& settings);

// The upsampled path: 8n + 1 points from the last history point to the newest sample, eight steps a
// sample interval, on a smooth curve through the uploaded points. `out` holds at least plan.upsampled.
void xyUpsample(std::span<const XYFrame::Point> uploaded, std::size_t newPoints,
                std::span<XYFrame::Point> out);

// Of the bloom levels' heights, the one nearest 480 on a log scale (the first of equals).
std::size_t xyExposureLevel(std::span<const int> heights);

} // namespace vl
