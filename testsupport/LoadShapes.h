// Generated sounds for measuring how loading grows with the size of a sound: a chain of modules,
// modules of your own nested level in level, and many links in parallel between two modules. The
// load benchmarks and the tests that count what a load allocates per element share them, so that
// both look at the same shapes. All of them play.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl::testsupport {

inline Patch::Node node(ShortText id, ShortText type, std::int64_t order = 0) {
    Patch::Node made;
    made.id = std::move(id);
    made.type = std::move(type);
    made.rack.order = order;
    return made;
}

inline Patch::Link link(std::string id, std::string from, std::string fromPort, std::string to,
                                 std::string toPort) {
    return {std::move(id), {std::move(from), std::move(fromPort)}, {std::move(to), std::move(toPort)}};
}

// How the generated sounds name their numbered modules and links: as a person would ("vca12",
// "l13"), as short as an attacker would (the stem's first letter in capitals, apart from the fixed
// ids, and the number in base 36), or as short but all of one length whatever the size of the sound
// (four digits in base 36), so that sounds of different sizes differ in their counts alone.
enum class Ids { plain, shortest, sameLength };

inline std::string numbered(std::string_view stem, std::size_t number, Ids ids) {
    if (ids == Ids::plain) return std::string(stem) + std::to_string(number);
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[number % 36]);
        number /= 36;
    } while (number != 0);
    if (ids == Ids::sameLength && digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return char(std::toupper(static_cast<unsigned char>(stem.front()))) + digits;
}

// The voice, a sine, `count` amplifiers one after the other with a setting each, and the output:
// 2 * count + 7 modules and links.
inline Patch chainOf(std::size_t count, Ids ids = Ids::plain) {
    Patch sound;
    sound.id = "bench";
    sound.name = "Chain";
    sound.nodes = {node("voice", "voice@1"), node("phasor", "osc.phasor@1"),
                   node("sine", "osc.sine@1", 1)};
    sound.links = {link("l0", "voice", "freq", "phasor", "freq"),
                   link("p", "phasor", "out", "sine", "phase")};
    std::string previous = "sine";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = numbered("vca", i, ids);
        Patch::Node amp = node(id, "vca@1", std::int64_t(i) + 2);
        amp.params["level"] = 0.99f;
        sound.nodes.push_back(std::move(amp));
        sound.links.push_back(link(numbered("l", i + 1, ids), previous, "out", id, "in"));
        previous = id;
    }
    sound.nodes.push_back(node("out", "out@1", std::int64_t(count) + 2));
    sound.links.push_back(link("last", previous, "out", "out", "in"));
    return sound;
}

// A module with an input and an output member and `members` amplifiers in a chain between them,
// the module one level further in (when there is one) in the middle of the chain.
inline Patch::Node moduleOf(int level, int depth, int members, Ids ids) {
    Patch::Group group{{node("in", std::string(Patch::groupInputType)),
                        node("out", std::string(Patch::groupOutputType))},
                       {},
                       std::nullopt,
                       std::nullopt};
    std::string previous = "in";
    int links = 0;
    const auto wire = [&](const std::string& to, const std::string& toPort) {
        group.links.push_back(link(numbered("l", std::size_t(links++), ids), previous, "out", to, toPort));
        previous = to;
    };
    for (int i = 0; i < members; ++i) {
        if (level + 1 < depth && i == members / 2) {
            group.nodes.push_back(moduleOf(level + 1, depth, members, ids));
            wire("m", "in");
        }
        const std::string id = numbered("vca", std::size_t(i), ids);
        group.nodes.push_back(node(id, "vca@1", i));
        wire(id, "in");
    }
    wire("out", "in");
    Patch::Node made = node("m", std::string(Patch::groupType));
    made.setGroup(std::move(group));
    return made;
}

// Modules nested `depth` deep, each holding `members` amplifiers: about 2 * depth * members flat
// modules and links.
inline Patch nested(int depth, int members, Ids ids = Ids::plain) {
    Patch sound;
    sound.id = "bench";
    sound.name = "Nested";
    sound.nodes = {node("voice", "voice@1"), node("phasor", "osc.phasor@1"),
                   node("sine", "osc.sine@1"), moduleOf(0, depth, members, ids), node("out", "out@1")};
    sound.links = {link("a", "voice", "freq", "phasor", "freq"),
                   link("p", "phasor", "out", "sine", "phase"), link("b", "sine", "out", "m", "in"),
                   link("c", "m", "out", "out", "in")};
    return sound;
}

// One amplifier fed by the sine through parallel links: `count` links in all, and five modules.
inline Patch parallelLinks(std::size_t count, Ids ids = Ids::plain) {
    Patch sound;
    sound.id = "bench";
    sound.name = "Parallel";
    sound.nodes = {node("voice", "voice@1"), node("phasor", "osc.phasor@1"),
                   node("sine", "osc.sine@1"), node("vca", "vca@1"), node("out", "out@1")};
    sound.links = {link("f", "voice", "freq", "phasor", "freq"),
                   link("p", "phasor", "out", "sine", "phase"), link("o", "vca", "out", "out", "in")};
    while (sound.links.size() < count)
        sound.links.push_back(link(numbered("l", sound.links.size(), ids), "sine", "out", "vca", "in"));
    return sound;
}

} // namespace vl::testsupport
