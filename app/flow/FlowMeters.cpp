/*
 * Turns the engine's published values into a level, and optionally a reading, for every wire of a
 * patch. readWireLevels first indexes the current sound's top-level nodes by id. It then walks the
 * links, reading each distinct source output from the engine once and sharing the result among all
 * the links that leave it. modelMeters wraps that call in a FlowMeters reader whose lambda holds a
 * reference to the model.
 */
#include "app/flow/FlowMeters.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"

#include <cmath>
#include <optional>

namespace vl {

double wireLevel(float first) {
    return first < 1 ? double(first) : 1.0;
}

float readingValue(float value) {
    if (!std::isfinite(value)) return 0;
    // Rounds through double at three decimals. Example: 0.12345 becomes 123.45, rounds to 123 and
    // gives 0.123; -0.0005 rounds away from zero to -0.001.
    return float(std::round(double(value) * 1000) / 1000);
}

FlowLevels readWireLevels(const SynthModel& model, const Patch& patch, bool wantsReadings) {
    FlowLevels levels;
    const std::shared_ptr<SynthEngine>& engine = model.audio().engine();
    const Patch& current = model.patch();
    levels.activity.reserve(patch.links.size());
    if (wantsReadings) levels.readings.reserve(patch.links.size());
    // Many wires leave one output: each output is resolved and read once. A module at the top that
    // makes its signal itself needs no resolving.
    std::unordered_map<std::string_view, const Patch::Node*> topLevel;
    topLevel.reserve(current.nodes.size());
    // try_emplace keeps the first node when ids repeat.
    for (const Patch::Node& node : current.nodes) topLevel.try_emplace(node.id, &node);
    std::unordered_map<std::string, std::optional<SynthEngine::PortReading>> outputs;
    outputs.reserve(patch.links.size());
    std::string key;
    for (const Patch::Link& link : patch.links) {
        // The key joins node and port with a newline, so node "a" with port "bc" and node "ab"
        // with port "c" stay distinct.
        key.assign(link.from.node).append(1, '\n').append(link.from.port);
        auto [entry, fresh] = outputs.try_emplace(key);
        // Only the first link from an output queries the engine. Without an engine, the entry
        // stays empty, so every link gets level 0 and no reading.
        if (fresh && engine) {
            const auto top = topLevel.find(link.from.node);
            // A source that is missing from the top level, a group, or a group input is passed
            // through resolvePort to the node and port that really carry the signal.
            const bool plain = top != topLevel.end() && top->second->type != Patch::groupType &&
                               top->second->type != Patch::groupInputType;
            if (plain) {
                entry->second = engine->readPort(link.from.node, link.from.port);
            } else {
                const auto [node, port] = current.resolvePort(link.from.node, link.from.port);
                entry->second = engine->readPort(node, port);
            }
        }
        const auto& pair = entry->second;
        levels.activity[link.id.str()] = pair ? wireLevel(pair->peak) : 0.0;
        if (wantsReadings && pair) levels.readings[link.id.str()] = {readingValue(pair->peak), readingValue(pair->last)};
    }
    return levels;
}

FlowMeters modelMeters(const SynthModel& model) {
    return {[&model](const Patch& patch, bool wantsReadings) { return readWireLevels(model, patch, wantsReadings); }};
}

} // namespace vl
