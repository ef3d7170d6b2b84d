// Sounds with modules of your own for the rack's tests, the probe and benchmarks.
#pragma once

#include "SynthEngine/tests/FaceFixtures.h"
#include "SynthEngine/tests/PatchFixtures.h"

#include <string>
#include <vector>

namespace vltest {

// An oscillator into "pad" (Pad: input "in", a filter, an unnamed module of your own "b" holding an
// amplifier, output "o") into the output; a lone module of your own "empty" without ports or face.
inline vl::Patch padSound() {
    using namespace vl::fixtures;
    vl::Patch::Node inner = group("b", {input("x", 0), node("amp", "vca@1", 1), output("y", 2)},
                                  {link("i1", "x.out", "amp.in"), link("i2", "amp.out", "y.in")}, 2);
    vl::Patch::Node pad =
        group("pad", {input("in", 0), node("filt", "filter.svf@1", 1), inner, output("o", 3)},
              {link("p1", "in.out", "filt.in"), link("p2", "filt.out", "b.x"), link("p3", "b.y", "o.in")}, 3);
    pad.setName(std::string("Pad"));
    vl::Patch sound = patch({node("voice", "voice@1", 0), node("osc1", "osc.basic@1", 1), pad,
                             group("empty", {node("lfo", "lfo@1")}, {}, 4), node("out", "out@1", 5)},
                            {link("l1", "osc1.out", "pad.in"), link("l2", "pad.o", "out.in"),
                             link("l3", "voice.freq", "osc1.freq")});
    sound.id = "pads";
    sound.name = "Warm Pad";
    return sound;
}

// "Rack": `count` modules of your own, each an input, a filter and an output, with a face of a title
// and a knob on the filter's cutoff, inside one module "big" (named "Big"), itself fed by an
// oscillator. `depth` > 1 nests "big" that many modules deep ("big/n1/n2…").
inline vl::Patch manyModulesSound(int count, int depth = 1) {
    using namespace vl::fixtures;
    std::vector<vl::Patch::Node> members{input("in", 0)};
    for (int i = 0; i < count; ++i) {
        const std::string id = "m" + std::to_string(i + 1);
        vl::Patch::Node inner = group(id, {input("in", 0), node("filt", "filter.svf@1", 1), output("out", 2)},
                                      {link("a", "in.out", "filt.in"), link("b", "filt.out", "out.in")}, i + 1);
        inner.setName("Part " + std::to_string(i + 1));
        vl::PanelView face = vStack("face", {text("title", "Part " + std::to_string(i + 1)), knob("cut")});
        face.children[1].targets = std::vector<vl::MacroTarget>{{"filt", "cutoff", 200, 4000}};
        face.children[1].text = "Cutoff";
        inner.editGroup()->panel = face;
        members.push_back(std::move(inner));
    }
    members.push_back(output("out", count + 1));
    vl::Patch::Node big = group("big", std::move(members), {}, 2);
    big.setName(std::string("Big"));
    for (int level = 1; level < depth; ++level) {
        big.id = "n" + std::to_string(depth - level);
        big = group("big", {input("in", 0), big, output("out", 3)}, {}, 2);
    }
    vl::Patch sound = patch({node("voice", "voice@1", 0), node("osc1", "osc.basic@1", 1), big, node("out", "out@1", 3)},
                            {link("l1", "osc1.out", "big.in"), link("l2", "big.out", "out.in"),
                             link("l3", "voice.freq", "osc1.freq")});
    sound.id = "many";
    sound.name = "Rack";
    return sound;
}

// "Rack": `count` modules of your own side by side at the top level ("m1"…), each as above.
inline vl::Patch rackOfModules(int count) {
    vl::Patch sound = manyModulesSound(count);
    std::vector<vl::Patch::Node> members = sound.node("big")->group()->nodes;
    std::erase_if(sound.nodes, [](const vl::Patch::Node& node) { return node.id == "big"; });
    sound.links = {vl::fixtures::link("l3", "voice.freq", "osc1.freq")};
    for (vl::Patch::Node& member : members)
        if (member.type == vl::Patch::groupType) sound.nodes.push_back(std::move(member));
    return sound;
}

} // namespace vltest
