// Section records sharing their port buffers: a graph whose effects and visual modules hand their
// buffers on renders bit for bit as one with a buffer for every port, its readings included; no buffer is handed on while a port still reads it; only kinds that write every
// frame of their outputs are marked so; and a chain ten times longer holds no more buffers.
#include "core/SectionRecord.h"
#include "graph/GraphTestSupport.h"
#include "modules/ModuleInfo.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using graphtest::compiled;
using graphtest::defaultPatch;
using graphtest::expectSameBits;
using graphtest::poison;
using graphtest::renderPiece;
using se::graph::Graph;
using se::graph::LoadError;
using se::graph::ModuleInfo;
using se::graph::PatchBuilder;
using se::graph::Runtime;

// What a kind's classic module leaves of the poison in its outputs: samples of signal outputs, and
// samples of visual outputs it wrote.
struct Left {
    size_t signal = 0, visualWritten = 0;
};

// Runs a kind's classic module through calls of uneven lengths, with varied inputs, settings moved
// to the ends of their ranges and notes starting and ending, every output poisoned before each call.
Left poisonLeft(const ModuleInfo& info) {
    auto module = info.maker();
    module->prepare(48000);
    module->seed(12345);
    std::vector<float> settings;
    for (const auto& param : info.params) settings.push_back(param.defaultValue);
    constexpr size_t block = 512;
    std::vector<std::vector<float>> inputs(info.inputs.size(), std::vector<float>(block));
    std::vector<std::vector<float>> outputs(info.outputs.size(), std::vector<float>(block));
    std::vector<const float*> in;
    std::vector<float*> out;
    for (auto& buffer : inputs) in.push_back(buffer.data());
    for (auto& buffer : outputs) out.push_back(buffer.data());
    se::graph::VoiceValues voice{220, 1, 0.7f, 0.7f, 57, 0, 0.2f};
    const int32_t lengths[] = {512, 1, 37, 128, 5, 256, 90, 64, 3, 511};
    Left left;
    uint64_t time = 0;
    for (int call = 0; call < 120; ++call) {
        const int32_t frames = lengths[call % std::size(lengths)];
        if (call % 17 == 0) module->start(call % 2);
        voice.gate = float((call / 9) % 3 != 0);
        // Every 23 calls a setting jumps to an end of its range.
        if (call % 23 == 22 && !settings.empty()) {
            const size_t s = size_t(call / 23) % settings.size();
            const auto& param = info.params[s];
            settings[s] = (call / 23) % 2 ? param.max : param.min;
        }
        for (size_t j = 0; j < inputs.size(); ++j)
            for (int32_t f = 0; f < frames; ++f) {
                const double t = double(time + uint64_t(f));
                inputs[j][size_t(f)] = info.inputs[j].defaultValue + float(0.5 * std::sin(t * 0.013 * double(j + 1))) +
                                       float(((int64_t(t) / 700 + int64_t(j)) % 3) == 0);
            }
        for (auto& buffer : outputs) std::fill(buffer.begin(), buffer.end(), std::bit_cast<float>(poison));
        const se::graph::ProcessBlock processBlock{in.data(), out.data(), settings.data(), frames, &voice, time,
                                                   call % 5 == 0};
        module->process(processBlock);
        for (size_t o = 0; o < outputs.size(); ++o) {
            const bool visual = info.outputs[o].type == se::graph::PortType::Visual;
            for (size_t f = 0; f < block; ++f) {
                const bool poisoned = std::bit_cast<uint32_t>(outputs[o][f]) == poison;
                if (visual) left.visualWritten += !poisoned;
                else if (f < size_t(frames)) left.signal += poisoned;
            }
        }
        time += uint64_t(frames);
    }
    return left;
}

