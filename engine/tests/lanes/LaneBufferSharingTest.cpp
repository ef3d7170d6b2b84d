// Lane outputs sharing buffers: a graph renders bit for bit the same, readings and captures included,
// with its outputs' buffers shared as without; outputs read late, in loops or by the voice step's
// readings keep their buffers; and a long chain holds about as many buffers as a short one.
#include "core/LaneBuffers.h"
#include "core/MemoryBudget.h"
#include "graph/GraphTestSupport.h"
#include "testsupport/SignalMeasures.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace graphtest;
using se::graph::LanePlan;

constexpr Runtime lanes = Runtime::Lanes;

// Nodes and links added to a builder one by one, links written "node.port".
struct Patch {
    PatchBuilder b;
    int links = 0;

    // Outputs of the patch past the published port levels: `count` unlinked amplifiers first, so that
    // the outputs after them are not read by the levels.
    explicit Patch(int filler = 0) {
        for (int i = 0; i < filler; ++i) b.addNode("filler" + std::to_string(i), "vca@1");
    }
    Patch& node(const std::string& id, const char* type) {
        b.addNode(id, type);
        return *this;
    }
    Patch& link(const std::string& from, const std::string& to) {
        const size_t f = from.find('.'), t = to.find('.');
        EXPECT_TRUE(b.addLink("l" + std::to_string(links++), from.substr(0, f), from.substr(f + 1), to.substr(0, t),
                              to.substr(t + 1)))
            << from << " -> " << to << ": " << b.error.detail;
        return *this;
    }
    Patch& set(const std::string& id, const char* param, float value) {
        b.setParam(b.findNode(id), param, value);
        return *this;
    }
};

