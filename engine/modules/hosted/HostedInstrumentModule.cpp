/*
 * Renders a host instrument: process clears both outputs, hands moved modulated parameters to the
 * host, renders with the queued events and empties the queue; queueEvent keeps that queue sorted
 * by offset.
 */
#include "modules/hosted/HostedInstrumentModule.h"

#include <algorithm>
#include <cmath>

namespace se::graph {
namespace {

// The value a modulated slot sends: the modulation amount m moves it by m / 2 of its range, in log
// space for a logarithmic slot with a positive minimum.
double modulatedValue(const HostedInstrumentModule::ParamSlot& slot) {
    const double lowest = slot.min;
    const double highest = slot.max;
    // An empty or inverted range, or a NaN bound, returns the value unmodulated.
    if (!(highest > lowest)) return slot.value;
    const double shift = 0.5 * static_cast<double>(slot.modulation);
    if (lowest > 0 && slot.logarithmic != 0) {
        const double lo = std::log(lowest);
        const double hi = std::log(highest);
        // Example: min 20, max 20000, value 200, modulation 1: the value sits at 1/3 of the log
        // range, plus 0.5 gives t 0.833 and about 6325; values below min are read as min.
        const double t = std::clamp(
            (std::log(std::max(lowest, static_cast<double>(slot.value))) - lo) / (hi - lo) + shift, 0.0, 1.0);
        return std::exp(t * (hi - lo) + lo);
    }
    const double t = std::clamp((slot.value - lowest) / (highest - lowest) + shift, 0.0, 1.0);
    // Linear example: range 0..10, value 4, modulation 0.5 gives t 0.65 and 6.5.
    return t * (highest - lowest) + lowest;
}

} // namespace

void HostedInstrumentModule::process(const ProcessBlock& block) {
    const int32_t frames = block.frames;
    float* left = block.outputs[Left];
    float* right = block.outputs[Right];
    if (frames > 0) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
    // Sent before rendering so the changes reach the host ahead of this block's render call.
    sendParameterChanges(frames);
    if (render != nullptr && frames > 0)
        render(userData, events, static_cast<uint32_t>(eventCount), transport, left, right,
               static_cast<uint32_t>(frames));
    eventCount = 0;
}

void HostedInstrumentModule::release(float* left, float* right, int32_t frames) {
    if (render == nullptr) return;
    const se_host_event releaseAll{0, 3, 0, 0.0f};
    // A negative frame count renders 0 frames.
    render(userData, &releaseAll, 1, transport, left, right, static_cast<uint32_t>(std::max(frames, 0)));
}

bool HostedInstrumentModule::queueEvent(const se_host_event& event) {
    if (eventCount >= maxEvents) return false;
    int32_t at = eventCount;
    // Insertion from the back: the strict comparison stops at equal offsets, so events with the
    // same offset stay in arrival order.
    while (at > 0 && events[at - 1].offset > event.offset) {
        events[at] = events[at - 1];
        --at;
    }
    events[at] = event;
    ++eventCount;
    return true;
}

void HostedInstrumentModule::sendParameterChanges(int32_t frames) {
    if (paramsCallback == nullptr || frames < 1 || paramCount <= 0) return;
    se_host_param_change changes[maxParams];
    uint32_t count = 0;
    const int32_t slots = std::min(paramCount, maxParams);
    for (int32_t k = 0; k < slots; ++k) {
        ParamSlot& slot = params[k];
        if (slot.modulated == 0) continue;
        const auto value = static_cast<float>(modulatedValue(slot));
        // Example: a range of 0..1000 gives a tolerance of 0.001; the first modulated value is
        // always sent.
        const double tolerance = 1e-6 * (static_cast<double>(slot.max) - slot.min);
        if (slot.sent == 0 || std::fabs(static_cast<double>(value) - slot.lastSent) > tolerance) {
            slot.lastSent = value;
            slot.sent = 1;
            changes[count++] = {slot.address, value};
        }
    }
    if (count > 0) paramsCallback(userData, changes, count, static_cast<uint32_t>(frames));
}

} // namespace se::graph