// A kind marked as writing every frame leaves nothing of what its signal outputs held before a call;
// no kind writes its visual outputs (a record points them at its silent stretch); those left unmarked
// (the voice mix source, which the output step writes, and the plug-ins) are few.
TEST(SectionSharing, KindsMarkedAsWritingEveryFrameLeaveNoFrameUnwritten) {
    std::set<std::string> unmarked;
    for (const ModuleInfo& info : se::graph::moduleInfos()) {
        if (info.notes) {
            EXPECT_FALSE(info.writesEveryFrame) << info.type << " makes notes";
            continue;
        }
        const Left left = poisonLeft(info);
        EXPECT_EQ(left.visualWritten, 0u) << info.type << " writes a visual output";
        if (info.writesEveryFrame) EXPECT_EQ(left.signal, 0u) << info.type << " is marked as writing every frame";
        else unmarked.insert(info.type);
    }
    EXPECT_EQ(unmarked, (std::set<std::string>{"voices@1", "au.instrument@1", "au.effect@1"}));
}

// Nodes and links added to a builder one by one, links written "node.port".
struct Patch {
    PatchBuilder b;
    int links = 0;

    // Past `filler` unlinked amplifiers, whose outputs take the published port levels.
    explicit Patch(int filler = 0) {
        for (int i = 0; i < filler; ++i) b.addNode("filler" + std::to_string(i), "vca@1");
        se::fillDefaultPatch(b);
        node("voices", "voices@1").node("master", "master@1");
    }
    Patch& node(const std::string& id, const char* type) {
        b.addNode(id, type);
        return *this;
    }
    Patch& link(const std::string& from, const std::string& to) {
        const size_t f = from.find('.'), t = to.find('.');
        EXPECT_TRUE(b.addLink("x" + std::to_string(links++), from.substr(0, f), from.substr(f + 1), to.substr(0, t),
                              to.substr(t + 1)))
            << from << " -> " << to << ": " << b.error.detail;
        return *this;
    }
    // Both channels of `from` into `to`.
    Patch& stereo(const std::string& from, const std::string& to) {
        return link(from + ".left", to + ".left").link(from + ".right", to + ".right");
    }
    Patch& set(const std::string& id, const char* param, float value) {
        b.setParam(b.findNode(id), param, value);
        return *this;
    }
};

// The voices through a row of effects of every kind into the master, an XY plot of two of them.
Patch effectsRow(int filler) {
    Patch p(filler);
    const char* kinds[] = {"fx.tremolo@1", "fx.phaser@1", "fx.chorus@1", "fx.delay@1", "soundboard@1",
                           "fx.reverb@1",  "fx.tremolo@1", "fx.granular@1", "body.cello@1", "fx.reverb@2"};
    std::string previous = "voices";
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const std::string id = "fx" + std::to_string(i);
        p.node(id, kinds[i]).stereo(previous, id);
        previous = id;
    }
    p.set("fx0", "depth", 0.8f).set("fx6", "mode", 1).set("fx3", "time", 40);
    p.node("xy", "xyplot@1").link("fx2.left", "xy.x").link("fx5.right", "xy.y").link("fx1.left", "xy.spin");
    return p.stereo(previous, "master");
}

// The voices fanned out to tremolos at different rates, summed into the master's left; its right a
// row of phasers; the master's volume wired to an LFO and a tremolo.
Patch fanIntoTheMaster(int filler) {
    Patch p(filler);
    for (int i = 0; i < 6; ++i) {
        const std::string id = "t" + std::to_string(i);
        p.node(id, "fx.tremolo@1").set(id, "rate", 1.5f + 1.7f * float(i)).set(id, "depth", 0.9f);
        p.link("voices.left", id + ".left").link(id + ".left", "master.left");
    }
    p.node("p0", "fx.phaser@1").node("p1", "fx.phaser@1").link("voices.right", "p0.right").link("p0.right", "p1.right");
    p.link("p1.right", "master.right").node("lfo", "lfo.global@1").set("lfo", "rate", 3);
    return p.link("lfo.out", "master.volume").link("t2.right", "master.volume");
}

