// Following one XY plot node: every display frame reads the points the node made since the last
// frame, up to the sample heard when the frame shows, from the engine that plays it. It tells whether
// the points carry on from the last read (the line joins up) and starts over when the engine's clock
// went back by more than a second (the audio restarted); a first read takes one window before the
// target. Main thread (the engine's readings are safe there).
#pragma once

#include "SynthEngine/bridge/SynthEngine.h"
#include "app/xyplot/XYFrame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// Where a capture reads points: an engine, or a stand-in in tests.
class XYPointSource {
public:
    virtual ~XYPointSource() = default;
    virtual double sampleRate() const = 0;
    // The engine's name of a node path (paths through modules of your own are renamed on load).
    virtual std::string engineName(std::string_view path) const = 0;
    virtual SynthEngine::XYRun readXY(std::string_view node, std::int64_t from, std::int64_t to,
                                      std::span<float> points, std::span<float> display) const = 0;
};

// A capture's view of a SynthEngine.
class EngineXYSource final : public XYPointSource {
public:
    explicit EngineXYSource(const SynthEngine& engine) : engine_(engine) {}
    double sampleRate() const override { return engine_.sampleRate(); }
    std::string engineName(std::string_view path) const override { return engine_.engineName(path); }
    SynthEngine::XYRun readXY(std::string_view node, std::int64_t from, std::int64_t to,
                              std::span<float> points, std::span<float> display) const override {
        return engine_.readXY(node, from, to, points, display);
    }

private:
    const SynthEngine& engine_;
};

// The engine sample heard when a frame drawn at `now` (steady seconds) shows, one frame of `fps` later:
// from the engine's last stamped render (its sample, its host time in nanoseconds of the same clock)
// less the output latency, rounded half away from zero; without a stamp, the engine's sample time.
std::int64_t xyTargetSample(std::optional<SynthEngine::TimeStamp> stamp, std::int64_t sampleTime,
                            double sampleRate, double outputLatency, double now, double fps);

class XYCapture {
public:
    static constexpr std::size_t maxPoints = 4096;

    explicit XYCapture(std::string node);

    // Reads the node's points up to (not including) sample `until`; a first read, or one after the
    // clock went back, starts `window` samples before it. Nothing when there is nothing new.
    std::optional<XYFrame> read(const XYPointSource& source, std::int64_t until, std::int64_t window);
    std::optional<XYFrame> read(const SynthEngine& engine, std::int64_t until, std::int64_t window) {
        return read(EngineXYSource(engine), until, window);
    }

    const std::string& node() const { return node_; }
    std::optional<std::int64_t> next() const { return next_; } // the sample after the last point read
    std::span<const float> params() const { return params_; }  // the settings of the last read

private:
    std::string node_;
    std::optional<std::int64_t> next_;
    std::vector<float> buffer_; // 4096 points of four floats, reused
    std::array<float, XYSettings::count> params_{};
};

} // namespace vl
