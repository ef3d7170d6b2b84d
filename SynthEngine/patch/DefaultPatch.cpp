// The built-in sound: a plain sine voice. Other parts of the application test sounds for equality
// with it, so every field, setting values included, is part of what it is.
#include "SynthEngine/patch/Patch.h"

namespace vl {

namespace {

Patch makeDefaultPatch() {
    const auto node = [](std::string id, std::string type, std::map<std::string, FiniteFloat> params,
                         std::int64_t order) {
        Patch::Node made;
        made.id = std::move(id);
        made.type = std::move(type);
        made.params = std::move(params);
        made.rack.order = order;
        return made;
    };
    const auto link = [](std::string id, std::string fromNode, std::string fromPort, std::string toNode,
                         std::string toPort) {
        return Patch::Link{std::move(id),
                           {std::move(fromNode), std::move(fromPort)},
                           {std::move(toNode), std::move(toPort)}};
    };

    Patch patch;
    patch.schemaVersion = 1;
    patch.id = "init";
    patch.name = "Init";
    patch.nodes = {
        node("voice", "voice@1", {}, 0),
        node("phasor", "osc.phasor@1", {}, 1),
        node("sine", "osc.sine@1", {}, 2),
        node("env", "env.adsr@1",
             {{"attack", 0.005f}, {"decay", 0.0f}, {"sustain", 1.0f}, {"release", 0.008f}}, 3),
        node("vca", "vca@1", {{"level", 0.25f}}, 4),
        node("out", "out@1", {}, 5),
    };
    patch.links = {
        link("l1", "voice", "freq", "phasor", "freq"), link("l2", "phasor", "out", "sine", "phase"),
        link("l3", "sine", "out", "vca", "in"),        link("l4", "voice", "gate", "env", "gate"),
        link("l5", "env", "out", "vca", "gain"),       link("l6", "voice", "velocity", "vca", "gain2"),
        link("l7", "vca", "out", "out", "in"),
    };
    return patch;
}

} // namespace

Patch Patch::defaultPatch() {
    // Built once, under the thread-safe initialisation of a local static; every caller gets a copy.
    static const Patch shared = makeDefaultPatch();
    return shared;
}

} // namespace vl