// Two paths from the voices meeting again, the sum going on through a row; a long tail read by
// nothing after a chorus that a visual module turns with.
Patch diamond(int filler) {
    Patch p(filler);
    p.node("a", "fx.tremolo@1").node("b", "fx.phaser@1").node("c", "fx.chorus@1").node("d", "fx.delay@1");
    p.node("e", "fx.tremolo@1").node("tail0", "fx.tremolo@1").node("tail1", "fx.phaser@1");
    p.node("turn", "art.rotate@1").node("glow", "art.glow@1").set("e", "rate", 7).set("d", "feedback", 0.7f);
    p.stereo("voices", "a").stereo("a", "b").stereo("a", "c").stereo("b", "d").stereo("c", "d").stereo("d", "e");
    p.link("c.left", "turn.angle").link("turn.out", "glow.in").stereo("e", "tail0").stereo("tail0", "tail1");
    return p.stereo("e", "master");
}

// Art modules after one another in the voices, their first turned by the voice's envelope, and a
// second chain in the effects turned by a tremolo.
Patch visualChains(int filler) {
    Patch p(filler);
    p.node("k", "art.kaleido@1").node("r", "art.rings@1").node("pal", "art.palette@1").node("lay", "art.layers@1");
    p.link("env.out", "k.spin").link("k.out", "r.in").link("r.out", "pal.in").link("pal.out", "lay.in");
    p.node("t", "fx.tremolo@1").node("g", "art.repeat@1").node("h", "art.glow@1").stereo("voices", "t");
    p.link("t.left", "g.scale").link("g.out", "h.in").link("t.right", "h.width");
    return p.stereo("t", "master");
}

// What a graph sounds and shows.
struct Rendered {
    std::vector<float> left, right, readings;
};

// Plays a graph through notes that overlap, in uneven pieces, keeping its published levels and
// captures after every piece.
Rendered playWithReadings(const PatchBuilder& b, Runtime runtime, bool share) {
    LoadError error;
    const auto graph = se::graph::compile(b, 512, error, runtime, 48000, share);
    EXPECT_NE(graph, nullptr) << error.detail;
    if (!graph) return {};
    const size_t pieces[] = {37, 512, 1, 128, 300, 93, 512, 11};
    Rendered out;
    std::vector<float> outLeft(512), outRight(512);
    se::PublishedPorts table;
    uint64_t time = 0;
    for (size_t i = 0; time < 9000; ++i) {
        if (i % 5 == 0) graph->voices().noteOn(int(i / 5) % 16, 48 + int(i % 29), 0.6f);
        if (i % 5 == 3) graph->voices().noteOff(int(i / 5 + 13) % 16);
        const size_t n = pieces[i % std::size(pieces)];
        renderPiece(*graph, int32_t(n), time, outLeft.data(), outRight.data());
        auto& readings = graph->readings();
        out.left.insert(out.left.end(), outLeft.begin(), outLeft.begin() + ptrdiff_t(n));
        out.right.insert(out.right.end(), outRight.begin(), outRight.begin() + ptrdiff_t(n));
        readings.publishPorts(table);
        for (int s = 0; s < se::publishedSlots; ++s) {
            out.readings.push_back(table.value[s].load());
            out.readings.push_back(table.second[s].load());
        }
        for (size_t node = 0; node < graph->topology().size(); ++node)
            if (const int32_t xy = readings.xyIndex(node); xy >= 0) {
                const auto& plot = readings.xyPlot(xy);
                out.readings.insert(out.readings.end(), plot.capture.begin(), plot.capture.end());
                out.readings.insert(out.readings.end(), std::begin(plot.modSums), std::end(plot.modSums));
            }
        time += n;
    }
    return out;
}

struct SharingCase {
    std::string name;
    Patch patch;
};

