// A hosted instrument for tests: it plays a signal known to the sample (a constant level, or one
// impulse at an engine sample time) and logs its calls into storage made up front, so that the audio
// thread never allocates. Read the log once rendering has stopped (or on the rendering thread).
#pragma once

#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/patch/Patch.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vl::fixtures {

class FakeInstrument : public HostedInstrument {
public:
    struct Call {
        std::uint32_t frames = 0;
        double sampleTime = 0; // the transport's sample time of the call
        std::uint32_t eventCount = 0;
        se_host_event firstEvent{}; // the first event, when there is one
    };

    // level: the value of every frame, or only of the frame at impulseAt when that is 0 or more.
    explicit FakeInstrument(double rate = 48000, float level = 0, std::int64_t impulseAt = -1)
        : rate_(rate), level_(level), impulseAt_(impulseAt) {}

    double sampleRate() const override { return rate_; }

    void render(std::span<const se_host_event> events, const se_host_transport& transport, float* left,
                float* right, std::uint32_t frames) noexcept override {
        const std::size_t at = count_.load(std::memory_order_relaxed);
        if (at < log_.size()) {
            log_[at] = {frames, transport.sample_time, std::uint32_t(events.size()),
                        events.empty() ? se_host_event{} : events.front()};
            count_.store(at + 1, std::memory_order_release);
        }
        const auto start = std::int64_t(transport.sample_time);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const bool sounds = impulseAt_ < 0 || start + std::int64_t(i) == impulseAt_;
            left[i] = sounds ? level_ : 0.0f;
            right[i] = sounds ? level_ : 0.0f;
        }
    }

    void setParameters(std::span<const se_host_param_change> changes, std::uint32_t) noexcept override {
        parameterChanges_.fetch_add(changes.size(), std::memory_order_relaxed);
    }

    // The render calls so far, oldest first (at most 4096 are kept).
    std::vector<Call> calls() const {
        return {log_.begin(), log_.begin() + std::ptrdiff_t(count_.load(std::memory_order_acquire))};
    }
    std::size_t parameterChanges() const { return parameterChanges_.load(std::memory_order_relaxed); }

private:
    double rate_;
    float level_;
    std::int64_t impulseAt_;
    std::array<Call, 4096> log_{};
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> parameterChanges_{0};
};

// A sound that plays a hosted instrument "plug" into a master at full volume: the master passes a
// signal below 0.966 unchanged, a fixed look-ahead later.
inline Patch pluggedPatch(const std::string& plugId = "plug") {
    const auto node = [](std::string id, std::string type) {
        Patch::Node made;
        made.id = std::move(id);
        made.type = std::move(type);
        return made;
    };
    Patch sound;
    sound.id = "plugged";
    sound.name = "Plugged";
    sound.nodes = {node("out", "out@1"), node("voices", "voices@1"), node("master", "master@1"),
                   node(plugId, "au.instrument@1")};
    sound.nodes[2].params["volume"] = 1.0f;
    sound.links = {{"l", {plugId, "left"}, {"master", "left"}},
                   {"r", {plugId, "right"}, {"master", "right"}}};
    return sound;
}

} // namespace vl::fixtures
