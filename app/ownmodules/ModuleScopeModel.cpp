/*
 * Turns each tick's port reading into what the header scope draws. Trace types keep a sliding
 * history of last values; every other type draws the latest peak as a level bar. tick stores every
 * reading as the current one and, from the second distinct instant on, hands it to record, which
 * keeps it only for trace types. The static tracePoints, levelTrack and levelBar map that state
 * into points and rectangles for a canvas of any size.
 */
#include "app/ownmodules/ModuleScopeModel.h"

#include <algorithm>
#include <cmath>

namespace vl {

void ScopeHistory::push(float value) {
    values.push_back(value);
    if (values.size() > capacity)
        values.erase(values.begin(), values.begin() + std::ptrdiff_t(values.size() - capacity));
}

std::optional<std::string> ModuleScopeModel::scopedPort(std::string_view type,
                                                        const std::vector<std::string>& outputs) {
    // "voice@1" gets no scope even when it has outputs.
    if (outputs.empty() || type == "voice@1") return std::nullopt;
    return outputs.front();
}

bool ModuleScopeModel::drawsTrace(std::string_view type) {
    return type.starts_with("lfo") || type.starts_with("env");
}

ModuleScopeModel::ModuleScopeModel(std::string node, std::string type, std::string port)
    : node_(std::move(node)), port_(std::move(port)), trace_(drawsTrace(type)) {
    // Reserving one slot beyond capacity covers push, which appends before trimming, so the vector
    // never reallocates once full.
    if (trace_) history_.values.reserve(history_.capacity + 1);
}

float ModuleScopeModel::level() const {
    const float peak = lastReading_.peak;
    // NaN, infinity and values at or below zero all read as an empty bar.
    if (!std::isfinite(peak) || peak <= 0) return 0;
    return std::min(peak, 1.0f);
}

void ModuleScopeModel::tick(Clock::Instant now, const std::optional<Reading>& reading) {
    lastReading_ = reading.value_or(Reading{});
    // The first tick only notes the instant. A repeated instant still updates the reading that
    // level shows, but it adds nothing to the history.
    const bool record = lastTick_ && *lastTick_ != now;
    lastTick_ = now;
    if (record) this->record(lastReading_);
}

void ModuleScopeModel::record(const Reading& reading) {
    if (trace_) history_.push(reading.last);
}

std::vector<QPointF> ModuleScopeModel::tracePoints(const ScopeHistory& history, double w, double h) {
    std::vector<QPointF> points;
    if (history.values.size() < 2) return points;
    points.reserve(history.values.size());
    // With capacity 60 and w 64 the step is 64/59 ≈ 1.085. A history not yet full therefore starts
    // at the left and stops short of the right edge.
    const double step = history.capacity > 1 ? w / double(history.capacity - 1) : 0;
    for (std::size_t i = 0; i < history.values.size(); ++i) {
        const float v = history.values[i];
        const double c = std::isfinite(v) ? std::clamp(double(v), -1.0, 1.0) : 0.0;
        // Maps c = 1 to 0.05·h and c = −1 to 0.95·h. At h 22 that is 1.1 and 20.9, with 0 on the
        // middle line.
        points.emplace_back(double(i) * step, (c * -0.45 + 0.5) * h);
    }
    return points;
}

QRectF ModuleScopeModel::levelTrack(double w, double h) {
    // At h 22 the track runs from y 8 and is 6 high. A canvas shorter than 16 gives a track of
    // height 0 rather than a negative one.
    return {0, barInset, w, std::max(0.0, h - 2 * barInset)};
}

QRectF ModuleScopeModel::levelBar(float peak, double w, double h) {
    const double level = std::isfinite(peak) ? std::clamp(double(peak), 0.0, 1.0) : 0.0;
    // An empty rectangle tells paintScope to skip the bar.
    if (level <= 0) return {};
    const QRectF track = levelTrack(w, h);
    return {0, track.top(), level * w, track.height()};
}

} // namespace vl
