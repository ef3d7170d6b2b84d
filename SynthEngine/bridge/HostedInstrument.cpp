/*
 * Implements the static helpers and the two C entry points of HostedInstrument. Compile-time
 * layout checks pin the engine's C records to fixed sizes and offsets. The callbacks turn the
 * engine's raw pointers and counts into spans and a transport reference, then forward them to the
 * virtual render or setParameters of the object given as user data.
 */
#include "SynthEngine/bridge/HostedInstrument.h"

#include <cmath>
#include <cstddef>

namespace vl {

// The records the engine hands the two C functions, laid out as the engine writes them.
static_assert(sizeof(se_host_event) == 12 && offsetof(se_host_event, offset) == 0 &&
              offsetof(se_host_event, kind) == 4 && offsetof(se_host_event, note) == 5 &&
              offsetof(se_host_event, velocity) == 8);
// A change is 16 bytes with its value 8 bytes in; if the header's record changes shape, the build
// stops here instead of the callbacks misreading the engine's arrays.
static_assert(sizeof(se_host_param_change) == 16 && offsetof(se_host_param_change, address) == 0 &&
              offsetof(se_host_param_change, value) == 8);
static_assert(sizeof(se_host_transport) == 40 && offsetof(se_host_transport, sample_time) == 0 &&
              offsetof(se_host_transport, tempo) == 8 && offsetof(se_host_transport, beat) == 16 &&
              offsetof(se_host_transport, bar_beat) == 24 &&
              offsetof(se_host_transport, beats_per_bar) == 32 &&
              offsetof(se_host_transport, playing) == 36 && offsetof(se_host_transport, changed) == 37);

bool HostedInstrument::isHostedType(std::string_view type) {
    // An exact comparison, so a type without its version or with another version does not match.
    return type == instrumentType || type == effectType;
}

bool HostedInstrument::isEffectType(std::uint32_t componentType) {
    return componentType == ComponentType::effect || componentType == ComponentType::musicEffect;
}

std::int64_t HostedInstrument::latencyFrames() const {
    // Example: 0.0025 s at 48000 Hz gives 120 frames, and 1.5 frames would round to 2.
    return std::llround(latency() * sampleRate());
}

void HostedInstrument::renderCallback(void* state, const se_host_event* events, std::uint32_t eventCount,
                                      const se_host_transport* transport, float* left, float* right,
                                      std::uint32_t frames) noexcept {
    // Returns before any plug-in code runs, so the buffers stay as the engine left them.
    if (state == nullptr || left == nullptr || right == nullptr || frames == 0) return;
    // The engine always passes its transport; a render without one sees a stopped clock at 0.
    static constexpr se_host_transport stopped{0, 0, 0, 0, 1, 0, 0};
    // A null event pointer becomes an empty span whatever eventCount says.
    const std::span<const se_host_event> list = events != nullptr
                                                    ? std::span<const se_host_event>(events, eventCount)
                                                    : std::span<const se_host_event>();
    // state is the pointer renderState() returned, so the cast gives back that same object.
    static_cast<HostedInstrument*>(state)->render(list, transport != nullptr ? *transport : stopped, left,
                                                  right, frames);
}

void HostedInstrument::parameterCallback(void* state, const se_host_param_change* changes,
                                         std::uint32_t count, std::uint32_t rampFrames) noexcept {
    // setParameters is only reached with at least one change.
    if (state == nullptr || changes == nullptr || count == 0) return;
    static_cast<HostedInstrument*>(state)->setParameters(
        std::span<const se_host_param_change>(changes, count), rampFrames);
}

} // namespace vl
