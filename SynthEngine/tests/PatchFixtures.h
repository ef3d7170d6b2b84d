// Small builders for patches in tests: nodes, modules of your own and links written as "node.port".
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <string>
#include <vector>

namespace vl::fixtures {

inline Patch::Node node(ShortText id, ShortText type = "osc.sine@1", std::int64_t order = 0) {
    Patch::Node made;
    made.id = std::move(id);
    made.type = std::move(type);
    made.rack.order = order;
    return made;
}

// A link between "node.port" ends; the port is what follows the last point.
inline Patch::Link link(std::string id, const std::string& from, const std::string& to) {
    const auto end = [](const std::string& text) {
        const std::size_t dot = text.rfind('.');
        return Patch::Link::Endpoint{text.substr(0, dot), text.substr(dot + 1)};
    };
    return {std::move(id), end(from), end(to)};
}

// A "group@1" node holding these members and links.
inline Patch::Node group(std::string id, std::vector<Patch::Node> members,
                         std::vector<Patch::Link> links = {}, std::int64_t order = 0) {
    Patch::Node made = node(std::move(id), std::string(Patch::groupType), order);
    made.setGroup(Patch::Group{std::move(members), std::move(links), std::nullopt, std::nullopt});
    return made;
}

inline Patch::Node input(std::string id, std::int64_t order = 0) {
    return node(std::move(id), std::string(Patch::groupInputType), order);
}

inline Patch::Node output(std::string id, std::int64_t order = 0) {
    return node(std::move(id), std::string(Patch::groupOutputType), order);
}

inline Patch patch(std::vector<Patch::Node> nodes, std::vector<Patch::Link> links = {}) {
    Patch made;
    made.id = "test";
    made.name = "Test";
    made.nodes = std::move(nodes);
    made.links = std::move(links);
    return made;
}

// The ids of a node list, in order.
inline std::vector<std::string> ids(const std::vector<Patch::Node>& nodes) {
    std::vector<std::string> out;
    for (const Patch::Node& node : nodes) out.push_back(node.id.str());
    return out;
}

// Links as "id: from.node.port -> to.node.port", in order.
inline std::vector<std::string> wires(const std::vector<Patch::Link>& links) {
    std::vector<std::string> out;
    for (const Patch::Link& link : links)
        out.push_back(link.id + ": " + link.from.node + "." + link.from.port + " -> " + link.to.node + "." +
                      link.to.port);
    return out;
}

// A sine inside modules nested `depth` deep, each passing its input on through `copies` parallel
// links, fed by `copies` links from x: flattening would join copies^(depth + 1) links into the sine.
inline Patch multiplyingModules(int depth, int copies) {
    Patch::Node inner = node("m");
    std::string port = "m.freq";
    for (int level = 0; level < depth; ++level) {
        std::vector<Patch::Link> links;
        for (int c = 0; c < copies; ++c) links.push_back(link("l" + std::to_string(c), "in.out", port));
        inner = group("g", {input("in"), inner}, links);
        port = "g.in";
    }
    std::vector<Patch::Link> links;
    for (int c = 0; c < copies; ++c) links.push_back(link("x" + std::to_string(c), "x.out", port));
    return patch({node("x"), inner, node("out", "out@1")}, links);
}

// Modules nested `depth` deep, each holding the one further in ("m") and `amplifiers` amplifiers
// with a setting each, in a chain from its input member to its output member; a sine feeds the
// outermost. No output: a load refuses it once it is flattened and built.
inline Patch nestedAmplifiers(int depth, int amplifiers) {
    Patch::Node inner = node("m", "vca@1");
    for (int level = 0; level < depth; ++level) {
        std::vector<Patch::Node> members{input("in"), std::move(inner), output("o")};
        std::vector<Patch::Link> links{link("a", "in.out", "m.in")};
        std::string previous = level == 0 ? "m.out" : "m.o";
        for (int i = 0; i < amplifiers; ++i) {
            const std::string id = "a" + std::to_string(i);
            Patch::Node amp = node(id, "vca@1");
            amp.params["level"] = 0.5f;
            members.push_back(std::move(amp));
            links.push_back(link("l" + std::to_string(i), previous, id + ".in"));
            previous = id + ".out";
        }
        links.push_back(link("z", previous, "o.in"));
        inner = group("m", std::move(members), std::move(links));
    }
    return patch({node("x"), std::move(inner)}, {link("x", "x.out", "m.in")});
}

// The default voice with its amplifier inside a module of your own "g" (path "g/amp", engine name "amp").
inline Patch amplifierInModule() {
    Patch sound = Patch::defaultPatch();
    std::erase_if(sound.nodes, [](const Patch::Node& n) { return n.id == "vca"; });
    std::erase_if(sound.links,
                  [](const Patch::Link& l) { return l.from.node == "vca" || l.to.node == "vca"; });
    Patch::Node amp = node("amp", "vca@1");
    amp.params["level"] = 0.25f;
    sound.nodes.push_back(group(
        "g", {input("in"), input("gain"), amp, output("o")},
        {link("a", "in.out", "amp.in"), link("b", "gain.out", "amp.gain"), link("c", "amp.out", "o.in")}));
    sound.links.push_back(link("l3", "sine.out", "g.in"));
    sound.links.push_back(link("l5", "env.out", "g.gain"));
    sound.links.push_back(link("l7", "g.o", "out.in"));
    return sound;
}

} // namespace vl::fixtures
