// What a voice module holds in a compiled graph: its voices' state and little more. Scratch that a
// module needs only while it renders a block lives once, not in every instance, and the memory budget
// counts what an instance really holds. The sound of every kind concerned stays the same bit for bit.
#include "core/MemoryBudget.h"
#include "graph/GraphTestSupport.h"
#include "modules/ModuleInfo.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/SignalMeasures.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using graphtest::compiled;
using graphtest::playInPieces;
using graphtest::VoiceEvent;
using graphtest::Wiring;
using se::graph::LoadError;
using se::graph::PatchBuilder;
using se::graph::Runtime;

// A voice with a saw, an envelope and a slow LFO to feed the kind's inputs.
Wiring sources() {
    Wiring p;
    p.node("voice", "voice@1").node("osc", "osc.basic@1").node("env", "env.adsr@1").node("lfo", "lfo@1");
    p.set("osc", "wave", 1).set("env", "attack", 0.004f).set("env", "decay", 0.03f).set("env", "sustain", 0.6f);
    p.set("env", "release", 0.02f).set("lfo", "rate", 7).set("lfo", "depth", 0.3f);
    p.link("voice.freq", "osc.freq").link("voice.gate", "env.gate");
    return p;
}

// Three modules of each kind in a row, their inputs fed and their settings away from the defaults,
// heard through an amplifier the gate opens.
struct SoundCase {
    const char* name;
    Wiring patch;
};

std::vector<SoundCase> soundCases() {
    std::vector<SoundCase> cases;
    const auto heard = [](Wiring& p, const std::string& last) {
        p.node("vca", "vca@1").node("out", "out@1").link(last + ".out", "vca.in").link("voice.gate", "vca.gain");
        p.link("vca.out", "out.in");
    };
    const auto filters = [&](const char* name, const char* type) {
        Wiring p = sources();
        std::string previous = "osc";
        for (int i = 0; i < 3; ++i) {
            const std::string id = "x" + std::to_string(i);
            p.node(id, type).link(previous + ".out", id + ".in").link("env.out", id + ".env").link("lfo.out", id + ".mod");
            p.set(id, "resonance", 0.3f + 0.3f * float(i)).set(id, "envAmount", 2.5f - float(i)).set(id, "cutoff", 400);
            previous = id;
        }
        cases.push_back({name, std::move(p)});
        heard(cases.back().patch, previous);
        return &cases.back().patch;
    };
    filters("filter.ladder@1", "filter.ladder@1")->set("x1", "drive", 4);
    filters("filter.ladder@2", "filter.ladder@2")->set("x1", "drive", 3).set("x2", "keyTrack", 1);
    filters("filter.svf@1", "filter.svf@1")->set("x1", "mode", 1).set("x2", "keyTrack", 0.5f);

    Wiring shaper = sources();
    shaper.node("x0", "shaper@1").node("x1", "shaper@1").node("x2", "shaper@1").set("x0", "drive", 5);
    shaper.set("x1", "bias", 0.3f).set("x1", "smooth", 1).set("x1", "shape", 1).set("x2", "focus", 900);
    shaper.set("x2", "shape", 2).set("x2", "mix", 0.7f).link("osc.out", "x0.in").link("x0.out", "x1.in");
    shaper.link("x1.out", "x2.in");
    cases.push_back({"shaper@1", std::move(shaper)});
    heard(cases.back().patch, "x2");

    Wiring fm = sources();
    fm.node("x0", "fm.op@1").node("x1", "fm.op@1").node("x2", "fm.op@1").set("x0", "feedback", 0.6f);
    fm.set("x1", "ratio", 2).set("x1", "keyScale", 0.5f).set("x2", "velocity", 1).set("x2", "phase", 90);
    for (const char* id : {"x0", "x1", "x2"}) fm.link("voice.freq", std::string(id) + ".freq");
    fm.link("osc.out", "x0.pm").link("x0.out", "x1.pm").link("env.out", "x1.amp").link("x1.out", "x2.pm");
    fm.link("lfo.out", "x2.pitch");
    cases.push_back({"fm.op@1", std::move(fm)});
    heard(cases.back().patch, "x2");

    Wiring sine = sources();
    sine.node("ph", "osc.phasor@1").node("x0", "osc.sine@1").node("x1", "osc.sine@1").node("x2", "osc.sine@1");
    sine.link("voice.freq", "ph.freq").link("ph.out", "x0.phase").link("x0.out", "x1.phase").link("ph.out", "x2.phase");
    sine.link("x1.out", "x2.phase");
    cases.push_back({"osc.sine@1", std::move(sine)});
    heard(cases.back().patch, "x2");

    Wiring adsr = sources();
    adsr.node("x0", "env.adsr@1").node("x1", "env.adsr@1").node("x2", "env.adsr@1").node("g", "vca@1");
    adsr.set("x0", "attack", 0.01f).set("x1", "decay", 0.02f).set("x1", "sustain", 0.3f).set("x2", "release", 0.05f);
    adsr.link("voice.gate", "x0.gate").link("x0.out", "x1.gate").link("voice.gate", "x2.gate").link("osc.out", "g.in");
    adsr.link("x1.out", "g.gain").link("x2.out", "g.gain2");
    cases.push_back({"env.adsr@1", std::move(adsr)});
    heard(cases.back().patch, "g");

    Wiring vca = sources();
    vca.node("x0", "vca@1").node("x1", "vca@1").node("x2", "vca@1").set("x1", "level", 0.7f);
    vca.link("osc.out", "x0.in").link("env.out", "x0.gain").link("x0.out", "x1.in").link("lfo.out", "x1.gain2");
    vca.link("x1.out", "x2.in");
    cases.push_back({"vca@1", std::move(vca)});
    heard(cases.back().patch, "x2");

    Wiring lfo = sources();
    lfo.node("x0", "lfo@1").node("x1", "lfo@1").node("x2", "lfo@1").node("g", "vca@1").set("x0", "shape", 1);
    lfo.set("x1", "shape", 4).set("x1", "rate", 20).set("x2", "shape", 2).set("x2", "retrigger", 1);
    lfo.link("x0.out", "osc.pitch").link("osc.out", "g.in").link("x1.out", "g.gain").link("x2.out", "g.gain2");
    cases.push_back({"lfo@1", std::move(lfo)});
    heard(cases.back().patch, "g");

    Wiring delay = sources();
    delay.node("x0", "delay@1").node("x1", "delay@1").node("x2", "delay@1").set("x0", "time", 3);
    delay.set("x1", "time", 7).set("x2", "time", 0.5f);
    delay.link("osc.out", "x0.in").link("x0.out", "x1.in").link("lfo.out", "x1.time").link("x1.out", "x2.in");
    cases.push_back({"delay@1", std::move(delay)});
    heard(cases.back().patch, "x2");
    return cases;
}

