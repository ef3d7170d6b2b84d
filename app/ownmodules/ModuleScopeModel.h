// The small live scope at the end of a module card's header, without a widget: which output it reads
// (none for a kind without outputs and for "voice@1"), the last two seconds of an LFO's or an
// envelope's output as a trace, and for every other module a bar that follows the output's peak.
//
// A tick takes one reading of the output (none reads as 0, 0). From the second tick on, an LFO or an
// envelope pushes the reading's last value into a sliding window of 60 values, one a tick: at 30
// ticks a second the window holds two seconds. The bar draws the tick's peak.
//
// Threads: main thread. Readings are what the audio thread already published; nothing here locks.
#pragma once

#include "SynthEngine/bridge/SynthEngine.h"
#include "platform/foundation/Clock.h"

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {


// The newest values of one scope, oldest first, at most `capacity` of them.
struct ScopeHistory {
    std::size_t capacity = 60;
    std::vector<float> values;

    // Appends a value; then drops values from the front until at most `capacity` remain.
    void push(float value);
    bool operator==(const ScopeHistory&) const = default;
};

class ModuleScopeModel {
public:
    using Reading = SynthEngine::PortReading;

    static constexpr double width = 64;
    static constexpr double height = 22;
    static constexpr double traceLine = 1.5;
    static constexpr double barInset = 8;  // from the top and the bottom
    static constexpr double barCorner = 3;

    // The output a module of this type shows: the first of its catalogue entry's outputs; none when
    // the entry has none, is unknown, or the type is "voice@1".
    static std::optional<std::string> scopedPort(std::string_view type, const std::vector<std::string>& outputs);
    // Whether a type draws the trace: it begins with "lfo" or "env".
    static bool drawsTrace(std::string_view type);

    ModuleScopeModel(std::string node, std::string type, std::string port);

    const std::string& node() const { return node_; }
    const std::string& port() const { return port_; }
    bool drawsTrace() const { return trace_; }
    const ScopeHistory& history() const { return history_; }
    // The peak of the last tick, as drawn: within 0…1, 0 for a value that is not a number.
    float level() const;

    // One tick at `now` with its reading (none: 0, 0). Records it unless it is the first tick or at
    // the same moment as the tick before.
    void tick(Clock::Instant now, const std::optional<Reading>& reading);
    // Pushes the reading's last value into the history for an LFO or envelope; otherwise nothing.
    void record(const Reading& reading);

    // The trace's points in a canvas w × h: value i at x = i·w/(capacity − 1), y = (−0.45·c + 0.5)·h
    // with c the value within −1…1 (not a number: 0). Empty below two values.
    static std::vector<QPointF> tracePoints(const ScopeHistory& history, double w, double h);
    // The level bar's track (the full width, 8 points in from top and bottom) and its bar: from the
    // left, level·w wide; empty for a level of 0.
    static QRectF levelTrack(double w, double h);
    static QRectF levelBar(float peak, double w, double h);

private:
    std::string node_;
    std::string port_;
    bool trace_ = false;
    ScopeHistory history_;
    Reading lastReading_;
    std::optional<Clock::Instant> lastTick_;
};

} // namespace vl
