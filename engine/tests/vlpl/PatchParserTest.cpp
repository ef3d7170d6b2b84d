// Patches of modules: instances with their settings, wires in groups, the voice's signals and its sound,
// the feed-forward order, and every message of a line that does not read, with its line. Most cases
// place the reference modules.
#include "vlpl/PatchParser.h"

#include "VlplTestSupport.h"
#include "vlpl/Builtins.h"
#include "vlpl/ReferenceModules.h"

#include <gtest/gtest.h>

namespace {

using namespace se::dsp_level;
using vlpl_test::check;

// The reference modules are read first, and the patch text names its modules from them.
vlpl_test::Checked withReference(std::string_view patchText) {
    return check(referenceModulesText(), patchText);
}

// The wires as "from.port>to.port", with ' after a source read one sample ago.
std::vector<std::string> wireTextsOf(const vlpl_test::Checked& c) {
    std::vector<std::string> wires;
    const ModulePatch& patch = c.patch;
    for (const ModulePatch::Wire& wire : patch.wires) {
        std::string text;
        if (wire.from < 0) {
            text = "voice." + std::string(voiceSignalNames.at(size_t(wire.fromPort)));
        } else {
            const ModulePatch::Instance& from = patch.instances.at(size_t(wire.from));
            text = from.name + "." +
                   from.module->symbols[size_t(from.module->outputs.at(size_t(wire.fromPort)))].name;
        }
        if (wire.fromPrevious) text += "'";
        text += ">";
        if (wire.to < 0) {
            text += "out" + std::to_string(wire.toPort);
        } else {
            const ModulePatch::Instance& to = patch.instances.at(size_t(wire.to));
            text +=
                to.name + "." + to.module->symbols[size_t(to.module->inputs.at(size_t(wire.toPort)))].name;
        }
        wires.push_back(text);
    }
    return wires;
}

// Names come in the patch's stored instance order, which the ordering test below shows can differ
// from the order they were written.
std::vector<std::string> instancesOf(const ModulePatch& patch) {
    std::vector<std::string> names;
    for (const ModulePatch::Instance& instance : patch.instances) names.push_back(instance.name);
    return names;
}

// Settings may be given in any order, with a trailing comma and a leading plus sign. Units scale,
// so "10 ms" gives 0.01 and "2 kHz" gives 2000, and settings left out take the module's defaults.
TEST(VlplPatchParser, PlacesInstancesWithTheirSettings) {
    const auto c = withReference("# a plucked sine\n"
                                 "env = Envelope(attack: 10 ms, release: 0.3 s, sustain: 0.5,)\n"
                                 "amp = VCA()\n"
                                 "f = Filter(cutoff: 2 kHz, envAmount: -8)\n"
                                 "d = Delay(time: 250, trim: -8)\n"
                                 "e2 = Envelope(attack: +0 s)\n");
    ASSERT_TRUE(c.ok) << c.outcome();
    const ModulePatch& patch = c.patch;
    ASSERT_EQ(instancesOf(patch), (std::vector<std::string>{"env", "amp", "f", "d", "e2"}));
    // attack, decay, sustain, release, decaySync, releaseSync
    EXPECT_EQ(patch.instances[0].settingValues, (std::vector<double>{0.01, 0.1, 0.5, 0.3, 0, 0}));
    // Each instance points into the module list it was read against; Envelope is the fifth module
    // of the reference text.
    EXPECT_EQ(patch.instances[0].module, &c.modules[4]);
    // VCA's only setting, level, defaults to 1.
    EXPECT_EQ(patch.instances[1].settingValues, (std::vector<double>{1}));
    // cutoff, resonance, envAmount, mode, keyTrack
    EXPECT_EQ(patch.instances[2].settingValues, (std::vector<double>{2000, 0.15, -8, 0, 0}));
    EXPECT_EQ(patch.instances[3].settingValues, (std::vector<double>{250, -8}));
    EXPECT_EQ(patch.instances[4].settingValues[0], 0);
    // Parsing alone leaves engineNode and groupKey at -1, settingTable at 0 and the three vectors
    // empty.
    for (const ModulePatch::Instance& instance : patch.instances) {
        EXPECT_EQ(instance.engineNode, -1);
        EXPECT_EQ(instance.groupKey, -1);
        EXPECT_EQ(instance.settingTable, 0);
        EXPECT_TRUE(instance.outputBuffers.empty() && instance.settingIndex.empty() &&
                    instance.inputValues.empty());
    }
    // The patch-wide groupByKey and clockAddress likewise stay 0.
    EXPECT_EQ(patch.groupByKey, 0);
    EXPECT_EQ(patch.clockAddress, 0);
}

TEST(VlplPatchParser, BlankTextsGiveAnEmptyPatch) {
    for (std::string_view text : {"", "\n", "# nothing\n\n  # here"}) {
        const auto c = withReference(text);
        EXPECT_TRUE(c.ok) << text;
        EXPECT_TRUE(c.patch.instances.empty() && c.patch.wires.empty());
    }
}

TEST(VlplPatchParser, WireLinesMakeTheirWires) {
    const std::string instances = "v = Voice()\nosc = Phasor()\nshape = Sine()\nenv = Envelope()\n"
                                  "amp = VCA()\nb = VCA()\nc = VCA()\nd = Delay()\n";
    struct Case {
        std::string_view wires;
        std::vector<std::string> made;
    };
    // A bare name takes the first port, so voice gives freq and osc's first input is freq. Comma
    // lists fan out in source-major order: two sources to two targets make four wires, each source
    // paired with each target in turn. out and out.left both reach out0. A ' may follow the
    // instance or the port, and a mark on the target of a chain's middle link delays that target's
    // outgoing wire.
    const Case cases[] = {
        {"voice -> osc", {"voice.freq>osc.freq"}},
        {"v.hz -> osc", {"v.hz>osc.freq"}},
        {"voice.gate -> env", {"voice.gate>env.gate"}},
        {"voice.touch -> amp, b.gain", {"voice.touch>amp.x", "voice.touch>b.gain"}},
        {"voice.bend -> amp", {"voice.bend>amp.x"}},
        {"osc -> shape -> amp -> out", {"osc.y>shape.phase", "shape.y>amp.x", "amp.y>out0"}},
        {"env -> amp.gain", {"env.level>amp.gain"}},
        {"amp -> b, c", {"amp.y>b.x", "amp.y>c.x"}},
        {"amp, b -> c", {"amp.y>c.x", "b.y>c.x"}},
        {"amp, b -> c.gain, d.seconds", {"amp.y>c.gain", "amp.y>d.seconds", "b.y>c.gain", "b.y>d.seconds"}},
        {"amp -> b.gain -> c", {"amp.y>b.gain", "b.y>c.x"}},
        {"amp -> out.left", {"amp.y>out0"}},
        {"amp' -> b", {"amp.y'>b.x"}},
        {"amp.y' -> b", {"amp.y'>b.x"}},
        {"amp'.y -> b'", {"amp.y'>b.x"}},
        {"amp \xE2\x86\x92 b\xE2\x80\xB2 -> c", {"amp.y>b.x", "b.y'>c.x"}},
    };
    // The wire line is appended after the instance lines, which end in a newline.
    for (const Case& c : cases) {
        const auto r = withReference(instances + std::string(c.wires));
        ASSERT_TRUE(r.ok) << c.wires << ": " << r.outcome();
        EXPECT_EQ(wireTextsOf(r), c.made) << c.wires;
        for (const ModulePatch::Wire& wire : r.patch.wires) {
            EXPECT_EQ(wire.line, 9);
            EXPECT_EQ(wire.engineAddress, 0);
            EXPECT_EQ(wire.outside, 0);
        }
    }
}

// Wires without a ' must run from an earlier instance to a later one, while delayed wires set no
// order. Wires keep the order they were written in.
TEST(VlplPatchParser, OrdersInstancesSoThatUndelayedWiresRunForward) {
    struct Case {
        std::string_view patch;
        std::vector<std::string> order;
        std::vector<std::string> wires;
    };
    // In the first case only b -> a is undelayed, so b must come first. In the fourth, y must
    // precede x, and the result is y, z, x.
    const Case cases[] = {
        {"a = VCA()\nb = VCA()\na' -> b -> a", {"b", "a"}, {"a.y'>b.x", "b.y>a.x"}},
        {"a = VCA()\na' -> a", {"a"}, {"a.y'>a.x"}},
        {"c = VCA()\nb = VCA()\na = VCA()\na -> b -> c\nvoice -> a",
         {"a", "b", "c"},
         {"a.y>b.x", "b.y>c.x", "voice.freq>a.x"}},
        {"x = VCA()\ny = VCA()\nz = VCA()\nz -> out\ny -> x", {"y", "z", "x"}, {"z.y>out0", "y.y>x.x"}},
        {"a = VCA()\nb = VCA()\nc = VCA()\nc -> b\nc -> a\nb -> a",
         {"c", "b", "a"},
         {"c.y>b.x", "c.y>a.x", "b.y>a.x"}},
    };
    for (const Case& c : cases) {
        const auto r = withReference(c.patch);
        ASSERT_TRUE(r.ok) << c.patch << ": " << r.outcome();
        EXPECT_EQ(instancesOf(r.patch), c.order) << c.patch;
        EXPECT_EQ(wireTextsOf(r), c.wires) << c.patch;
    }
}

// Patch texts against the reference modules, and the first problem each gives.
TEST(VlplPatchParser, RefusesTheFirstFaultOnItsLine) {
    struct Case {
        std::string_view patch;
        std::string problem;
    };
    // These bind the quote strings by reference, for building the expected messages.
    const std::string &lq = vlpl_test::lq, &rq = vlpl_test::rq;
    // out and voice are taken names, so placing them reads as "used twice". Module names match
    // case-sensitively, and range bounds print with six decimals. The voice's signals (freq, gate,
    // ...) differ from a Voice instance's outputs such as hz. An instance must be placed on an
    // earlier line than a wire that uses it. A loop without a ' is reported on a wire line that
    // closes it, naming its instances.
    const Case cases[] = {
        {"a = VCA(level: 0.5)\na = VCA()", "2: a is used twice"},
        {"out = VCA()", "1: out is used twice"},
        {"voice = VCA()", "1: voice is used twice"},
        {"a = Nope()", "1: there's no module called Nope"},
        {"a = vca()", "1: there's no module called vca"},
        {"a = VCA", "1: a module reads Name(setting: value, \xE2\x80\xA6)"},
        {"a = VCA level", "1: a module reads Name(setting: value, \xE2\x80\xA6)"},
        {"a = VCA(gain: 1)", "1: VCA has no setting called gain (it has level)"},
        {"e = Envelope(hold: 1)", "1: Envelope has no setting called hold (it has attack, decay, sustain, "
                                  "release, decaySync, releaseSync)"},
        {"s = Sine(x: 1)", "1: Sine has no setting called x"},
        {"a = VCA(level: 2)", "1: level goes from 0.000000 to 1.000000"},
        {"a = VCA(level: -0.5)", "1: level goes from 0.000000 to 1.000000"},
        {"e = Envelope(attack: -1)", "1: attack goes from 0.000000 to 10.000000"},
        {"f = Filter(cutoff: 10 Hz)", "1: cutoff goes from 20.000000 to 20000.000000"},
        {"d = Delay(trim: -8.5)", "1: trim goes from -8.000000 to 8.000000"},
        {"f = Filter(cutoff: 2 s)", "1: cutoff is in Hz"},
        {"e = Envelope(attack: 5 Hz)", "1: attack is in s"},
        {"a = VCA(level: 1 Hz)", "1: level is in plain numbers"},
        {"a = VCA(level 1)", "1: a setting reads name: value"},
        {"a = VCA(level: 1, 2)", "1: a setting reads name: value"},
        {"a = VCA(", "1: a setting reads name: value"},
        {"a = VCA(level: x)", "1: level needs a number"},
        {"a = VCA(level: - -1)", "1: level needs a number"},
        {"a = VCA(level: 0.5 0.2)", "1: settings are separated by commas"},
        {"a = VCA(level: 0.5 foo)", "1: settings are separated by commas"},
        {"a = VCA(level: 0.5", "1: settings are separated by commas"},
        {"a = VCA() b", "1: " + lq + "b" + rq + " is left over at the end of the line"},
        {"a = VCA()\n\nvoice.pitch -> a", "3: the voice has freq, gate, velocity, note and mod"},
        {"a = VCA()\nvoice.hz -> a", "2: the voice has freq, gate, velocity, note and mod"},
        {"a = VCA()\na -> voice", "2: the voice's signals can't be set"},
        {"a = VCA()\na -> voice.gate", "2: the voice's signals can't be set"},
        {"a = VCA()\nout -> a", "2: out is where a voice's sound goes, not a source"},
        {"a = VCA()\na -> out -> a", "2: out is where a voice's sound goes, not a source"},
        {"osc = Phasor()\nosc -> amp\namp = VCA()", "2: there's no amp in this patch yet"},
        {"a = VCA()\nb = VCA()\na. -> b", "3: a port's name goes after the dot"},
        {"a = VCA()\na -> 5", "2: a wire reads a -> b"},
        {"a = VCA()\na -> a = c", "2: a wire reads a -> b"},
        {"x = 5", "1: there's no x in this patch yet"},
        {"a = VCA()\na", "2: a line in a patch is a module (name = Module()) or a wire (a -> b)"},
        {"a = VCA()\na, a", "2: a line in a patch is a module (name = Module()) or a wire (a -> b)"},
        {"a = VCA()\na a -> a", "2: a wire reads a -> b"},
        {"a = VCA()\na ->", "2: a wire reads a -> b"},
        {"a = VCA()\n-> a", "2: a wire reads a -> b"},
        {"a = VCA()\na -> -> a", "2: a wire reads a -> b"},
        {"a = VCA()\na,, a -> out", "2: a wire reads a -> b"},
        {"a = VCA()\na, -> out", "2: a wire reads a -> b"},
        {"a = VCA()\na.nope -> out", "2: VCA has no output called nope"},
        {"a = VCA()\nb = VCA()\na -> b.nope", "3: VCA has no input called nope"},
        {"a = VCA()\nv = Voice()\na -> v", "3: Voice has no inputs"},
        {"a = VCA()\nv = Voice()\na -> v.hz", "3: Voice has no inputs"},
        {"a = VCA()\nb = VCA()\na -> b -> a",
         "3: a feedback loop (a, b) needs a ' on one of its wires: a' -> b reads a one sample ago"},
        {"a = VCA()\na -> a",
         "2: a feedback loop (a) needs a ' on one of its wires: a' -> b reads a one sample ago"},
        {"a = VCA()\nb = VCA()\nc = VCA()\na -> b -> a\nb -> c\nvoice -> a\na' -> c",
         "5: a feedback loop (a, b, c) needs a ' on one of its wires: a' -> b reads a one sample ago"},
        {"a = VCA()\nb = VCA()\nc = VCA()\nc -> a -> b -> a",
         "4: a feedback loop (a, b) needs a ' on one of its wires: a' -> b reads a one sample ago"},
        {"a = VCA(level: $)", "1: " + lq + "$" + rq + " isn't part of VLPL"},
    };
    // Each patch is read against the reference modules, and only its first problem is compared.
    for (const Case& c : cases) EXPECT_EQ(withReference(c.patch).outcome(), c.problem) << c.patch;
}

// Only the modules in the given text are found, so VCA is unknown here. Sink has only an input and
// Source only an output, so either one at the wrong end of a wire fails.
TEST(VlplPatchParser, LooksModulesUpInTheTextItIsGiven) {
    const std::string modules = "module Sink\n  in x\nend\n"
                                "module Source\n  out y\n  y = 1\nend\n";
    EXPECT_EQ(check(modules, "s = Sink()\nt = Sink()\ns -> t").outcome(), "3: Sink has no outputs");
    EXPECT_EQ(check(modules, "s = Source()\nt = Source()\ns -> t").outcome(), "3: Source has no inputs");
    EXPECT_EQ(check(modules, "s = Source()\nt = Sink()\ns -> t -> out").outcome(), "3: Sink has no outputs");
    EXPECT_EQ(check(modules, "v = VCA()").outcome(), "1: there's no module called VCA");
    EXPECT_EQ(check(modules, "s = Source()\nt = Sink()\ns -> t\nvoice -> t").outcome(), "ok");
}

// The fault comes at the third target, so the wires to b and to out are kept, and the fault is
// marked as being in the patch.
TEST(VlplPatchParser, KeepsWhatWasReadBeforeAFault) {
    const auto c = withReference("a = VCA()\nb = VCA()\na -> b, out, voice");
    EXPECT_EQ(c.outcome(), "3: the voice's signals can't be set");
    EXPECT_EQ(c.patch.wires.size(), 2u);
    EXPECT_TRUE(c.inPatch);
}

// 400 sources times 300 targets would make 120,000 wires from one line, so the line is refused.
// Below, 400 times 250 makes exactly 100,000, which matches maxPatchWires and still reads.
TEST(VlplPatchParser, RefusesMoreWiresThanAPatchHolds) {
    std::string line = "a";
    for (int i = 0; i < 399; ++i) line += ", a";
    line += " -> b";
    for (int i = 0; i < 299; ++i) line += ", b";
    EXPECT_EQ(withReference("a = VCA()\nb = VCA()\n" + line).outcome(),
              "3: a patch holds at most 100000 wires");
    // 100,000 wires exactly still read.
    line = "a";
    for (int i = 0; i < 399; ++i) line += ", a";
    line += " -> b";
    for (int i = 0; i < 249; ++i) line += ", b";
    const auto c = withReference("a = VCA()\nb = VCA()\n" + line);
    EXPECT_EQ(c.outcome(), "ok");
    EXPECT_EQ(c.patch.wires.size(), maxPatchWires);
}

} // namespace
