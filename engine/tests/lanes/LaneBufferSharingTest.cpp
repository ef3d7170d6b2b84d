// Lane outputs sharing buffers: a graph renders bit for bit the same, readings and captures included,
// with its outputs' buffers shared as without; outputs read late, in loops or by the voice step's
// readings keep their buffers; and a long chain holds about as many buffers as a short one.
#include "core/LaneBuffers.h"
#include "core/MemoryBudget.h"
#include "graph/GraphTestSupport.h"
#include "lanes/LaneKernel.h"
#include "modules/ModuleInfo.h"
#include "testsupport/SignalMeasures.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using graphtest::compiled;
using graphtest::expectSameBits;
using graphtest::nodeIndex;
using graphtest::playInPieces;
using graphtest::poison;
using graphtest::VoiceEvent;
using graphtest::Wiring;
using se::graph::Graph;
using se::graph::LanePlan;
using se::graph::LoadError;
using se::graph::PatchBuilder;
using se::graph::Runtime;

// Nodes and links added to a builder one by one, links written "node.port".
struct LanePatch : Wiring {
    // Outputs of the patch past the published port levels: `count` unlinked amplifiers first, so that
    // the outputs after them are not read by the levels.
    explicit LanePatch(int filler = 0) {
        for (int i = 0; i < filler; ++i) b.addNode("filler" + std::to_string(i), "vca@1");
    }
};

// Voice, saw, a sustaining envelope, `count` amplifiers in a row (every seventh gained by the
// envelope), the output; an analyzer on the row's middle and an XY plot of two of its amplifiers.
LanePatch laneChain(int count, int filler, bool readings) {
    LanePatch p(filler);
    p.node("voice", "voice@1").node("osc", "osc.basic@1").node("env", "env.adsr@1").set("osc", "wave", 1);
    p.set("env", "release", 0.02f).link("voice.freq", "osc.freq").link("voice.gate", "env.gate");
    std::string previous = "osc";
    for (int i = 0; i < count; ++i) {
        const std::string id = "a" + std::to_string(i);
        p.node(id, "vca@1").set(id, "level", 0.999f).link(previous + ".out", id + ".in");
        if (i % 7 == 3) p.link("env.out", id + ".gain");
        previous = id;
    }
    if (readings) {
        const std::string middle = "a" + std::to_string(count / 2), early = "a" + std::to_string(count / 3);
        p.node("scope", "analyzer@1").link(middle + ".out", "scope.in");
        p.node("xy", "xyplot@1").link(early + ".out", "xy.x").link(middle + ".out", "xy.y").link("env.out", "xy.spin");
    }
    p.node("out", "out@1").link(previous + ".out", "out.in");
    return p;
}

// One source fanned out to amplifiers that are summed into the output, each gained by a voice value.
LanePatch fan(int width, int filler) {
    LanePatch p(filler);
    p.node("voice", "voice@1").node("osc", "osc.basic@1").set("osc", "wave", 3).link("voice.freq", "osc.freq");
    p.node("out", "out@1");
    for (int i = 0; i < width; ++i) {
        const std::string id = "f" + std::to_string(i);
        p.node(id, "vca@1").set(id, "level", 0.05f + 0.01f * float(i)).link("osc.out", id + ".in");
        p.link(i % 2 ? "voice.velocity" : "voice.mod", id + ".gain");
        p.link(id + ".out", "out.in");
    }
    return p;
}

// Two paths from one source meeting again, then on through a row; the pan read from an amplifier.
LanePatch laneDiamond(int filler) {
    LanePatch p(filler);
    p.node("voice", "voice@1").node("osc", "osc.basic@1").node("env", "env.adsr@1").node("svf", "filter.svf@1");
    p.node("a", "vca@1").node("b", "vca@1").node("c", "vca@1").node("d", "vca@1").node("pan", "vca@1");
    p.node("out", "out@1").set("osc", "wave", 1).set("env", "release", 0.05f).set("pan", "level", 0.3f);
    p.link("voice.freq", "osc.freq").link("voice.gate", "env.gate").link("osc.out", "a.in").link("osc.out", "svf.in");
    p.link("env.out", "svf.env").link("a.out", "b.in").link("svf.out", "b.gain").link("env.out", "c.in");
    p.link("b.out", "c.gain").link("c.out", "d.in").link("osc.out", "d.gain2").link("d.out", "out.in");
    p.link("env.out", "pan.in").link("voice.velocity", "pan.gain").link("pan.out", "out.pan");
    return p;
}