std::vector<SharingCase> sharingCases() {
    std::vector<SharingCase> all;
    for (int filler : {0, 256}) {
        const std::string past = filler ? " past the levels" : "";
        all.push_back({"effects row" + past, effectsRow(filler)});
        all.push_back({"fan into the master" + past, fanIntoTheMaster(filler)});
        all.push_back({"diamond" + past, diamond(filler)});
        all.push_back({"visual chains" + past, visualChains(filler)});
    }
    return all;
}

// Every graph sounds, publishes and captures bit for bit the same with its records' buffers shared as
// with a buffer for every port, in both runtimes; and sharing leaves its records fewer buffers.
TEST(SectionSharing, GraphsSoundAndReadTheSameWithSharedBuffers) {
    for (const SharingCase& c : sharingCases()) {
        for (Runtime runtime : {Runtime::Classic, Runtime::Lanes}) {
            const std::string what = c.name + (runtime == Runtime::Lanes ? ", lanes" : ", classic");
            const Rendered shared = playWithReadings(c.patch.b, runtime, true),
                           own = playWithReadings(c.patch.b, runtime, false);
            ASSERT_FALSE(own.left.empty()) << what;
            double energy = 0;
            for (float v : own.left) energy += double(v) * double(v);
            EXPECT_GT(energy, 1.0) << what << ": the graph sounds";
            expectSameBits(shared.left, own.left, what + ", left");
            expectSameBits(shared.right, own.right, what + ", right");
            expectSameBits(shared.readings, own.readings, what + ", readings");

            LoadError error;
            const auto sharing = se::graph::compile(c.patch.b, 512, error, runtime, 48000, true);
            const auto owning = se::graph::compile(c.patch.b, 512, error, runtime, 48000, false);
            ASSERT_TRUE(sharing && owning) << what;
            EXPECT_LT(sharing->global().record()->bufferFloats(), owning->global().record()->bufferFloats()) << what;
            EXPECT_LT(sharing->memoryFigure(), owning->memoryFigure()) << what;
        }
    }
}

// No port of a record writes, at any step, a buffer that an output or an input of its own written
// before still has to be read from: by the nodes reading the output, or after every node has rendered
// (the master's outputs, the inputs of the master and of the voice output).
void expectNothingHandedOnWhileRead(const Graph& graph, const se::graph::SectionRecord& record,
                                    const std::vector<uint8_t>& runs, bool linked, const std::string& what) {
    const auto& topology = graph.topology();
    const size_t count = topology.size();
    const auto endRead = [&](size_t n) {
        return int32_t(n) == topology.masterNode() || int32_t(n) == topology.outNode();
    };
    // What each node run here writes at its step: its signal outputs and its own input buffers.
    const auto ownInput = [&](size_t n, size_t k) {
        const size_t sources = topology.inputs(n)[k].sources.size();
        return linked ? sources >= 2 : sources >= 1;
    };
    std::vector<std::vector<const float*>> writes(count);
    for (size_t n = 0; n < count; ++n) {
        if (!runs[n]) continue;
        const auto& info = topology.info(n);
        for (size_t o = 0; o < info.outputs.size(); ++o)
            if (info.outputs[o].type != se::graph::PortType::Visual) writes[n].push_back(record.outputs(n)[o]);
        for (size_t k = 0; k < info.inputs.size(); ++k)
            if (ownInput(n, k)) writes[n].push_back(record.inputs(n)[k]);
    }
    const auto expectUntouched = [&](const float* buffer, size_t from, size_t to, const std::string& port) {
        for (size_t m = from + 1; m <= std::min(to, count - 1); ++m)
            for (const float* written : writes[m])
                ASSERT_NE(written, buffer) << what << ": " << topology.node(m).id << " writes over " << port;
    };
    for (size_t n = 0; n < count; ++n) {
        if (!runs[n]) continue;
        const auto& info = topology.info(n);
        for (size_t k = 0; k < info.inputs.size(); ++k)
            if (ownInput(n, k))
                expectUntouched(record.inputs(n)[k], n, endRead(n) ? count : n, topology.node(n).id + " input");
        for (size_t o = 0; o < info.outputs.size(); ++o) {
            if (info.outputs[o].type == se::graph::PortType::Visual) continue;
            size_t last = int32_t(n) == topology.masterNode() ? count : n;
            for (size_t r = n + 1; r < count && linked; ++r) {
                if (!runs[r]) continue;
                const auto reads = [&](std::span<const se::graph::Topology::Source> sources) {
                    for (const auto& source : sources)
                        if (size_t(source.node) == n && size_t(source.output) == o) return true;
                    return false;
                };
                bool read = false;
                for (const auto& input : topology.inputs(r)) read = read || reads(input.sources);
                for (const auto& wire : topology.settingWires(r)) read = read || reads(wire.sources);
                if (read) last = std::max(last, endRead(r) ? count : r);
            }
            expectUntouched(record.outputs(n)[o], n, last, topology.node(n).id + " output " + info.outputs[o].name);
        }
    }
}

