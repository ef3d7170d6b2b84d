// Small patches for the sound assistant's tests, built in code so that each shows one case.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace vl::assistanttest {

inline const ModuleCatalog& sharedCatalog() { return ModuleCatalog::shared(); }

inline Patch::Node node(std::string id, std::string type, std::initializer_list<std::pair<const char*, float>> params = {},
                        std::int64_t order = 0) {
    Patch::Node made;
    made.id = id;
    made.type = type;
    for (const auto& [name, value] : params) made.params[name] = value;
    made.rack.order = order;
    return made;
}

inline Patch::Link link(std::string id, std::string fromNode, std::string fromPort, std::string toNode,
                        std::string toPort) {
    return Patch::Link{id, {fromNode, fromPort}, {toNode, toPort}};
}

inline Patch patchNamed(std::string name) {
    Patch patch;
    patch.id = "test";
    patch.name = std::move(name);
    return patch;
}

// The envelope that both "Pluck" views show.
inline Patch::Node pluckEnvelope(std::int64_t order = 0) {
    return node("env", "env.adsr@1", {{"attack", 0.01f}, {"decay", 0.3f}, {"sustain", 0.5f}, {"release", 0.4f}}, order);
}

} // namespace vl::assistanttest