// A one-sample loop of two amplifiers fed from a row and feeding one, and a shaper and ladder filter
// (a module run lane by lane and a classic module inside the lane runtime) in the row.
LanePatch oneSampleLoop(int filler) {
    LanePatch p(filler);
    p.node("voice", "voice@1").node("osc", "osc.basic@1").node("pre", "vca@1").node("shape", "shaper@1");
    p.node("x", "vca@1").node("y", "vca@1").node("post", "vca@1").node("ladder", "filter.ladder@1");
    p.node("tail", "vca@1").node("out", "out@1").set("x", "level", 0.6f).set("y", "level", 0.7f).set("osc", "wave", 2);
    p.link("voice.freq", "osc.freq").link("osc.out", "pre.in").link("pre.out", "shape.in").link("shape.out", "x.in");
    p.link("x.out", "y.in").link("y.out", "x.in").link("y.out", "post.in").link("post.out", "ladder.in");
    p.link("ladder.out", "tail.in").link("voice.gate", "tail.gain").link("tail.out", "out.in");
    return p;
}

// A one-sample loop of four amplifiers, two of them summed late into the first: the last one renders
// after the other late source, which no one reads after it inside the loop.
LanePatch loopOfFour(int filler) {
    LanePatch p(filler);
    p.node("voice", "voice@1").node("osc", "osc.basic@1").node("x", "vca@1").node("y", "vca@1").node("z", "vca@1");
    p.node("w", "vca@1").node("out", "out@1").set("osc", "wave", 3).set("z", "level", 0.5f).set("w", "level", 0.8f);
    p.link("voice.freq", "osc.freq").link("osc.out", "x.in").link("x.out", "y.in").link("y.out", "z.in");
    p.link("z.out", "x.in").link("y.out", "w.in").link("w.out", "x.in").link("voice.gate", "w.gain");
    p.link("x.out", "out.in");
    return p;
}

// Phasors rendering the sines they feed, an LFO and a delay.
LanePatch phases(int filler) {
    LanePatch p(filler);
    p.node("voice", "voice@1").node("ph", "osc.phasor@1").node("sine", "osc.sine@1").node("g", "vca@1");
    p.node("lfo", "lfo@1").node("delay", "delay@1").node("h", "vca@1").node("out", "out@1");
    p.link("voice.freq", "ph.freq").link("ph.out", "sine.phase").link("sine.out", "g.in").link("lfo.out", "g.gain2");
    p.link("g.out", "delay.in").link("delay.out", "h.in").link("voice.gate", "h.gain").link("h.out", "out.in");
    p.set("delay", "time", 3);
    return p;
}

// An envelope rendered after a row, whose output takes a buffer another output wrote before and is
// read every frame by a filter: a sustaining envelope writes its every frame only where its output is
// marked as read so, which must be found by the output, not by its buffer.
LanePatch envelopeAfterARow(int filler) {
    LanePatch p(filler);
    p.node("voice", "voice@1").node("osc", "osc.basic@1").node("a", "vca@1").node("b", "vca@1").node("c", "vca@1");
    p.node("env", "env.adsr@1").node("svf", "filter.svf@1").node("out", "out@1").set("osc", "wave", 1);
    p.set("env", "attack", 0.001f).set("env", "decay", 0.01f).set("env", "sustain", 0.6f);
    p.link("voice.freq", "osc.freq").link("osc.out", "a.in").link("a.out", "b.in").link("b.out", "c.in");
    p.link("voice.gate", "env.gate").link("c.out", "svf.in").link("env.out", "svf.env").link("svf.out", "out.in");
    return p;
}

// The output hears one amplifier; a row it does not hear renders after it.
LanePatch rowAfterTheOutput(int filler) {
    LanePatch p(filler);
    p.node("voice", "voice@1").node("osc", "osc.basic@1").node("n0", "vca@1").node("out", "out@1");
    p.node("m0", "vca@1").node("m1", "vca@1").node("m2", "vca@1").set("osc", "wave", 1).set("m2", "level", 0.1f);
    p.link("voice.freq", "osc.freq").link("osc.out", "n0.in").link("n0.out", "out.in").link("osc.out", "m0.in");
    p.link("m0.out", "m1.in").link("m1.out", "m2.in").link("voice.velocity", "m0.gain");
    return p;
}

