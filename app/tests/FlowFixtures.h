// A small flow catalogue and host catalogue for the flow layout's tests, so that they do not move
// when the engine's catalogue grows, and the layout of a patch over them.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/flow/FlowCatalog.h"
#include "app/flow/FlowLayout.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl::flowfixtures {

using namespace fixtures;
using PortType = FlowCatalog::PortType;
using Metrics = FlowLayout::Metrics;
using LinkKind = FlowLayout::LinkKind;

inline FlowCatalog::Port port(std::string name, PortType type = PortType::signal,
                              std::optional<std::string> role = std::nullopt, double defaultValue = 0) {
    return {std::move(name), type, defaultValue, std::move(role), std::nullopt};
}

inline FlowCatalog::Module module(std::string type, std::string title, std::optional<std::string> section,
                                  std::vector<FlowCatalog::Port> inputs,
                                  std::vector<FlowCatalog::Port> outputs) {
    return {std::move(type), std::move(title), std::move(section), std::move(inputs), std::move(outputs), {}};
}

// Oscillator, filter, amplifier and output for an audio chain; modulators; kinds with ports that pass
// their signal through, with two ports a side, that make notes, and that draw.
inline const FlowCatalog& catalog() {
    static const FlowCatalog made({
        module("osc@1", "Osc", "voice", {port("freq", PortType::signal, "control", 440)},
               {port("out", PortType::signal, "audio")}),
        module("filter@1", "Filter", "voice",
               {port("in", PortType::signal, "audio"), port("cutoff", PortType::signal, "control", 1000)},
               {port("out", PortType::signal, "audio")}),
        module("amp@1", "Amp", "voice",
               {port("in", PortType::signal, "audio"), port("gain", PortType::signal, "control", 1)},
               {port("out", PortType::signal, "audio")}),
        module("lfo@1", "LFO", "voice", {}, {port("out", PortType::signal, "control")}),
        module("mod@1", "Mod", "voice", {}, {port("out")}),
        module("env@1", "Envelope", "voice",
               {port("gate", PortType::signal, "gate"), port("trig", PortType::signal, "trigger")},
               {port("out", PortType::signal, "control")}),
        module("out@1", "Output", "voice", {port("in", PortType::signal, "audio")}, {}),
        module("thru@1", "Through", "voice", {port("a"), port("b", PortType::signal, "through")},
               {port("x", PortType::signal, "through"), port("y")}),
        module("mix@1", "Mix", "voice",
               {port("p", PortType::signal, "through"), port("q", PortType::signal, "through")},
               {port("x", PortType::signal, "through")}),
        module("two@1", "Two", "voice",
               {port("i0", PortType::signal, "control"), port("i1", PortType::signal, "control")},
               {port("o0", PortType::signal, "control"), port("o1", PortType::signal, "control")}),
        module("euclid@1", "Euclid", "notes", {}, {port("notes", PortType::notes, "notes")}),
        module("chords@1", "Chords", "notes", {port("notes", PortType::notes, "notes")},
               {port("notes", PortType::notes, "notes"), port("level", PortType::value, "control")}),
        module("voice@1", "Voice", "voice", {port("notes", PortType::notes, "notes")},
               {port("freq", PortType::value, "control"), port("gate", PortType::signal, "gate")}),
        module("fx@1", "Effect", "global", {port("in", PortType::signal, "audio")},
               {port("out", PortType::signal, "audio")}),
        module("analyzer@1", "Analyzer", "any", {port("in", PortType::signal, "audio")}, {}),
        module("view.scope@1", "Scope", "any",
               {port("value", PortType::value), port("picture", PortType::visual)},
               {port("image", PortType::visual)}),
        module("screen@1", "Screen", "any", {port("view", PortType::visual)}, {}),
        module("lfo.global@1", "Global LFO", "global", {}, {port("out", PortType::value, "control")}),
    });
    return made;
}

// The host's description of the kinds whose settings a link may drive (the effect's "mix" may be
// wired, its "tone" may not), and of the filter that modules of your own hold in the tests.
inline const ModuleCatalog& host() {
    static const ModuleCatalog made = [] {
        ModuleCatalog::Module fx;
        fx.type = "fx@1";
        fx.title = "Effect";
        fx.section = ModuleCatalog::Module::Section::global;
        fx.inputs = {{"in", "signal", "audio", 0}};
        fx.outputs = {{"out", "signal", "audio", 0}};
        ModuleCatalog::Param mix{"mix", 0.5f, 0, 1, 0, {}, true};
        ModuleCatalog::Param tone{"tone", 0.5f, 0, 1, 0, {}, false};
        fx.params = {mix, tone};
        ModuleCatalog::Module filter;
        filter.type = "filter@1";
        filter.title = "Filter";
        filter.inputs = {{"in", "signal", "audio", 0}, {"cutoff", "signal", "control", 1000}};
        filter.outputs = {{"out", "signal", "audio", 0}};
        return ModuleCatalog{{fx, filter}};
    }();
    return made;
}

inline FlowLayout layoutOf(const Patch& patch, const Metrics& metrics = Metrics::standard()) {
    return FlowLayout(patch, catalog(), metrics, host());
}

inline FlowLayout graphOf(const Patch& patch, const Metrics& metrics = Metrics::standard()) {
    return FlowLayout::layoutGraph(patch, catalog(), metrics, host());
}

// A node with a display name.
inline Patch::Node named(std::string id, std::string type, std::int64_t order, std::string name) {
    Patch::Node made = node(std::move(id), std::move(type), order);
    made.setName(std::move(name));
    return made;
}

// The drawn link of an id, and the anchors of a module's ports by name; a missing one fails the test.
inline const FlowLayout::LinkPath& path(const FlowLayout& layout, const std::string& id) {
    for (const auto& link : layout.links)
        if (link.id == id) return link;
    throw std::runtime_error("no link " + id);
}

inline const FlowLayout::PortAnchor& in(const FlowLayout& layout, const std::string& node,
                                        const std::string& port) {
    const FlowLayout::NodeBox* box = layout.node(node);
    const FlowLayout::PortAnchor* anchor = box ? box->input(port) : nullptr;
    if (anchor == nullptr) throw std::runtime_error("no input " + node + "." + port);
    return *anchor;
}

inline const FlowLayout::PortAnchor& out(const FlowLayout& layout, const std::string& node,
                                         const std::string& port) {
    const FlowLayout::NodeBox* box = layout.node(node);
    const FlowLayout::PortAnchor* anchor = box ? box->output(port) : nullptr;
    if (anchor == nullptr) throw std::runtime_error("no output " + node + "." + port);
    return *anchor;
}

} // namespace vl::flowfixtures