// Plays a graph through voices that start and stop at different times in both groups of eight (so
// the lane widths and the active lanes change), in uneven pieces no longer than the block.
std::vector<float> playBothGroups(const PatchBuilder& b, Runtime runtime, double rate, int32_t block) {
    LoadError error;
    const auto graph = se::graph::compile(b, block, error, runtime, rate);
    EXPECT_NE(graph, nullptr) << error.detail;
    if (!graph) return {};
    const VoiceEvent events[] = {{0, 0, 48},    {0, 3, 55},    {700, 9, 62},   {1500, 0, -1},  {2300, 1, 50},
                                 {2300, 2, 57}, {2300, 4, 64}, {2300, 5, 71},  {2300, 6, 43},  {2300, 7, 76},
                                 {2300, 8, 40}, {3100, 3, -1}, {3900, 15, 80}, {4000, 0, 52},  {4600, 1, -1},
                                 {4600, 9, -1}, {5000, 2, -1}, {5000, 8, -1},  {5200, 3, 67}};
    const size_t pieces[] = {37, 256, 1, 128, 200, 93, 512, 11};
    const size_t frames = 6000;
    std::vector<float> out;
    out.reserve(2 * frames);
    vltest::AllocationTrap trap;
    playInPieces(*graph, events, pieces, frames, size_t(block), [&](size_t n, const float* left, const float* right) {
        out.insert(out.end(), left, left + n);
        out.insert(out.end(), right, right + n);
    });
    EXPECT_EQ(trap.total(), 0u) << "the render allocates";
    return out;
}