// Every kind whose kernel writes every lane, one after another, each reading the one before or a
// sibling: a pulse into a filter swept by the envelope, two FM operators, noise through a band-pass
// that a triangle's high-pass modulates, a phasor with a sine it renders and one it does not, an
// oscillator on a pitch input. Past the levels the row's outputs hand their buffers on.
LanePatch everyLaneKinds(int filler) {
    LanePatch p(filler);
    p.node("voice", "voice@1").node("env", "env.adsr@1").node("pulse", "osc.basic@1").node("lp", "filter.svf@1");
    p.node("fm1", "fm.op@1").node("fm2", "fm.op@1").node("noise", "osc.basic@1").node("bp", "filter.svf@1");
    p.node("tri", "osc.basic@1").node("hp", "filter.svf@1").node("ph", "osc.phasor@1").node("s1", "osc.sine@1");
    p.node("s2", "osc.sine@1").node("bent", "osc.basic@1").node("a", "vca@1").node("b", "vca@1").node("out", "out@1");
    p.set("env", "attack", 0.002f).set("env", "release", 0.03f).set("pulse", "wave", 2).set("pulse", "width", 0.3f);
    p.set("lp", "envAmount", 3).set("lp", "resonance", 0.5f).set("fm1", "ratio", 2).set("fm1", "feedback", 0.4f);
    p.set("fm2", "level", 0.7f).set("noise", "wave", 4).set("bp", "mode", 1).set("bp", "resonance", 0.8f);
    p.set("tri", "wave", 3).set("tri", "octave", -1).set("hp", "mode", 2).set("bent", "wave", 0).set("a", "level", 0.5f);
    p.set("b", "level", 0.2f);
    p.link("voice.gate", "env.gate").link("voice.freq", "pulse.freq").link("pulse.out", "lp.in").link("env.out", "lp.env");
    p.link("voice.freq", "fm1.freq").link("lp.out", "fm1.pm").link("voice.freq", "fm2.freq").link("fm1.out", "fm2.pm");
    p.link("env.out", "fm2.amp").link("noise.out", "bp.in").link("fm2.out", "bp.mod").link("voice.freq", "tri.freq");
    p.link("tri.out", "hp.in").link("bp.out", "a.in").link("hp.out", "a.gain").link("voice.freq", "ph.freq");
    p.link("ph.out", "s1.phase").link("ph.out", "s2.phase").link("s1.out", "a.gain2").link("s2.out", "bent.pitch");
    p.link("voice.freq", "bent.freq").link("bent.out", "b.in").link("a.out", "b.gain").link("b.out", "out.in");
    p.link("fm2.out", "out.in");
    return p;
}

// What a graph shows and sounds, piece by piece.
struct LanePlayback {
    std::vector<float> left, right;
    std::vector<float> ports;    // every piece's published levels and second values
    std::vector<float> captures; // every piece's analyzer and XY captures
};

// Plays a graph through voices that start and stop at different times (so the lane widths and the
// active lanes change), in uneven pieces, keeping everything the voice step reads or publishes.
LanePlayback playLanes(const PatchBuilder& b, bool share, double rate = 48000) {
    LoadError error;
    const auto graph = se::graph::compile(b, 512, error, Runtime::Lanes, rate, share);
    EXPECT_NE(graph, nullptr) << error.detail;
    if (!graph) return {};
    const VoiceEvent events[] = {{0, 0, 48},   {0, 3, 55},    {700, 9, 62},   {1500, 0, -1}, {2300, 1, 50},
                                 {2300, 2, 57}, {2300, 4, 64}, {2300, 5, 71},  {2300, 6, 43}, {2300, 7, 76},
                                 {2300, 8, 40}, {3100, 3, -1}, {3900, 15, 80}, {4600, 1, -1}, {4600, 9, -1}};
    const size_t pieces[] = {37, 256, 1, 128, 200, 93, 512, 11};
    LanePlayback out;
    se::PublishedPorts table;
    playInPieces(*graph, events, pieces, 6000, 512, [&](size_t n, const float* left, const float* right) {
        out.left.insert(out.left.end(), left, left + n);
        out.right.insert(out.right.end(), right, right + n);
        auto& readings = graph->readings();
        readings.publishPorts(table);
        for (int s = 0; s < se::publishedSlots; ++s) {
            out.ports.push_back(table.value[s].load());
            out.ports.push_back(table.second[s].load());
        }
        const auto& topology = graph->topology();
        for (size_t node = 0; node < topology.size(); ++node) {
            if (const int32_t scope = readings.scopeIndex(node); scope >= 0) {
                const auto& capture = readings.scopeCaptureOf(scope);
                out.captures.insert(out.captures.end(), capture.begin(), capture.begin() + ptrdiff_t(n));
            }
            if (const int32_t xy = readings.xyIndex(node); xy >= 0) {
                const auto& plot = readings.xyPlot(xy);
                for (size_t c = 0; c < 5; ++c)
                    out.captures.insert(out.captures.end(), plot.capture.begin() + ptrdiff_t(c * 512),
                                        plot.capture.begin() + ptrdiff_t(c * 512 + n));
                out.captures.insert(out.captures.end(), std::begin(plot.modSums), std::end(plot.modSums));
            }
        }
    });
    return out;
}

