/*
 * Wraps a mixer handle together with the SynthEngine parts it mixes. The constructor builds the
 * parts, keeps their handles in a vector in part order, and only then creates the mixer; render
 * hands that vector to se_mixer_render on each call. Setters check or clamp part numbers and
 * values before passing them to the mixer handle.
 */
#include "SynthEngine/mixer/EngineMixer.h"

#include "SynthEngine/bridge/AudioLog.h"

#include <algorithm>
#include <limits>

namespace vl {
namespace {

std::uint32_t partIndex(std::int64_t part) {
    // Part numbers from 0 to 4294967295 pass; -1 or 2^32 fail this require with its message.
    require(part >= 0 && part <= std::int64_t(std::numeric_limits<std::uint32_t>::max()),
            "a mixer part index must fit in 32 unsigned bits");
    return std::uint32_t(part);
}

} // namespace

std::optional<EngineMixer::Monitor> EngineMixer::monitorFromRawValue(std::int32_t rawValue) {
    // A linear search; a raw value that matches no monitor gives none.
    for (const Monitor monitor : allMonitors)
        if (std::int32_t(monitor) == rawValue) return monitor;
    return std::nullopt;
}

std::string_view EngineMixer::label(Monitor monitor) {
    switch (monitor) {
    case Monitor::off: return "Off";
    case Monitor::phone: return "Phone speaker";
    case Monitor::laptop: return "Laptop speakers";
    }
    // Reached only for a value outside the named monitors.
    return "Off";
}

EngineMixer::EngineMixer(int parts, std::uint32_t maxFrames, double sampleRate) {
    require(parts >= 1 && parts <= maxParts, "a mixer has 1 to 8 parts");
    parts_.reserve(std::size_t(parts));
    partHandles_.reserve(std::size_t(parts));
    for (int i = 0; i < parts; ++i) {
        parts_.push_back(std::make_shared<SynthEngine>(maxFrames, sampleRate));
        // partHandles_ stays in the order of parts_, so entry i of render's array is part i.
        partHandles_.push_back(parts_.back()->handle());
    }
    handle_ = se_mixer_create(maxFrames, sampleRate);
    require(handle_ != nullptr, "the mixer could not be created");
}

EngineMixer::~EngineMixer() {
    se_mixer_destroy(handle_);
}

double EngineMixer::sampleRate() const {
    // The constructor requires at least one part, so front() exists; every part was built with the
    // same sample rate.
    return parts_.front()->sampleRate();
}

void EngineMixer::setGain(std::int64_t part, float gain) {
    se_mixer_set_gain(handle_, partIndex(part), gain);
}

void EngineMixer::setMonitor(Monitor monitor) {
    se_mixer_set_monitor(handle_, std::uint32_t(monitor));
}

void EngineMixer::fade(float level, double seconds) {
    se_mixer_fade_to(handle_, level, float(seconds));
}

float EngineMixer::fadeLevel() const {
    return se_mixer_fade_level(handle_);
}

void EngineMixer::setDelay(std::int64_t part, std::int64_t frames) {
    se_mixer_set_delay(handle_, partIndex(part),
                       std::uint32_t(std::clamp<std::int64_t>(frames, 0, maxDelay)));
}

void EngineMixer::render(float* left, float* right, std::uint32_t frames, std::uint64_t hostTime) noexcept {
    se_mixer_render(handle_, partHandles_.data(), partCount(), left, right, frames, hostTime);
}

StereoSamples EngineMixer::render(std::int64_t frames) {
    require(frames >= 0 && frames <= std::int64_t(std::numeric_limits<std::uint32_t>::max()),
            "a mixer render needs 0 to 2^32 - 1 frames");
    // Both channels start as zeros of the asked length; zero frames gives two empty vectors and no
    // render call.
    StereoSamples out{std::vector<float>(std::size_t(frames)), std::vector<float>(std::size_t(frames))};
    if (frames > 0) render(out.left.data(), out.right.data(), std::uint32_t(frames), 0);
    return out;
}

} // namespace vl