// Voice, saw, a sustaining envelope, `count` amplifiers in a row (every seventh gained by the
// envelope), the output; an analyzer on the row's middle and an XY plot of two of its amplifiers.
Patch chain(int count, int filler, bool readings) {
    Patch p(filler);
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
Patch fan(int width, int filler) {
    Patch p(filler);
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
Patch diamond(int filler) {
    Patch p(filler);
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
// (classic modules inside the lane runtime, which write only the active lanes) in the row.
Patch loop(int filler) {
    Patch p(filler);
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
Patch loopOfFour(int filler) {
    Patch p(filler);
    p.node("voice", "voice@1").node("osc", "osc.basic@1").node("x", "vca@1").node("y", "vca@1").node("z", "vca@1");
    p.node("w", "vca@1").node("out", "out@1").set("osc", "wave", 3).set("z", "level", 0.5f).set("w", "level", 0.8f);
    p.link("voice.freq", "osc.freq").link("osc.out", "x.in").link("x.out", "y.in").link("y.out", "z.in");
    p.link("z.out", "x.in").link("y.out", "w.in").link("w.out", "x.in").link("voice.gate", "w.gain");
    p.link("x.out", "out.in");
    return p;
}

// Phasors rendering the sines they feed, an LFO and a delay.
Patch phases(int filler) {
    Patch p(filler);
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
Patch envelopeAfterARow(int filler) {
    Patch p(filler);
    p.node("voice", "voice@1").node("osc", "osc.basic@1").node("a", "vca@1").node("b", "vca@1").node("c", "vca@1");
    p.node("env", "env.adsr@1").node("svf", "filter.svf@1").node("out", "out@1").set("osc", "wave", 1);
    p.set("env", "attack", 0.001f).set("env", "decay", 0.01f).set("env", "sustain", 0.6f);
    p.link("voice.freq", "osc.freq").link("osc.out", "a.in").link("a.out", "b.in").link("b.out", "c.in");
    p.link("voice.gate", "env.gate").link("c.out", "svf.in").link("env.out", "svf.env").link("svf.out", "out.in");
    return p;
}

// The output hears one amplifier; a row it does not hear renders after it.
Patch rowAfterTheOutput(int filler) {
    Patch p(filler);
    p.node("voice", "voice@1").node("osc", "osc.basic@1").node("n0", "vca@1").node("out", "out@1");
    p.node("m0", "vca@1").node("m1", "vca@1").node("m2", "vca@1").set("osc", "wave", 1).set("m2", "level", 0.1f);
    p.link("voice.freq", "osc.freq").link("osc.out", "n0.in").link("n0.out", "out.in").link("osc.out", "m0.in");
    p.link("m0.out", "m1.in").link("m1.out", "m2.in").link("voice.velocity", "m0.gain");
    return p;
}

// What a graph shows and sounds, piece by piece.
struct Rendered {
    std::vector<float> left, right;
    std::vector<float> ports;    // every piece's published levels and second values
    std::vector<float> captures; // every piece's analyzer and XY captures
};

// Plays a graph through voices that start and stop at different times (so the lane widths and the
// active lanes change), in uneven pieces, keeping everything the voice step reads or publishes.
Rendered play(const PatchBuilder& b, bool share, double rate = 48000) {
    LoadError error;
    const auto graph = se::graph::compile(b, 512, error, lanes, rate, share);
    EXPECT_NE(graph, nullptr) << error.detail;
    if (!graph) return {};
    struct Event {
        size_t at;
        int voice, note; // note < 0: off
    };
    const Event events[] = {{0, 0, 48},   {0, 3, 55},    {700, 9, 62},   {1500, 0, -1}, {2300, 1, 50},
                            {2300, 2, 57}, {2300, 4, 64}, {2300, 5, 71},  {2300, 6, 43}, {2300, 7, 76},
                            {2300, 8, 40}, {3100, 3, -1}, {3900, 15, 80}, {4600, 1, -1}, {4600, 9, -1}};
    const size_t pieces[] = {37, 256, 1, 128, 200, 93, 512, 11};
    const size_t frames = 6000;
    Rendered out;
    std::vector<float> left(512), right(512), outLeft(512), outRight(512);
    se::PublishedPorts table;
    uint64_t time = 0;
    for (size_t i = 0; time < frames; ++i) {
        for (const Event& e : events) {
            if (e.at != time) continue;
            if (e.note >= 0) graph->voices().noteOn(e.voice, e.note, 0.4f + 0.03f * float(e.voice));
            else graph->voices().noteOff(e.voice);
        }
        size_t n = std::min(pieces[i % std::size(pieces)], size_t(frames - time));
        for (const Event& e : events)
            if (e.at > time) n = std::min(n, e.at - size_t(time));
        std::fill_n(left.begin(), n, 0.0f);
        std::fill_n(right.begin(), n, 0.0f);
        auto& readings = graph->readings();
        readings.clearPublished();
        readings.clearCaptures(int32_t(n));
        graph->renderVoices(left.data(), right.data(), int32_t(n), 0, time);
        graph->renderGlobal(left.data(), right.data(), outLeft.data(), outRight.data(), int32_t(n), time);
        out.left.insert(out.left.end(), outLeft.begin(), outLeft.begin() + ptrdiff_t(n));
        out.right.insert(out.right.end(), outRight.begin(), outRight.begin() + ptrdiff_t(n));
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
        time += n;
    }
    return out;
}

void expectSameBits(const std::vector<float>& a, const std::vector<float>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << what << " at " << i;
}

// The buffers a graph's plan holds for its outputs, and how many outputs its entries have.
struct Pool {
    uint32_t buffers = 0, outputs = 0;
};
Pool poolOf(const PatchBuilder& b, bool share, int32_t block = 512) {
    LoadError error;
    const auto graph = se::graph::compile(b, block, error, lanes, 48000, share);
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
        Patch patch;
    };
    std::vector<Case> cases;
    for (int filler : {0, 256}) {
        const std::string past = filler ? ", past the levels" : "";
        cases.push_back({"default" + past, Patch(filler)});
        se::fillDefaultPatch(cases.back().patch.b);
        cases.push_back({"chain of 40 with readings" + past, chain(40, filler, true)});
        cases.push_back({"fan of 24" + past, fan(24, filler)});
        cases.push_back({"diamond" + past, diamond(filler)});
        cases.push_back({"loop and classic modules" + past, loop(filler)});
        cases.push_back({"phases" + past, phases(filler)});
        cases.push_back({"envelope after a row" + past, envelopeAfterARow(filler)});
        cases.push_back({"row after the output" + past, rowAfterTheOutput(filler)});
        cases.push_back({"loop of four" + past, loopOfFour(filler)});
    }
    cases.push_back({"chain of 300 with readings", chain(300, 0, true)});
    for (const Case& c : cases) {
        const Rendered own = play(c.patch.b, false);
        const Rendered shared = play(c.patch.b, true);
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
        const Patch p = chain(60, 256, true);
        const Rendered own = play(p.b, false, rate), shared = play(p.b, true, rate);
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
        Patch patch;
        const char* a; // two outputs, "node.port"
        const char* b;
        bool shared;
    };
    const auto row = [](std::initializer_list<const char*> kinds, bool xy, bool looped) {
        // voice -> osc -> n0 -> n1 -> ... -> out, kinds in order; with xy, n0 also feeds an XY plot;
        // looped, n1 feeds n0's gain back.
        Patch p(256);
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
        {"a classic module writes only the active lanes", row({"filter.ladder@1", "vca@1", "vca@1"}, false, false),
         "n0.out", "n2.out", false},
        {"a module run lane by lane writes only the active lanes", row({"shaper@1", "vca@1", "vca@1"}, false, false),
         "n0.out", "n2.out", false},
    };
    std::vector<Case> more;
    more.push_back({"a late source keeps its buffer through the loop", loopOfFour(256), "z.out", "w.out", false});
    for (const char* later : {"m0.out", "m1.out", "m2.out"})
        more.push_back({"the voice mix reads the output's inputs after the voice step", rowAfterTheOutput(256), "n0.out",
                        later, false});
    const auto check = [](const Case& c) {
        LoadError error;
        const auto graph = se::graph::compile(c.patch.b, 512, error, lanes, 48000, true);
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
    const auto graph = se::graph::compile(envelopeAfterARow(256).b, 512, error, lanes, 48000, true);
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
        Patch patch;
        std::vector<std::pair<const char*, const char*>> leads; // leader, follower
    };
    const auto sines = [](int filler, bool summed) {
        Patch p(filler);
        p.node("voice", "voice@1").node("ph", "osc.phasor@1").node("s1", "osc.sine@1").node("s2", "osc.sine@1");
        p.node("out", "out@1").link("voice.freq", "ph.freq").link("ph.out", "s1.phase").link("ph.out", "s2.phase");
        if (summed) p.link("voice.mod", "s1.phase");
        p.link("s1.out", "out.in").link("s2.out", "out.in");
        return p;
    };
    std::vector<Case> cases;
    cases.push_back({"the default patch", Patch(), {{"phasor", "sine"}}});
    se::fillDefaultPatch(cases.back().patch.b);
    cases.push_back({"two sines", sines(0, false), {{"ph", "s1"}}});
    cases.push_back({"two sines past the levels", sines(256, false), {{"ph", "s1"}}});
    cases.push_back({"the first sine reads a sum", sines(0, true), {{"ph", "s2"}}});
    for (const Case& c : cases) {
        const auto graph = compiled(c.patch.b, lanes);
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
        const Patch p = chain(count, 0, false);
        LoadError error;
        const auto graph = se::graph::compile(p.b, block, error, lanes, 48000, share);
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

} // namespace