// The buffers a graph's plan holds for its outputs, and how many outputs its entries have.
struct Pool {
    uint32_t buffers = 0, outputs = 0;
};
Pool poolOf(const PatchBuilder& b, bool share, int32_t block = 512) {
    LoadError error;
    const auto graph = se::graph::compile(b, block, error, Runtime::Lanes, 48000, share);
    EXPECT_NE(graph, nullptr) << error.detail;
    if (!graph) return {};
    const LanePlan& plan = *graph->voices().lanePlan();
    Pool pool{plan.outputBuffers, 0};
    for (const auto& entry : plan.entries) pool.outputs += uint32_t(entry.outputBuffers.size());
    return pool;
}

TEST(LaneBufferSharing, GraphsSoundAndReadTheSameWithSharedBuffers) {
    struct Case {
        std::string name;
        LanePatch patch;
    };
    std::vector<Case> cases;
    for (int filler : {0, 256}) {
        const std::string past = filler ? ", past the levels" : "";
        cases.push_back({"default" + past, LanePatch(filler)});
        se::fillDefaultPatch(cases.back().patch.b);
        cases.push_back({"chain of 40 with readings" + past, laneChain(40, filler, true)});
        cases.push_back({"fan of 24" + past, fan(24, filler)});
        cases.push_back({"diamond" + past, laneDiamond(filler)});
        cases.push_back({"loop and classic modules" + past, oneSampleLoop(filler)});
        cases.push_back({"phases" + past, phases(filler)});
        cases.push_back({"envelope after a row" + past, envelopeAfterARow(filler)});
        cases.push_back({"row after the output" + past, rowAfterTheOutput(filler)});
        cases.push_back({"loop of four" + past, loopOfFour(filler)});
        cases.push_back({"every kind that writes every lane" + past, everyLaneKinds(filler)});
    }
    cases.push_back({"chain of 300 with readings", laneChain(300, 0, true)});
    for (const Case& c : cases) {
        const LanePlayback own = playLanes(c.patch.b, false);
        const LanePlayback shared = playLanes(c.patch.b, true);
        ASSERT_FALSE(own.left.empty()) << c.name;
        EXPECT_GT(vltest::peak(own.left), 0.01f) << c.name;
        expectSameBits(shared.left, own.left, c.name + ": left");
        expectSameBits(shared.right, own.right, c.name + ": right");
        expectSameBits(shared.ports, own.ports, c.name + ": port levels");
        expectSameBits(shared.captures, own.captures, c.name + ": captures");
        // Not a test of nothing: past the levels (or the 256 outputs they read) outputs share, but for
        // a loop's, which keep their buffers.
        const Pool pool = poolOf(c.patch.b, true);
        EXPECT_EQ(poolOf(c.patch.b, false).buffers, pool.outputs) << c.name << ": one buffer an output";
        const bool loopOnly = c.name.starts_with("loop of four");
        if (!loopOnly && (c.name.ends_with("past the levels") || c.name.starts_with("chain of 300"))) {
            EXPECT_LT(pool.buffers, pool.outputs) << c.name;
        }
    }
}

TEST(LaneBufferSharing, SoundsTheSameAtEveryRate) {
    for (double rate : {44100.0, 96000.0}) {
        const LanePatch p = laneChain(60, 256, true);
        const LanePlayback own = playLanes(p.b, false, rate), shared = playLanes(p.b, true, rate);
        expectSameBits(shared.left, own.left, std::to_string(rate));
        expectSameBits(shared.ports, own.ports, std::to_string(rate) + ": port levels");
        expectSameBits(shared.captures, own.captures, std::to_string(rate) + ": captures");
    }
}

