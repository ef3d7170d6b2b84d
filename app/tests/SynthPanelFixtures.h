// What the fixed synth's panel tests share: a tagged analog voice.
#pragma once

#include "SynthEngine/tests/PatchFixtures.h"

#include <string>

namespace vltest {

// An analog voice: phasor into a sine, through the state-variable filter "filter" (cutoff stored at
// 800 Hz, resonance not stored) into the amplifier "vca", shaped by the envelope "env" of the type
// given, tagged as the model given.
inline vl::Patch analogSound(const std::string& envelope = "env.adsr@1", const std::string& tag = "synth:analog") {
    using vl::fixtures::link;
    using vl::fixtures::node;
    vl::Patch sound;
    sound.id = "analog-test";
    sound.name = "Analog test";
    sound.meta.tags = {"lead", tag};
    sound.nodes = {node("voice", "voice@1", 0), node("phasor", "osc.phasor@1", 1), node("sine", "osc.sine@1", 2),
                   node("filter", "filter.svf@1", 3), node("env", envelope, 4),  node("vca", "vca@1", 5),
                   node("out", "out@1", 6)};
    sound.nodes[3].params["cutoff"] = 800.0f;
    sound.nodes[4].params["decay"] = 0.4f;
    sound.links = {link("l1", "voice.freq", "phasor.freq"), link("l2", "phasor.out", "sine.phase"),
                   link("l3", "sine.out", "filter.in"),     link("l4", "filter.out", "vca.in"),
                   link("l5", "voice.gate", "env.gate"),    link("l6", "env.out", "vca.gain"),
                   link("l7", "vca.out", "out.in")};
    return sound;
}

} // namespace vltest
