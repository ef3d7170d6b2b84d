// Patches and readings for the renderer's tests: nodes and links made in a line each, and a table of
// output readings standing in for the part engines.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/visualsrender/VisualBindingsApply.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace vl::rendertest {

inline Patch::Node node(std::string id, std::string type, ParamMap params = {}) {
    Patch::Node made;
    made.id = id;
    made.type = type;
    made.params = std::move(params);
    return made;
}

inline Patch::Link link(std::string from, std::string fromPort, std::string to, std::string toPort) {
    Patch::Link made;
    made.id = from + "." + fromPort + "->" + to + "." + toPort;
    made.from = {from, fromPort};
    made.to = {to, toPort};
    return made;
}

inline Patch patchOf(std::vector<Patch::Node> nodes, std::vector<Patch::Link> links = {}) {
    Patch patch;
    patch.id = "test";
    patch.nodes = std::move(nodes);
    patch.links = std::move(links);
    return patch;
}

// Output readings by (part, node, port).
class TableReadings final : public PartPortReadings {
public:
    std::size_t parts = 8;
    std::map<std::tuple<std::size_t, std::string, std::string>, SynthEngine::PortReading> table;

    std::size_t partCount() const override { return parts; }
    std::optional<SynthEngine::PortReading> read(std::size_t part, std::string_view node,
                                                 std::string_view port) const override {
        const auto found = table.find({part, std::string(node), std::string(port)});
        if (found == table.end()) return std::nullopt;
        return found->second;
    }
};

} // namespace vl::rendertest
