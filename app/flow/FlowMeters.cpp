#include "app/flow/FlowMeters.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"

#include <cmath>

namespace vl {

double wireLevel(float first) {
    return first < 1 ? double(first) : 1.0;
}

float readingValue(float value) {
    if (!std::isfinite(value)) return 0;
    return float(std::round(double(value) * 1000) / 1000);
}

FlowLevels readWireLevels(const SynthModel& model, const Patch& patch, bool wantsReadings) {
    FlowLevels levels;
    const std::shared_ptr<SynthEngine>& engine = model.audio().engine();
    const Patch& current = model.patch();
    levels.activity.reserve(patch.links.size());
    if (wantsReadings) levels.readings.reserve(patch.links.size());
    for (const Patch::Link& link : patch.links) {
        const auto [node, port] = current.resolvePort(link.from.node, link.from.port);
        const auto pair = engine ? engine->readPort(node, port) : std::nullopt;
        levels.activity[link.id] = pair ? wireLevel(pair->peak) : 0.0;
        if (wantsReadings && pair) levels.readings[link.id] = {readingValue(pair->peak), readingValue(pair->last)};
    }
    return levels;
}

FlowMeters modelMeters(const SynthModel& model) {
    return {[&model](const Patch& patch, bool wantsReadings) { return readWireLevels(model, patch, wantsReadings); }};
}

} // namespace vl