// Each kind's rows sound as they did before its memory was cut: the same samples, bit for bit, in both
// runtimes, at three rates and three block sizes (the digests were taken before the change).
TEST(VoiceKindMemory, KindsSoundBitForBitAsBefore) {
    const std::pair<const char*, uint64_t> expected[] = {
        {"filter.ladder@1", 0x68fb8aa3a31049bdull}, {"filter.ladder@2", 0x1c8a31f341346505ull},
        {"filter.svf@1", 0xa7ac645c2dce8ba5ull},    {"shaper@1", 0x60841d40d61c64fdull},
        {"fm.op@1", 0xe058b7c0c38c511dull},         {"osc.sine@1", 0xeb0fbb0e782c69e5ull},
        {"env.adsr@1", 0xa10285efa06cc795ull},      {"vca@1", 0x003fcb31c6da758dull},
        {"lfo@1", 0x417e23d4baff0be5ull},           {"delay@1", 0x6cd0c2a36765f32dull},
    };
    const std::vector<SoundCase> cases = soundCases();
    ASSERT_EQ(cases.size(), std::size(expected));
    for (size_t c = 0; c < cases.size(); ++c) {
        uint64_t hash = vltest::digestStart;
        bool heard = false;
        for (Runtime runtime : {Runtime::Lanes, Runtime::Classic})
            for (double rate : {44100.0, 48000.0, 96000.0})
                for (int32_t block : {64, 256, 512}) {
                    const std::vector<float> samples = playBothGroups(cases[c].patch.b, runtime, rate, block);
                    for (float s : samples) heard = heard || s != 0;
                    hash = vltest::digest(hash, samples);
                }
        EXPECT_TRUE(heard) << cases[c].name;
        EXPECT_STREQ(cases[c].name, expected[c].first);
        EXPECT_EQ(hash, expected[c].second) << cases[c].name << std::hex << " digest 0x" << hash;
    }
}

// A row of `count` modules of a kind after a voice's phasor and sine, each reading the one before
// through `port` (none: the modules stand alone), into the output.
PatchBuilder row(const char* type, const char* port, int count) {
    Wiring p;
    p.node("voice", "voice@1").node("ph", "osc.phasor@1").node("s", "osc.sine@1").node("out", "out@1");
    p.link("voice.freq", "ph.freq").link("ph.out", "s.phase");
    std::string previous = "s";
    for (int i = 0; i < count; ++i) {
        const std::string id = "a" + std::to_string(i);
        p.node(id, type);
        if (port == nullptr) continue;
        p.link(previous + ".out", id + "." + port);
        previous = id;
    }
    p.link(previous + ".out", "out.in");
    return std::move(p.b);
}

// What compiling a row holds once compiled, and the figure the memory budget counted for it.
struct Held {
    int64_t bytes = 0;
    uint64_t figure = 0;
};
Held held(const PatchBuilder& b, int32_t block, double rate) {
    LoadError error;
    vltest::AllocationTrap trap;
    const auto graph = se::graph::compile(b, block, error, Runtime::Lanes, rate);
    EXPECT_NE(graph, nullptr) << error.detail;
    if (!graph) return {};
    return {trap.heldBytes(), graph->memoryFigure()};
}

// A module of a kind holds its sixteen voices' state and at most a little more: a row ten times longer
// holds that much more for each module it adds (both rows past the outputs whose levels are published,
// which keep their buffers), whatever the block size. The memory budget counts at least that for each.
TEST(VoiceKindMemory, AModuleHoldsItsVoicesStateAndLittleMore) {
    struct Case {
        const char* type;
        const char* port;
        int64_t most; // bytes a module, its voices' state included
    };
    // Sixteen voices' state, in two kernels of eight or sixteen classic modules, and 2 KB; for the
    // filters, the shaper, the FM operator and the LFO, whose glides keep one coefficient, whose calls
    // keep their per-call values on the stack, whose oversampled ladder keeps one previous input a
    // resampler chain and whose ladder and shaper lanes share their rate, a few hundred bytes over what
    // they hold.
    const Case cases[] = {
        {"filter.ladder@1", "in", 3584}, {"filter.ladder@2", "in", 5120}, {"shaper@1", "in", 1408},
        {"fm.op@1", "pm", 3840},         {"filter.svf@1", "in", 2560},     {"env.adsr@1", "gate", 3072},
        {"osc.sine@1", "phase", 2048},   {"vca@1", "in", 3072},            {"lfo@1", nullptr, 2304},
    };
    const int shorter = 300, longer = 3000;
    for (const Case& c : cases) {
        for (int32_t block : {128, 512}) {
            const Held few = held(row(c.type, c.port, shorter), block, 48000);
            const Held many = held(row(c.type, c.port, longer), block, 48000);
            const int64_t each = (many.bytes - few.bytes) / (longer - shorter);
            const int64_t counted = int64_t(many.figure - few.figure) / (longer - shorter);
            EXPECT_LE(each, c.most) << c.type << " at a block of " << block;
            EXPECT_GE(counted, each) << c.type << " at a block of " << block << ": the budget counts less than it holds";
        }
    }
}

} // namespace
