// What plug-in hosting sees of a loaded plug-in beside its audio: its tree of parameters with their
// values, observers of those values, and its state as a dictionary for the sound document.
//
// A write carries the token of the observer that made it (0 for none); that observer does not hear
// of it, every other one does, on the thread that wrote. The plug-in host writes with its own token,
// so it hears only of changes made elsewhere (the plug-in's own view, a lesson).
//
// Threads: any thread but the audio thread.
#pragma once

#include "platform/plugins/PluginState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl {

// One parameter of a plug-in.
struct PluginParameterInfo {
    // Unit codes that knobs read.
    static constexpr std::uint32_t genericUnit = 0;
    static constexpr std::uint32_t booleanUnit = 2;
    static constexpr std::uint32_t percentUnit = 3;
    static constexpr std::uint32_t secondsUnit = 4;
    static constexpr std::uint32_t hertzUnit = 8;
    static constexpr std::uint32_t centsUnit = 9;
    static constexpr std::uint32_t semitonesUnit = 10;
    static constexpr std::uint32_t decibelsUnit = 13;
    static constexpr std::uint32_t beatsPerMinuteUnit = 22;
    static constexpr std::uint32_t millisecondsUnit = 24;
    static constexpr std::uint32_t customUnit = 26;

    std::uint64_t address = 0;
    std::string name;       // its display name
    std::string identifier; // the plug-in's own name for it (an LV2 port's symbol)
    float minValue = 0;
    float maxValue = 1;
    std::uint32_t unit = genericUnit;
    std::optional<std::string> unitName;
    std::vector<std::string> valueStrings; // the names of its values, lowest first; empty for none
    bool writable = true;
    bool logarithmic = false; // shown on a logarithmic scale
    bool operator==(const PluginParameterInfo&) const = default;
};

// A node of a parameter tree: a group with a display name and children, or one parameter.
struct PluginParameterNode {
    std::optional<PluginParameterInfo> parameter; // set for a parameter
    std::string groupName;                        // a group's display name
    std::vector<PluginParameterNode> children;    // a group's nodes, in order
};

class PluginUnit {
public:
    virtual ~PluginUnit() = default;

    // The parameters as the plug-in groups them, in its order; none for a plug-in without any.
    virtual const std::vector<PluginParameterNode>* parameterTree() const { return nullptr; }
    // The parameter at an address, or none.
    std::optional<PluginParameterInfo> parameter(std::uint64_t address) const;
    // Every parameter of the tree, depth first.
    std::vector<PluginParameterInfo> allParameters() const;
    // The current value of the parameter at an address, or none.
    virtual std::optional<float> parameterValue(std::uint64_t /*address*/) const { return std::nullopt; }
    // Sets the parameter at an address; the observer with the token `originator` is not told.
    virtual void setParameterValue(std::uint64_t address, float value, std::uint64_t originator) = 0;

    // Adds an observer of parameter changes (address, value); its token, never 0.
    virtual std::uint64_t addParameterObserver(std::function<void(std::uint64_t, float)> /*observer*/) { return 0; }
    // Removes an observer: writes that start after this returns do not call it.
    virtual void removeParameterObserver(std::uint64_t /*token*/) {}

    // The plug-in's state for a document, and its whole state; none when it gives none.
    virtual std::optional<PropertyListDictionary> fullStateForDocument() const { return std::nullopt; }
    virtual std::optional<PropertyListDictionary> fullState() const { return std::nullopt; }
    // Gives the plug-in a state; false, changing nothing, when it is not a state of this plug-in.
    virtual bool setFullStateForDocument(const PropertyListDictionary& /*state*/) { return false; }
    // A cheap stand-in for the whole state: two reads give equal values only when the state read in
    // between is the same (a plug-in whose state is its parameter values gives those). None when the
    // plug-in has no such value: then only reading the state tells.
    virtual std::optional<std::vector<float>> stateFingerprint() const { return std::nullopt; }

    // Whether the plug-in runs in this process.
    virtual bool isLoadedInProcess() const { return true; }
};

inline std::vector<PluginParameterInfo> PluginUnit::allParameters() const {
    std::vector<PluginParameterInfo> all;
    const std::vector<PluginParameterNode>* tree = parameterTree();
    if (tree == nullptr) return all;
    const std::function<void(const std::vector<PluginParameterNode>&)> walk = [&](const auto& nodes) {
        for (const PluginParameterNode& node : nodes) {
            if (node.parameter) all.push_back(*node.parameter);
            walk(node.children);
        }
    };
    walk(*tree);
    return all;
}

inline std::optional<PluginParameterInfo> PluginUnit::parameter(std::uint64_t address) const {
    const std::vector<PluginParameterNode>* tree = parameterTree();
    if (tree == nullptr) return std::nullopt;
    const std::function<const PluginParameterInfo*(const std::vector<PluginParameterNode>&)> find =
        [&](const auto& nodes) -> const PluginParameterInfo* {
        for (const PluginParameterNode& node : nodes) {
            if (node.parameter && node.parameter->address == address) return &*node.parameter;
            if (const PluginParameterInfo* inside = find(node.children)) return inside;
        }
        return nullptr;
    };
    const PluginParameterInfo* found = find(*tree);
    return found != nullptr ? std::optional(*found) : std::nullopt;
}

} // namespace vl