// Which outputs the layout lets share a buffer. Every patch starts past the published levels, so
// that only what the row names keeps an output's buffer to itself.
TEST(LaneBufferSharing, OutputsReadLateOrWrittenInPartKeepTheirBuffers) {
    struct Case {
        const char* name;
        LanePatch patch;
        const char* a; // two outputs, "node.port"
        const char* b;
        bool shared;
    };
    const auto row = [](std::initializer_list<const char*> kinds, bool xy, bool looped) {
        // voice -> osc -> n0 -> n1 -> ... -> out, kinds in order; with xy, n0 also feeds an XY plot;
        // looped, n1 feeds n0's gain back.
        LanePatch p(256);
        p.node("voice", "voice@1").node("osc", "osc.basic@1").link("voice.freq", "osc.freq");
        std::string previous = "osc";
        int i = 0;
        for (const char* kind : kinds) {
            const std::string id = "n" + std::to_string(i++);
            p.node(id, kind).link(previous + ".out", id + ".in");
            previous = id;
        }
        if (xy) p.node("xy", "xyplot@1").link("n0.out", "xy.x");
        if (looped) p.link("n1.out", "n0.gain");
        p.node("out", "out@1").link(previous + ".out", "out.in");
        return p;
    };
    const Case cases[] = {
        {"a row: the first amplifier's buffer passes to the third", row({"vca@1", "vca@1", "vca@1"}, false, false),
         "n0.out", "n2.out", true},
        {"a row: neighbours never", row({"vca@1", "vca@1", "vca@1"}, false, false), "n0.out", "n1.out", false},
        {"an XY plot reads its inputs after the voice step", row({"vca@1", "vca@1", "vca@1"}, true, false), "n0.out",
         "n2.out", false},
        {"a loop's outputs keep their buffers", row({"vca@1", "vca@1", "vca@1", "vca@1", "vca@1"}, false, true),
         "n0.out", "n3.out", false},
        {"after a loop, outputs share again", row({"vca@1", "vca@1", "vca@1", "vca@1", "vca@1"}, false, true), "n2.out",
         "n4.out", true},
        {"a classic module writes silence on the inactive lanes", row({"filter.ladder@1", "vca@1", "vca@1"}, false, false),
         "n0.out", "n2.out", true},
        {"a module run lane by lane writes every lane", row({"shaper@1", "vca@1", "vca@1"}, false, false),
         "n0.out", "n2.out", true},
        {"filters write every lane", row({"filter.svf@1", "filter.svf@1", "filter.svf@1"}, false, false), "n0.out",
         "n2.out", true},
        {"the oscillator's buffer passes on", row({"vca@1", "filter.svf@1"}, false, false), "osc.out", "n1.out", true},
        {"a delay run lane by lane writes every lane", row({"delay@1", "vca@1", "vca@1"}, false, false),
         "n0.out", "n2.out", true},
    };
    std::vector<Case> more;
    more.push_back({"a late source keeps its buffer through the loop", loopOfFour(256), "z.out", "w.out", false});
    for (const char* later : {"m0.out", "m1.out", "m2.out"})
        more.push_back({"the voice mix reads the output's inputs after the voice step", rowAfterTheOutput(256), "n0.out",
                        later, false});
    const auto check = [](const Case& c) {
        LoadError error;
        const auto graph = se::graph::compile(c.patch.b, 512, error, Runtime::Lanes, 48000, true);
        ASSERT_NE(graph, nullptr) << c.name << ": " << error.detail;
        const LanePlan& plan = *graph->voices().lanePlan();
        const auto buffer = [&](std::string end) {
            const size_t dot = end.find('.');
            const int32_t node = nodeIndex(*graph, end.substr(0, dot).c_str());
            const auto& info = graph->topology().info(size_t(node));
            const int32_t port = info.findOutput(end.substr(dot + 1));
            return plan.entries[size_t(plan.entryOfNode[size_t(node)])].outputBuffers[size_t(port)];
        };
        EXPECT_EQ(buffer(c.a) == buffer(c.b), c.shared) << c.name << ": " << c.a << ", " << c.b;
        // No entry writes a buffer it reads.
        for (const auto& entry : plan.entries)
            for (const float* written : entry.outputBuffers)
                for (const auto& input : entry.inputs) {
                    EXPECT_NE(input.source, written) << c.name;
                    for (const auto& source : input.sources) EXPECT_NE(source.buffer, written) << c.name;
                }
    };
    for (const Case& c : cases) check(c);
    for (const Case& c : more) check(c);

    // The envelope after a row takes a buffer that an output before it wrote.
    LoadError error;
    const auto graph = se::graph::compile(envelopeAfterARow(256).b, 512, error, Runtime::Lanes, 48000, true);
    ASSERT_NE(graph, nullptr);
    const LanePlan& plan = *graph->voices().lanePlan();
    const int32_t env = plan.entryOfNode[size_t(nodeIndex(*graph, "env"))];
    int32_t before = 0;
    for (int32_t e = 0; e < env; ++e)
        for (const float* buffer : plan.entries[size_t(e)].outputBuffers)
            before += buffer == plan.entries[size_t(env)].outputBuffers[0];
    EXPECT_EQ(before, 1);
}

