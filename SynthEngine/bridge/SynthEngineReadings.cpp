// The engine bridge's readings of what the audio thread published: played notes, port levels, the
// analyzers' samples, the XY plots' points and the late links.
#include "SynthEngine/bridge/AudioLog.h"
#include "SynthEngine/bridge/SynthEngine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

namespace vl {
namespace {

// The records of the readings, as the engine writes them.
static_assert(sizeof(se_played_event) == 24 && offsetof(se_played_event, sample_time) == 0 &&
              offsetof(se_played_event, kind) == 8 && offsetof(se_played_event, note) == 9 &&
              offsetof(se_played_event, velocity) == 12 && offsetof(se_played_event, generated) == 16);
// The three names are fixed 64-byte text fields followed by the loop number; lateLinks reads each
// with strnlen bounded by the field's size, so a name that fills all 64 bytes with no terminating
// zero still comes out as a 64-character string.
static_assert(sizeof(se_late_link) == 196 && offsetof(se_late_link, link_id) == 0 &&
              sizeof(se_late_link::link_id) == 64 && offsetof(se_late_link, from_node) == 64 &&
              sizeof(se_late_link::from_node) == 64 && offsetof(se_late_link, to_node) == 128 &&
              sizeof(se_late_link::to_node) == 64 && offsetof(se_late_link, loop) == 192);
// An XY point is copied as four floats.
static_assert(sizeof(std::array<float, 4>) == 4 * sizeof(float));

// Fits a std::size_t count into the C interface's 32-bit capacity: anything larger is offered as
// 4294967295, never wrapped to a small number.
std::uint32_t capacity32(std::size_t capacity) {
    return std::uint32_t(std::min<std::size_t>(capacity, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

// Pops until the engine reports its queue empty, so one call returns everything published so far,
// oldest first; a kind of 1 becomes a note-on, any other kind a note-off, and any nonzero
// generated byte means true.
std::vector<SynthEngine::PlayedEvent> SynthEngine::drainPlayedEvents() {
    std::vector<PlayedEvent> events;
    se_played_event record;
    while (se_engine_pop_played_event(handle_, &record)) {
        events.push_back({record.kind == 1 ? PlayedEvent::Kind::noteOn : PlayedEvent::Kind::noteOff,
                          record.note, record.velocity, record.sample_time, record.generated != 0});
    }
    return events;
}

std::optional<SynthEngine::PortReading> SynthEngine::readPort(std::string_view path,
                                                              std::string_view port) const {
    // Both strings are copied so that the C call gets zero-terminated text, which a string_view
    // does not promise.
    const std::string node = engineName(path);
    const std::string portName(port);
    // The engine reports the two floats as raw 32-bit patterns; they are reinterpreted with
    // bit_cast only after the lock is released.
    std::uint32_t peak = 0, last = 0;
    {
        const std::shared_lock lock(loadLock_);
        if (!se_engine_read_port(handle_, node.c_str(), portName.c_str(), &peak, &last)) return std::nullopt;
    }
    return PortReading{std::bit_cast<float>(peak), std::bit_cast<float>(last)};
}

SynthEngine::ScopeReading SynthEngine::readScope(std::string_view path, std::span<float> destination) const {
    // Returns before resolving the name or taking the lock, giving the (0, 0) that the header
    // promises for an empty destination.
    if (destination.empty() || destination.data() == nullptr) return {};
    const std::string node = engineName(path);
    // A span of 20000 floats asks for only 8192; since the value is at most 8192, the 32-bit cast
    // cannot lose anything.
    const auto capacity = std::uint32_t(std::min(destination.size(), scopeCapacity));
    ScopeReading reading;
    const std::shared_lock lock(loadLock_);
    reading.copied =
        se_engine_read_scope(handle_, node.c_str(), destination.data(), capacity, &reading.total);
    return reading;
}

std::vector<float> SynthEngine::readScope(std::string_view path, std::size_t count) const {
    // Allocates at most 8192 floats and shrinks to the number actually copied; a count of 0 gives
    // an empty span, which the other overload answers with nothing.
    std::vector<float> samples(std::min(count, scopeCapacity));
    samples.resize(readScope(path, std::span<float>(samples)).copied);
    return samples;
}

SynthEngine::XYRun SynthEngine::readXY(std::string_view node, std::int64_t from, std::int64_t to,
                                       std::span<float> points, std::span<float> display) const {
    // Less than one point of room reads nothing and sets first to `to`, so a caller continuing at
    // first + count moves on to `to`.
    if (points.size() < xyPointFloats) return {0, to};
    require(display.empty() || display.size() >= xyDisplayCount,
            "an XY display buffer holds at least 19 floats");
    const std::string name(node); // XY plots are read by their engine name, unresolved
    XYRun run{0, to};
    const std::shared_lock lock(loadLock_);
    run.count =
        se_engine_read_xy(handle_, name.c_str(), from, to, points.data(), capacity32(points.size() / 4),
                          &run.first, display.empty() ? nullptr : display.data());
    return run;
}

SynthEngine::XYReading SynthEngine::readXY(std::string_view node, std::int64_t from, std::int64_t to,
                                           std::size_t capacity) const {
    XYReading reading;
    reading.first = to;
    if (capacity == 0) return reading;
    // The engine hands out at most 4096 points a call.
    std::vector<float> flat(std::min<std::size_t>(capacity, 4096) * xyPointFloats);
    std::vector<float> display(xyDisplayCount);
    const XYRun run = readXY(node, from, to, flat, display);
    reading.first = run.first;
    // With no points read, the display vector is dropped, so display stays empty, while first
    // still carries the engine's position.
    if (run.count == 0) return reading;
    reading.points.resize(run.count);
    // The static_assert above rules out padding in std::array<float, 4>, so run.count * 16 bytes
    // is exactly run.count * 4 of the flat floats.
    std::memcpy(reading.points.data(), flat.data(), run.count * sizeof(reading.points[0]));
    reading.display = std::move(display);
    return reading;
}

std::vector<SynthEngine::LateLink> SynthEngine::lateLinks() const {
    const std::shared_lock lock(loadLock_);
    // A first call with no buffer learns the total, a second fills it; both run under one shared
    // lock, so no load can replace the node list between them, and count is kept to at most the
    // buffer's size.
    const std::uint32_t total = se_engine_late_links(handle_, nullptr, 0);
    if (total == 0) return {};
    std::vector<se_late_link> records(total);
    std::memset(records.data(), 0, records.size() * sizeof(se_late_link));
    const std::uint32_t count = std::min(total, se_engine_late_links(handle_, records.data(), total));
    std::vector<LateLink> links;
    links.reserve(count);
    const auto text = [](const char* field, std::size_t size) {
        return std::string(field, ::strnlen(field, size));
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const se_late_link& record = records[i];
        links.push_back({text(record.link_id, sizeof record.link_id),
                         text(record.from_node, sizeof record.from_node),
                         text(record.to_node, sizeof record.to_node), int(record.loop)});
    }
    return links;
}

} // namespace vl
