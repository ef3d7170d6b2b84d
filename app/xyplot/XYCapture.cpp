/*
 * Reads XY points for display frames. xyTargetSample turns the engine's last render stamp into the
 * sample that will be audible when the next frame appears. XYCapture::read then pulls the node's
 * points up to that sample. The only state between reads is next_: a read that resumes at next_
 * and gets points from exactly there is continuous, while a first read, or one whose target fell
 * more than a second behind next_, restarts a window before the target.
 */
#include "app/xyplot/XYCapture.h"

#include <algorithm>
#include <cmath>

namespace vl {

// Example: now 10.0 s, 60 fps, latency 0.02 s, stamp at sample 1,000,000 and host 9.99 s, rate
// 48,000: ahead = (10.0167 − 0.02 − 9.99) × 48000 ≈ 320, giving 1,000,320.
std::int64_t xyTargetSample(std::optional<SynthEngine::TimeStamp> stamp, std::int64_t sampleTime,
                            double sampleRate, double outputLatency, double now, double fps) {
    if (!stamp) return sampleTime;
    // An fps below 1 counts as 1, so the frame time never divides by zero.
    const double shown = now + 1.0 / std::max(fps, 1.0);
    const double ahead = (shown - outputLatency - double(stamp->hostTime) * 1e-9) * sampleRate;
    // A non-finite offset falls back to the stamped sample itself.
    if (!std::isfinite(ahead)) return stamp->sampleTime;
    return stamp->sampleTime + std::int64_t(std::round(ahead));
}

XYCapture::XYCapture(std::string node) : node_(std::move(node)), buffer_(maxPoints * 4, 0.0f) {}

std::optional<XYFrame> XYCapture::read(const XYPointSource& source, std::int64_t until, std::int64_t window) {
    std::int64_t start = 0;
    bool continuous = false;
    const auto second = std::int64_t(source.sampleRate());
    // Resumes unless the target went back more than one second's samples before next_.
    if (next_ && until >= *next_ - second) {
        start = *next_;
        continuous = true;
    } else {
        next_.reset();
        start = until - window;
    }
    if (start >= until) return std::nullopt;
    const SynthEngine::XYRun run = source.readXY(source.engineName(node_), start, until, buffer_, params_);
    if (run.count == 0) return std::nullopt;

    XYFrame frame;
    frame.node = node_;
    // If the engine's run starts later than asked, the frame is marked not continuous, so no line
    // joins across the gap.
    frame.continuous = continuous && run.first == start;
    next_ = run.first + std::int64_t(run.count);
    frame.samples.resize(run.count);
    for (std::size_t i = 0; i < run.count; ++i)
        frame.samples[i] = {buffer_[4 * i], buffer_[4 * i + 1], buffer_[4 * i + 2], buffer_[4 * i + 3]};
    frame.settings = XYSettings::fromValues(params_);
    frame.sampleRate = source.sampleRate();
    return frame;
}

} // namespace vl