// Which kernel renders another in its pass, found by the outputs' entries and ports (and in one pass
// over the readers): a phasor renders the first sine reading it alone, in place; not a second one,
// nor one reading a sum.
TEST(LaneBufferSharing, AKernelRendersTheFirstThatReadsItsOutputAlone) {
    struct Case {
        const char* name;
        LanePatch patch;
        std::vector<std::pair<const char*, const char*>> leads; // leader, follower
    };
    const auto sines = [](int filler, bool summed) {
        LanePatch p(filler);
        p.node("voice", "voice@1").node("ph", "osc.phasor@1").node("s1", "osc.sine@1").node("s2", "osc.sine@1");
        p.node("out", "out@1").link("voice.freq", "ph.freq").link("ph.out", "s1.phase").link("ph.out", "s2.phase");
        if (summed) p.link("voice.mod", "s1.phase");
        p.link("s1.out", "out.in").link("s2.out", "out.in");
        return p;
    };
    std::vector<Case> cases;
    cases.push_back({"the default patch", LanePatch(), {{"phasor", "sine"}}});
    se::fillDefaultPatch(cases.back().patch.b);
    cases.push_back({"two sines", sines(0, false), {{"ph", "s1"}}});
    cases.push_back({"two sines past the levels", sines(256, false), {{"ph", "s1"}}});
    cases.push_back({"the first sine reads a sum", sines(0, true), {{"ph", "s2"}}});
    for (const Case& c : cases) {
        const auto graph = compiled(c.patch.b, Runtime::Lanes);
        ASSERT_NE(graph, nullptr) << c.name;
        const LanePlan& plan = *graph->voices().lanePlan();
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& entry : plan.entries)
            if (entry.follower >= 0)
                found.emplace_back(graph->topology().node(size_t(entry.node)).id,
                                   graph->topology().node(size_t(plan.entries[size_t(entry.follower)].node)).id);
        std::vector<std::pair<std::string, std::string>> expected(c.leads.begin(), c.leads.end());
        EXPECT_EQ(found, expected) << c.name;
        for (const auto& [leader, follower] : expected)
            EXPECT_TRUE(plan.entries[size_t(plan.entryOfNode[size_t(nodeIndex(*graph, follower.c_str()))])].led)
                << c.name;
    }
}

// The figure compile adds up for a graph, as the memory budget counts it.
uint64_t memoryFigure(const Graph& graph, int32_t block) {
    const auto& topology = graph.topology();
    const LanePlan& plan = *graph.voices().lanePlan();
    uint64_t figure = se::graph::graphMemory(true, block);
    for (size_t n = 0; n < topology.size(); ++n) {
        se::graph::LinkedInputs linked;
        for (const auto& input : topology.inputs(n)) {
            linked.linked += !input.sources.empty();
            linked.summed += input.sources.size() >= 2;
        }
        const int32_t entry = plan.entryOfNode[n];
        const int64_t made = entry >= 0 ? int64_t(plan.entries[size_t(entry)].buffersMade) : -1;
        figure += se::graph::nodeMemory(topology.info(n), topology.section(n), true, block, 48000, linked, made);
    }
    return figure;
}