TEST(SectionSharing, NoBufferIsHandedOnWhileAPortStillReadsIt) {
    for (const SharingCase& c : sharingCases()) {
        for (Runtime runtime : {Runtime::Classic, Runtime::Lanes}) {
            const bool lanes = runtime == Runtime::Lanes;
            const std::string what = c.name + (lanes ? ", lanes" : ", classic");
            const auto graph = compiled(c.patch.b, runtime);
            ASSERT_NE(graph, nullptr) << what;
            const auto& topology = graph->topology();
            std::vector<uint8_t> voice(topology.size()), global(topology.size());
            for (size_t n = 0; n < topology.size(); ++n) {
                voice[n] = topology.section(n) == se::graph::Section::Voice && (!lanes || !topology.info(n).laneKernelMaker);
                global[n] = topology.isGlobal(n);
            }
            expectNothingHandedOnWhileRead(*graph, *graph->global().record(), global, true, what + ", effects");
            expectNothingHandedOnWhileRead(*graph, graph->voices().record(3), voice, !lanes, what + ", voice 3");
        }
    }
}

// The bytes a compile allocates for a chain of `length` modules of a kind, one link each: effects
// after the voices, note modules after a pattern.
uint64_t compileBytes(const char* kind, int length) {
    PatchBuilder b = defaultPatch();
    const bool notes = se::graph::findModuleInfo(kind)->notes;
    b.addNode("head", notes ? "euclid@1" : "voices@1");
    if (!notes) b.addNode("master", "master@1");
    std::string previous = "head";
    const char* out = notes ? "notes" : "left";
    for (int i = 0; i < length; ++i) {
        const std::string id = "m" + std::to_string(i);
        b.addNode(id, kind);
        EXPECT_TRUE(b.addLink("x" + std::to_string(i), previous, out, id, notes ? "in" : "left"));
        previous = id;
        out = notes ? "out" : "left";
    }
    EXPECT_TRUE(b.addLink("last", previous, out, notes ? "voice" : "master", notes ? "notes" : "left"));
    LoadError error;
    vltest::AllocationTrap trap;
    const auto graph = se::graph::compile(b, 512, error, Runtime::Lanes, 48000);
    const uint64_t bytes = trap.bytes();
    EXPECT_NE(graph, nullptr) << error.detail;
    return bytes;
}

// A chain of effects or note modules ten times longer takes a compile under a kilobyte and a half
// more a module (its place in the tables, its instance): less than its port buffers would (2 KB an
// output of 512 frames) or its note buffer.
TEST(SectionSharing, AChainTenTimesLongerCostsItsModulesAndNoBuffers) {
    for (const char* kind : {"fx.tremolo@1", "fx.phaser@1", "chance@1"}) {
        (void)compileBytes(kind, 10);
        const uint64_t small = compileBytes(kind, 1000), large = compileBytes(kind, 10000);
        const double each = double(large - small) / 9000;
        EXPECT_LT(each, 1536.0) << kind << ": bytes a module";
    }
}

} // namespace
