// Sounds of many modules made up from a module catalogue, for the tests and benchmarks of code that
// walks a whole patch (its layout above all). Not meant to play: ports are joined by name only.
// The same arguments always give the same sound.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vl::testsupport {

// `modules` modules (ids "m0", "m1", … in rack order) with about 1.5 links each: most between
// near neighbours, some reaching far ahead (long links), some reaching back (cycles). About one in ten
// modules is a note generator and, from 10 modules on, one is the global LFO.
inline Patch syntheticSound(int modules, std::uint32_t seed,
                            const ModuleCatalog& catalog = ModuleCatalog::shared()) {
    std::mt19937 random(seed);
    const auto below = [&random](std::size_t n) {
        return n == 0 ? std::size_t(0) : std::size_t(random() % n);
    };

    std::vector<const ModuleCatalog::Module*> notes, others;
    const ModuleCatalog::Module* globalLFO = catalog.module(Patch::globalLFOType);
    for (const ModuleCatalog::Module& kind : catalog.modules) {
        if (kind.inputs.empty() && kind.outputs.empty()) continue;
        if (kind.section == ModuleCatalog::Module::Section::notes)
            notes.push_back(&kind);
        else if (&kind != globalLFO)
            others.push_back(&kind);
    }

    Patch sound;
    sound.id = "synthetic-" + std::to_string(modules) + "-" + std::to_string(seed);
    sound.name = "Synthetic " + std::to_string(modules);
    std::vector<const ModuleCatalog::Module*> kinds;
    for (int i = 0; i < modules; ++i) {
        const ModuleCatalog::Module* kind = nullptr;
        if (i == modules / 2 && modules >= 10 && globalLFO != nullptr)
            kind = globalLFO;
        else if (i % 10 == 3 && !notes.empty())
            kind = notes[below(notes.size())];
        else if (!others.empty())
            kind = others[below(others.size())];
        if (kind == nullptr) break;
        Patch::Node node;
        node.id = "m" + std::to_string(i);
        node.type = kind->type;
        node.rack.order = i;
        sound.nodes.push_back(std::move(node));
        kinds.push_back(kind);
    }

    const int count = int(kinds.size());
    const int links = count * 3 / 2;
    for (int l = 0, tries = 0; l < links && tries < links * 20; ++tries) {
        const int from = int(below(std::size_t(count)));
        const int kind = int(below(20));
        int to;
        if (kind < 14)
            to = from + 1 + int(below(3)); // near
        else if (kind < 17)
            to = from + 5 + int(below(25)); // far ahead
        else
            to = from - 1 - int(below(10)); // back
        if (to < 0 || to >= count || to == from) continue;
        const auto& outputs = kinds[std::size_t(from)]->outputs;
        const auto& inputs = kinds[std::size_t(to)]->inputs;
        if (outputs.empty() || inputs.empty()) continue;
        sound.links.push_back({"l" + std::to_string(l++),
                               {sound.nodes[std::size_t(from)].id, outputs[below(outputs.size())].name},
                               {sound.nodes[std::size_t(to)].id, inputs[below(inputs.size())].name}});
    }
    return sound;
}

// A sine ("sn") into a chain of `amplifiers` amplifiers ("a0", "a1", … in rack order, links "k0",
// "k1", …), the last into the output ("o", link "ko"): a module and a link each, for the tests and
// benchmarks that measure how work grows with a sound.
inline Patch amplifierChain(int amplifiers) {
    Patch sound;
    sound.name = "Chain";
    const auto add = [&sound](std::string id, const char* type, std::int64_t order) {
        Patch::Node node;
        node.id = std::move(id);
        node.type = type;
        node.rack.order = order;
        sound.nodes.push_back(std::move(node));
    };
    add("sn", "osc.sine@1", 0);
    std::string previous = "sn";
    for (int i = 0; i < amplifiers; ++i) {
        std::string id = "a" + std::to_string(i);
        add(id, "vca@1", i + 1);
        sound.links.push_back({"k" + std::to_string(i), {previous, "out"}, {id, "in"}});
        previous = std::move(id);
    }
    add("o", "out@1", amplifiers + 1);
    sound.links.push_back({"ko", {previous, "out"}, {"o", "in"}});
    return sound;
}

} // namespace vl::testsupport