// A chain ten times longer holds the same buffers: those the port levels read and a few more. Its
// memory figure grows by the amplifiers' bookkeeping alone, far less than a buffer each.
TEST(LaneBufferSharing, AChainOfTenThousandHoldsAboutAsManyBuffersAsOneOfAThousand) {
    const int32_t block = 256;
    const uint64_t buffer = uint64_t(block) * 8 * sizeof(float);
    const auto figureOf = [&](int count, bool share, Pool& pool) {
        const LanePatch p = laneChain(count, 0, false);
        LoadError error;
        const auto graph = se::graph::compile(p.b, block, error, Runtime::Lanes, 48000, share);
        EXPECT_NE(graph, nullptr) << error.detail;
        if (!graph) return uint64_t(0);
        const LanePlan& plan = *graph->voices().lanePlan();
        pool = {plan.outputBuffers, 0};
        for (const auto& entry : plan.entries) pool.outputs += uint32_t(entry.outputBuffers.size());
        EXPECT_EQ(graph->memoryFigure(), memoryFigure(*graph, block)) << "the figure the compile counted";
        return memoryFigure(*graph, block);
    };
    Pool thousand, tenThousand, unshared;
    const uint64_t small = figureOf(1000, true, thousand), large = figureOf(10000, true, tenThousand);
    EXPECT_EQ(tenThousand.buffers, thousand.buffers);
    EXPECT_LE(thousand.buffers, uint32_t(se::publishedSlots) + 8);
    EXPECT_GT(tenThousand.outputs, 10000u);
    EXPECT_LT(double(large - small) / 9000, double(buffer) / 2) << "bytes an amplifier";

    const uint64_t own = figureOf(10000, false, unshared);
    EXPECT_EQ(unshared.buffers, unshared.outputs);
    EXPECT_GE(own - large, uint64_t(unshared.buffers - tenThousand.buffers) * buffer);
}

// How many samples of `count` still hold the poison.
size_t poisoned(const std::vector<float>& samples, size_t count) {
    size_t left = 0;
    for (size_t i = 0; i < count; ++i) left += std::bit_cast<uint32_t>(samples[i]) == poison;
    return left;
}

// Runs a kind's kernel through blocks of every width, lanes active here and there, notes starting and
// gates falling, with the setting overrides given, every output (and a follower's, where the kernel
// leads a sine) poisoned before each call; returns the poisoned samples left after the calls.
size_t kernelPoisonLeft(const se::graph::ModuleInfo& info,
                        const std::vector<std::pair<const char*, float>>& overrides) {
    auto kernel = info.laneKernelMaker();
    auto sine = se::graph::findModuleInfo("osc.sine@1")->laneKernelMaker();
    const bool leads = kernel->leads(*sine);
    kernel->prepare(48000);
    for (int l = 0; l < 8; ++l) kernel->seed(l, uint64_t(l) * 7919 + 1);
    std::vector<float> settings;
    for (const auto& param : info.params) settings.push_back(param.defaultValue);
    for (const auto& [name, value] : overrides) {
        const int32_t at = info.findSetting(name);
        EXPECT_GE(at, 0) << info.type << ": " << name;
        if (at >= 0) settings[size_t(at)] = value;
    }
    constexpr size_t most = 128 * 8;
    std::vector<std::vector<float>> inputs(info.inputs.size(), std::vector<float>(most));
    std::vector<std::vector<float>> outputs(info.outputs.size(), std::vector<float>(most));
    std::vector<float> follower(most);
    std::vector<const float*> in;
    std::vector<float*> out;
    for (auto& buffer : inputs) in.push_back(buffer.data());
    for (auto& buffer : outputs) out.push_back(buffer.data());
    float* followerOut[] = {follower.data()};
    std::vector<uint8_t> steady(info.outputs.size() + 1), linked(info.outputs.size() + 1, 1);
    se::graph::LaneTable table{};
    std::mt19937 random(2024);
    const int32_t widths[] = {8, 4, 2, 1, 8, 2, 4, 8};
    const int32_t lengths[] = {128, 1, 37, 16, 5, 128, 90, 64, 3};
    size_t left = 0;
    uint64_t time = 0;
    for (int call = 0; call < 300; ++call) {
        const int32_t width = widths[(call / 7) % std::size(widths)];
        const uint32_t all = width == 8 ? 0xFFu : (1u << width) - 1;
        uint32_t active = uint32_t(random()) & all;
        if (active == 0) active = 1u << (call % width);
        const int32_t frames = std::min(lengths[call % std::size(lengths)], int32_t(128 - time % 128));
        for (int l = 0; l < 8; ++l) {
            table.values[0 * 8 + l] = float(110 * (l + 1));                        // frequency
            table.values[1 * 8 + l] = float(((call / 11) + l) % 3 != 0);           // gate
            table.values[2 * 8 + l] = table.values[3 * 8 + l] = 0.3f + 0.08f * l; // velocities
            table.values[4 * 8 + l] = float(48 + 5 * l);                           // note
        }
        if (call % 13 == 0) kernel->start(call / 13 % width, call % 2 == 0);
        for (size_t j = 0; j < inputs.size(); ++j) {
            const float base = info.inputs[j].defaultValue;
            for (int32_t f = 0; f < frames; ++f)
                for (int32_t l = 0; l < width; ++l) {
                    const double t = double(time + uint64_t(f));
                    inputs[j][size_t(f * width + l)] =
                        base * float(1 + 0.05 * std::sin(t * 0.01 + l)) + float(((int64_t(t) / 300 + l) % 3) == 0);
                }
        }
        for (auto& buffer : outputs) std::fill(buffer.begin(), buffer.end(), std::bit_cast<float>(poison));
        std::fill(follower.begin(), follower.end(), std::bit_cast<float>(poison));
        std::fill(steady.begin(), steady.end(), 0);
        // Every other call the runtime's steady flags, with every output read every frame.
        const bool flags = call % 2 == 1;
        se::graph::LaneBlock block{in.data(), out.data(), settings.data(), frames, width, active, &table, time,
                                   call % 5 == 0};
        block.steadyOutputs = flags ? steady.data() : nullptr;
        block.linkedOutputs = flags ? linked.data() : nullptr;
        block.followerOutputs = leads ? followerOut : nullptr;
        kernel->process(&block);
        const size_t count = size_t(frames) * size_t(width);
        for (const auto& buffer : outputs) left += poisoned(buffer, count);
        if (leads) left += poisoned(follower, count);
        time += uint64_t(frames);
    }
    return left;
}

// A kernel marked as writing every lane leaves nothing of what its outputs held before a call, on any
// lane, whatever lanes are active; a kernel that leaves its inactive lanes as they were is found by the
// same run. Every marked kind has a row here.
TEST(LaneBufferSharing, KernelsMarkedAsWritingEveryLaneLeaveNoLaneUnwritten) {
    struct Case {
        const char* type;
        std::vector<std::pair<const char*, float>> settings;
    };
    const Case cases[] = {
        {"voice@1", {}},
        {"voice@1", {{"glide", 0.05f}}},
        {"osc.basic@1", {{"wave", 0}}},
        {"osc.basic@1", {{"wave", 1}, {"fine", 30}, {"lock", 2}}},
        {"osc.basic@1", {{"wave", 2}, {"width", 0.2f}}},
        {"osc.basic@1", {{"wave", 3}, {"octave", 2}}},
        {"osc.basic@1", {{"wave", 4}}},
        {"env.adsr@1", {}},
        {"env.adsr@1", {{"attack", 0.001f}, {"decay", 0.002f}, {"sustain", 0.5f}, {"release", 0.001f}}},
        {"vca@1", {}},
        {"filter.svf@1", {{"mode", 0}}},
        {"filter.svf@1", {{"mode", 1}, {"envAmount", 4}}},
        {"filter.svf@1", {{"mode", 2}, {"keyTrack", 1}}},
        {"filter.svf@1", {{"mode", 3}, {"resonance", 1}}},
        {"fm.op@1", {}},
        {"fm.op@1", {{"feedback", 0.8f}, {"ratio", 3}, {"velocity", 1}, {"keyScale", 0.5f}, {"phase", 90}}},
        {"osc.phasor@1", {}},
        {"osc.sine@1", {}},
        // Run lane by lane: silence on the inactive lanes.
        {"shaper@1", {}},
        {"shaper@1", {{"bias", 0.4f}, {"smooth", 1}, {"focus", 500}}},
        {"delay@1", {}},
        {"lfo@1", {}},
        {"filter.ladder@2", {}},
    };
    std::set<std::string> covered;
    for (const Case& c : cases) {
        const se::graph::ModuleInfo* info = se::graph::findModuleInfo(c.type);
        ASSERT_NE(info, nullptr) << c.type;
        ASSERT_TRUE(info->laneKernelMaker) << c.type;
        covered.insert(c.type);
        const size_t left = kernelPoisonLeft(*info, c.settings);
        if (info->laneWritesEveryLane) {
            EXPECT_EQ(left, 0u) << c.type << " is marked as writing every lane";
        } else {
            EXPECT_GT(left, 0u) << c.type << " writes every lane: mark it so";
        }
    }
    for (const se::graph::ModuleInfo& info : se::graph::moduleInfos()) {
        if (info.laneWritesEveryLane) {
            EXPECT_TRUE(covered.contains(info.type)) << info.type << " has no row";
        }
    }
}

} // namespace
