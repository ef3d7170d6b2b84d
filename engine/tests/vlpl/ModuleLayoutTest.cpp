// The compiled module outside the per-sample code: its sections byte for byte, every module checked by
// wasm-validate, and in Node.js its exports "stateBytes", "start", "noteOn" and "busy" against the
// interpreter, and render's loads and stores of the state around its (empty) sample loops.
#include "CompilerHarness.h"
#include "WasmTools.h"
#include "vlpl/Interpreter.h"
#include "vlpl/ReferenceModules.h"

#include <bit>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vlpl_test;

Hex hex(std::string_view text) {
    Hex bytes;
    std::istringstream words{std::string(text)};
    for (std::string word; words >> word;) bytes.push_back(uint8_t(std::stoul(word, nullptr, 16)));
    return bytes;
}

Hex withName(Hex bytes, std::string_view name) {
    bytes.push_back(uint8_t(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

// The export section of a module whose functions start at k.
Hex exportsFrom(uint8_t k) {
    Hex bytes = {0x07, 0x2F, 0x05};
    const std::pair<const char*, uint8_t> exports[] = {
        {"render", 0}, {"start", 1}, {"stateBytes", 3}, {"noteOn", 4}, {"busy", 5}};
    for (const auto& [name, index] : exports) {
        bytes = withName(bytes, name);
        bytes.push_back(0x00);
        bytes.push_back(uint8_t(k + index));
    }
    return bytes;
}

const std::string powerOnly = "module P\n  in x\n  out y\n  y = x ^ 2\nend\n";

TEST(ModuleLayout, HeaderAndTypes) {
    CompiledPatch p("", "");
    ASSERT_TRUE(p.compile());
    const auto sections = sectionsOf(p.bytes());
    EXPECT_EQ(sections.at(0xFF), hex("00 61 73 6D 01 00 00 00"));
    const Hex types = hex("01 4B 0B"
                          " 60 01 7C 01 7C"                      // 0 math
                          " 60 02 7C 7C 01 7C"                   // 1 pow, synced
                          " 60 09 7F 7F 7F 7F 7F 7F 7F 7F 7F 00" // 2 render
                          " 60 02 7F 7F 00"                      // 3 start
                          " 60 06 7F 7F 7F 7C 7C 7F 01 7D"       // 4 readDelay
                          " 60 00 01 7F"                         // 5 stateBytes
                          " 60 04 7F 7F 7F 7F 00"                // 6 node
                          " 60 03 7F 7F 7F 00"                   // 7 noteOn
                          " 60 02 7F 7F 01 7F"                   // 8 busy
                          " 60 01 7B 01 7B"                      // 9 sineHalf
                          " 60 04 7C 7C 7C 7C 01 7C");           // 10 glide
    EXPECT_EQ(types.size(), 77u);
    EXPECT_EQ(sections.at(1), types);
    // Nothing but the five sections, once each, in order.
    EXPECT_EQ(sectionIds(p.bytes()), (std::vector<uint8_t>{1, 2, 3, 7, 10}));
}

TEST(ModuleLayout, APatchImportingPowAlone) {
    CompiledPatch p(powerOnly, "p = P()\nvoice -> p -> out");
    ASSERT_TRUE(p.compile());
    const auto sections = sectionsOf(p.bytes());
    EXPECT_EQ(sections.at(2),
              hex("02 1A 02 03 65 6E 76 06 6D 65 6D 6F 72 79 02 00 01 04 6D 61 74 68 03 70 6F 77 00 01"));
    EXPECT_EQ(sections.at(3), hex("03 07 06 02 03 04 05 07 08"));
    EXPECT_EQ(sections.at(7), exportsFrom(1));
    EXPECT_EQ(bodiesOf(p.bytes()).size(), 6u);
    EXPECT_EQ(p.compiler->readDelayFunction(), 3u);
}

TEST(ModuleLayout, APatchWithoutImports) {
    CompiledPatch p("module Amp\n  in x\n  out y\n  setting g: 0.5, from 0 to 1\n  y = x * g\nend\n",
                    "a = Amp()\nb = Amp()\nvoice -> a -> b -> out");
    ASSERT_TRUE(p.compile());
    const auto sections = sectionsOf(p.bytes());
    EXPECT_EQ(sections.at(2), hex("02 0F 01 03 65 6E 76 06 6D 65 6D 6F 72 79 02 00 01"));
    EXPECT_EQ(sections.at(3), hex("03 07 06 02 03 04 05 07 08"));
    EXPECT_EQ(sections.at(7), exportsFrom(0));
    EXPECT_EQ(bodiesOf(p.bytes()).size(), 6u);
}

TEST(ModuleLayout, AFullPrecisionSineAddsTheSineHelper) {
    struct Case {
        const char* statement;
        Hex functions;
        size_t bodies;
    };
    const Case cases[] = {
        {"y = single(sin(2 * pi * x))", hex("03 08 07 02 03 04 05 07 08 09"), 7}, // "sin": sineHalf too
        {"y = sin(x)", hex("03 07 06 02 03 04 05 07 08"), 6},                     // "sinf" alone
        {"y = cos(x * 2) + sin(x)", hex("03 07 06 02 03 04 05 07 08"), 6},        // "cos", "sinf"
    };
    for (const Case& c : cases) {
        CompiledPatch p("module S\n  in x\n  out y\n  " + std::string(c.statement) + "\nend\n",
                        "s = S()\nvoice -> s -> out");
        ASSERT_TRUE(p.compile());
        const auto sections = sectionsOf(p.bytes());
        EXPECT_EQ(sections.at(3), c.functions) << c.statement;
        EXPECT_EQ(bodiesOf(p.bytes()).size(), c.bodies) << c.statement;
        EXPECT_EQ(sections.at(7), exportsFrom(uint8_t(p.plan().imports.size()))) << c.statement;
    }
}

TEST(ModuleLayout, TheEmptyPatch) {
    CompiledPatch p("", "");
    ASSERT_TRUE(p.compile());
    const std::vector<Hex> bodies = bodiesOf(p.bytes());
    ASSERT_EQ(bodies.size(), 6u);
    // render: 7 i32, 1 f32 and 48 v128 (the signals and the spare local of two quads and four halves);
    // then endOffset = frames x lanes x 4, and end.
    EXPECT_EQ(bodies[0], hex("03 07 7F 01 7D 30 7B  20 03 20 08 6C 41 04 6C 21 0A  0B"));
    EXPECT_EQ(bodies[1], hex("01 01 7F 0B"));                // start: nothing to start
    EXPECT_EQ(bodies[3], hex("00 41 00 0B"));                // stateBytes: 0
    EXPECT_EQ(bodies[4], hex("01 01 7F 20 02 04 40 0B 0B")); // noteOn: an empty block from silence
    EXPECT_EQ(bodies[5], hex("00 41 00 0B"));                // busy: never

    WasmTools tools;
    EXPECT_EQ(tools.validate(p.bytes()), "");
    EXPECT_EQ(tools.host(p.bytes(), "call stateBytes\ncall busy 0 3\ncall render 0 0 0 0 0 255 0 0 8\n"),
              (std::vector<std::string>{"0", "0"}));
}

TEST(ModuleLayout, StateBytesAsASignedLeb128) {
    CompiledPatch p("module C\n  out y\n  acc = acc' + 1\n  y = acc\nend\n", "c = C()\nc -> out");
    ASSERT_TRUE(p.compile());
    EXPECT_EQ(p.plan().stateBytes, 64);
    EXPECT_EQ(bodiesOf(p.bytes())[3], hex("00 41 C0 00 0B"));
}

// Each reference module alone, all seven together and the default sound: valid modules whose
// "stateBytes" is the plan's size.
TEST(ModuleLayout, ReferenceModulesCompileToValidModules) {
    const std::pair<const char*, std::string> patches[] = {
        {"Voice", "v = Voice(glide: 20 ms)\nv.hz -> out"},
        {"Phasor", "p = Phasor()\nvoice -> p -> out"},
        {"Sine", "s = Sine()\nvoice.mod -> s -> out"},
        {"VCA", "a = VCA(level: 0.5)\nvoice -> a -> out\nvoice.gate -> a.gain"},
        {"Envelope", "e = Envelope(decaySync: 6)\nvoice.gate -> e -> out"},
        {"Delay", "d = Delay(time: 10)\nvoice.freq -> d.freq\nvoice.mod -> d -> out"},
        {"Filter", "f = Filter(cutoff: 500 Hz)\nvoice.mod -> f -> out"},
        {"all seven",
         "v = Voice(glide: 20 ms)\nph = Phasor()\nsn = Sine()\n"
         "env = Envelope(attack: 5 ms, release: 300 ms)\n"
         "amp = VCA(level: 0.8)\nd = Delay(time: 250, trim: -8)\nf = Filter(cutoff: 2 kHz, resonance: 0.3)\n"
         "v.hz -> ph -> sn -> f -> amp -> out\nvoice.gate -> env -> amp.gain, f.env\namp -> d\nd' -> f.mod"},
        {"the default sound", defaultSound()},
    };
    WasmTools tools;
    for (const auto& [what, patch] : patches) {
        CompiledPatch p(referenceModulesText(), patch);
        ASSERT_TRUE(p.compile()) << what << ": " << p.problem.message;
        EXPECT_EQ(tools.validate(p.bytes()), "") << what;
        EXPECT_EQ(tools.host(p.bytes(), "call stateBytes\n"),
                  (std::vector<std::string>{std::to_string(p.plan().stateBytes)}))
            << what;
    }
}

// A patch as the engine builds one: grouped by key, an instance the engine renders itself, settings
// from the engine's table, a delayed wire the engine keeps, a clock the engine keeps, output buffers.
TEST(ModuleLayout, AnEnginePatchCompilesToAValidModule) {
    CompiledPatch p(referenceModulesText());
    ModulePatch& patch = p.patch();
    patch.groupByKey = 1;
    patch.clockAddress = 4096;
    patch.instances = {instanceOf(p.module("Voice"), -1, "voice"), instanceOf(nullptr, -1, "osc"),
                       instanceOf(p.module("Envelope"), 2, "env"), instanceOf(p.module("VCA"), 2, "amp"),
                       instanceOf(p.module("Filter"), -1, "filter")};
    patch.instances[1].engineNode = 1;
    patch.instances[2].settingTable = 8192;
    patch.instances[2].settingIndex = {0, 1, 2, 3, 4, 5};
    patch.instances[3].outputBuffers = {12288};
    ModulePatch::Wire late = wireOf(4, 0, 3, 2, true);
    late.engineAddress = 16384;
    patch.wires = {wireOf(0, 0, 3, 0), wireOf(-1, 1, 2, 0), wireOf(2, 0, 3, 1),      late,
                   wireOf(3, 0, 4, 0), wireOf(4, 0, -1, 0), wireOf(3, 0, 4, 1, true)};
    ASSERT_TRUE(p.compile()) << p.problem.message;
    const CompilerPlan& plan = p.plan();
    EXPECT_EQ(plan.nodeImport, int32_t(plan.mathNames.size())); // after the math imports
    EXPECT_EQ(plan.groups.size(), 4u);
    EXPECT_EQ(plan.clockSlot, -1);   // the engine keeps the clock
    EXPECT_EQ(plan.linkSlot[3], -1); // and the late wire
    EXPECT_GE(plan.linkSlot[6], 0);  // the module keeps amp' -> filter.env
    WasmTools tools;
    EXPECT_EQ(tools.validate(p.bytes()), "");
}

// The interpreter of the same patch, its lanes at their start values.
struct Interpreted {
    Interpreted(std::string_view modules, std::string_view patchText) : checked(check(modules, patchText)) {
        interpreter = std::make_unique<Interpreter>(checked.patch, 8, 48000);
    }
    Checked checked;
    std::unique_ptr<Interpreter> interpreter;
};

// Notes played on lanes after every lane has started.
struct Note {
    int32_t lane;
    bool fromSilence;
};

constexpr int32_t stateBase = 1024;

// After "start", and after notes from silence and not, "busy" says what the interpreter says. Each
// scenario has a state block of its own in one run of the host.
void expectBusyAsInterpreted(WasmTools& tools, const std::string& modules, const std::string& patch,
                             const char* what) {
    const std::vector<std::vector<Note>> scenarios = {
        {},
        {{1, true}, {2, false}, {5, true}},
        {{0, false}, {0, true}, {3, true}, {3, false}, {7, false}},
    };
    CompiledPatch p(modules, patch);
    ASSERT_TRUE(p.compile()) << what;
    const int32_t stride = (p.plan().stateBytes + 15) / 16 * 16;
    std::string script = "memory " + std::to_string(stateBase + stride * int32_t(scenarios.size())) + "\n";
    std::vector<std::string> expected;
    for (size_t s = 0; s < scenarios.size(); ++s) {
        const std::string state = std::to_string(stateBase + stride * int32_t(s)) + " ";
        for (int32_t lane = 0; lane < 8; ++lane)
            script += "call start " + state + std::to_string(lane) + "\n";
        Interpreted reference(modules, patch);
        for (const Note& note : scenarios[s]) {
            script +=
                "call noteOn " + state + std::to_string(note.lane) + (note.fromSilence ? " 1\n" : " 0\n");
            reference.interpreter->startVoice(note.lane, note.fromSilence);
        }
        for (int32_t lane = 0; lane < 8; ++lane) {
            script += "call busy " + state + std::to_string(lane) + "\n";
            expected.push_back("scenario " + std::to_string(s) + ", lane " + std::to_string(lane) + ": " +
                               (reference.interpreter->busy(lane) ? "1" : "0"));
        }
    }
    std::vector<std::string> busy = tools.host(p.bytes(), script);
    for (size_t k = 0; k < busy.size(); ++k)
        busy[k] = expected[k].substr(0, expected[k].size() - 1) + busy[k];
    EXPECT_EQ(busy, expected) << what;
}

TEST(ModuleLayout, BusyOfTheEnvelopeAndTheDelay) {
    WasmTools tools;
    const std::string modules = referenceModulesText();
    expectBusyAsInterpreted(tools, modules, "e = Envelope()\nvoice.gate -> e -> out", "Envelope");
    expectBusyAsInterpreted(tools, modules, "d = Delay()\nvoice -> d -> out", "Delay");
    expectBusyAsInterpreted(tools, modules,
                            "d = Delay()\ne = Envelope()\nvoice -> d -> out\nvoice.gate -> e -> d.seconds",
                            "Delay and Envelope");
}

// Busy lines of every operator, over values that on-note and on-start actions set, NaN and infinities
// included.
TEST(ModuleLayout, BusyLinesAsTheInterpreterComputesThem) {
    const char* lines[] = {
        "a' > 1",
        "a' - b' * 2 >= 0.5",
        "not (a' == 2)",
        "not b'",
        "a' != 2 and b' < 0",
        "a' < 1 or b' == 3",
        "if b' > 0 then a' else 0",
        "if b' > 0 then 0 else a' - 2",
        "-a' + 1 <= 0",
        "(a' - a') / (b' - b')", // 0 / 0: NaN counts as busy
        "a' / (b' + 1) > 1e300", // a division by 0 on lanes where b' is -1
        "a'' * 0.5 - 1",
        "c' < a' and c' <= b' or c' != c'",
        "0",
    };
    WasmTools tools;
    for (const char* line : lines) {
        const std::string modules =
            "module B\n  in x\n  out y\n  on note: a = 0.5\n  on start: b = 3\n"
            "  on start: c = 7\n  on note: c = -1\n  busy: " +
            std::string(line) +
            "\n  a = x\n  b = x\n  c = x\n  y = a' + b' + c'\n  start a = 2\n  start b = -1\nend\n";
        expectBusyAsInterpreted(tools, modules, "b = B()\nvoice -> b -> out", line);
    }
}

// "start" and "noteOn" write a lane's part of every slot and leave the other lanes as they were.
TEST(ModuleLayout, StartAndNoteOnTouchOnlyTheirLane) {
    const std::string modules =
        "module S\n  in x\n  out y\n  history w: 1 ms\n  on start: clear w\n  on note: a = 4\n"
        "  a = x\n  w = x\n  y = a' + w@1 + noise()\n  start a = 0.25\nend\n";
    CompiledPatch p(modules, "s = S()\nt = S()\nvoice -> s -> t -> out\nt' -> s");
    ASSERT_TRUE(p.compile(8000));
    const CompilerPlan& plan = p.plan();
    const int32_t a = plan.valueSlot[1][p.symbol(1, "a")];
    const PlannedDelayLine& line = plan.delayLines[1][p.symbol(1, "w")];
    ASSERT_EQ(line.size, 16);
    const int32_t noise = plan.noiseOrder[1][0];
    const int32_t link = plan.linkSlot[3];
    ASSERT_GE(link, 0);
    const auto at = [](int32_t offset) { return std::to_string(stateBase + offset); };
    const std::string base = std::to_string(stateBase);
    std::string script = "memory " + std::to_string(stateBase + plan.stateBytes) + "\n";
    script += "fill u8 " + base + " " + std::to_string(plan.stateBytes) + " 170\n"; // 0xAA
    script += "call start " + base + " 2\n";
    script += "call noteOn " + base + " 3 0\n";
    script += "call noteOn " + base + " 5 1\n";
    script += "read f64 " + at(a) + " 8\n";
    script += "read i32 " + at(noise) + " 8\n";
    script += "read f64 " + at(link) + " 8\n";
    script += "read f32 " + at(line.dataOffset) + " 128\n";
    script += "read i32 " + at(line.positionOffset) + " 1\n";
    WasmTools tools;
    const std::vector<std::string> out = tools.host(p.bytes(), script);
    ASSERT_EQ(out.size(), 5u);
    const double untouched64 = std::bit_cast<double>(uint64_t(0xAAAAAAAAAAAAAAAAu));
    const auto untouched32 = double(std::bit_cast<float>(uint32_t(0xAAAAAAAAu)));
    const std::vector<double> aSlot = numbersOf(out[0]), noiseState = numbersOf(out[1]),
                              linkSlot = numbersOf(out[2]), samples = numbersOf(out[3]),
                              position = numbersOf(out[4]);
    for (int32_t lane = 0; lane < 8; ++lane) {
        // a' is its start value on lane 2, 4 after a note on lanes 3 and 5.
        const double expectedA = lane == 2 ? 0.25 : lane == 3 || lane == 5 ? 4 : untouched64;
        EXPECT_EQ(aSlot[size_t(lane)], expectedA) << "lane " << lane;
        // The noise starts from its seed; the delayed wire from 0, also on a note from silence.
        EXPECT_EQ(noiseState[size_t(lane)], lane == 2 ? -1640531527 : -1431655766) << "lane " << lane;
        EXPECT_EQ(linkSlot[size_t(lane)], lane == 2 || lane == 5 ? 0 : untouched64) << "lane " << lane;
        // The line is emptied on start and on a note from silence (its on-start clear), not on a note.
        for (int32_t sample = 0; sample < 16; ++sample)
            EXPECT_EQ(samples[size_t(sample * 8 + lane)], lane == 2 || lane == 5 ? 0 : untouched32)
                << "lane " << lane << ", sample " << sample;
    }
    EXPECT_EQ(position, (std::vector<double>{-1431655766})); // the write position is render's
}

// Render's framing loads every past value and delayed wire into its locals and stores them back for the
// live lanes: with no samples to render, the state of every live lane is kept as it was (as 32-bit
// values where the value is single), and a lane that is not live keeps its exact bits.
TEST(ModuleLayout, RenderKeepsTheStateOfLanesAcrossACallOfNoFrames) {
    const std::string modules = "module R\n"
                                "  in x\n"
                                "  out y\n"
                                "  setting s: 1, from 0 to 2\n"
                                "  m = p' + (s - p') * 0.5\n" // steady, full, p kept with 2 levels
                                "  p = m\n"
                                "  k = single(s * 2)\n"    // steady, single, k' kept
                                "  acc = acc' + x * 0.5\n" // per-sample, full
                                "  y = x' + p'' + k' + acc\n"
                                "end\n";
    CompiledPatch p(modules, "a = R()\nb = R()\nvoice -> a -> b -> out\nb' -> a");
    ASSERT_TRUE(p.compile());
    const CompilerPlan& plan = p.plan();
    ASSERT_GE(plan.steadySlot[0][p.symbol(0, "p")], 0);
    ASSERT_GE(plan.steadySlot[0][p.symbol(0, "k")], 0);
    ASSERT_EQ(plan.steadySlot[0][p.symbol(0, "acc")], -1);

    // Every value slot and the wire's slot: lane l of entry k holds 1 + k + l/8; lane 6 holds 0.1.
    std::vector<std::pair<int32_t, int32_t>> ranges; // offset, entries of 8 lanes
    for (const std::vector<StateRegion>& regions : plan.instanceState)
        for (const StateRegion& region : regions) ranges.push_back({region.offset, region.size / 64});
    ranges.push_back({plan.linkSlot[3], 1});
    std::string fill;
    std::vector<double> values;
    for (const auto& [offset, entries] : ranges)
        for (int32_t k = 0; k < entries; ++k) {
            fill += "write f64 " + std::to_string(stateBase + offset + 64 * k);
            for (int32_t lane = 0; lane < 8; ++lane) {
                const double value = lane == 6 ? 0.1 : 1 + double(values.size() / 8) + lane / 8.0;
                values.push_back(value);
                fill += " " + jsNumber(value);
            }
            fill += "\n";
        }
    std::string read;
    for (const auto& [offset, entries] : ranges)
        read += "read f64 " + std::to_string(stateBase + offset) + " " + std::to_string(8 * entries) + "\n";
    const std::string memory =
        "memory " + std::to_string(stateBase + plan.stateBytes) + "\nwrite f32 512 1\n";
    const auto render = [&](int32_t laneMask) {
        return "call render " + std::to_string(stateBase) + " 0 256 0 512 " + std::to_string(laneMask) +
               " 0 0 8\n";
    };

    WasmTools tools;
    const auto stateAfter = [&](const std::string& calls) {
        std::vector<double> state;
        for (const std::string& line : tools.host(p.bytes(), memory + fill + calls + read))
            for (double value : numbersOf(line)) state.push_back(value);
        return state;
    };
    // Lane 6 not live: everything as it was, twice over.
    EXPECT_EQ(stateAfter(render(0xBF) + render(0xBF)), values);
    // Every lane live: lane 6's single values become 32-bit ones; its full values stay.
    const size_t x = p.symbol(0, "x"), pSymbol = p.symbol(0, "p"), k = p.symbol(0, "k"),
                 acc = p.symbol(0, "acc");
    std::vector<double> expected = values;
    const auto lane6 = [&](int32_t offset) -> double& {
        size_t index = 0;
        for (const auto& [start, entries] : ranges) {
            if (offset >= start && offset < start + 64 * entries)
                return expected[index + size_t(offset - start) / 8 + 6];
            index += size_t(8 * entries);
        }
        return expected.front();
    };
    for (size_t i = 0; i < 2; ++i) {
        lane6(plan.valueSlot[i][x]) = double(float(0.1));
        lane6(plan.valueSlot[i][k]) = double(float(0.1));
        EXPECT_EQ(lane6(plan.valueSlot[i][pSymbol]), 0.1);
        EXPECT_EQ(lane6(plan.valueSlot[i][pSymbol] + 64), 0.1);
        EXPECT_EQ(lane6(plan.valueSlot[i][acc]), 0.1);
    }
    lane6(plan.linkSlot[3]) = double(float(0.1)); // the wire carries a single value
    EXPECT_EQ(stateAfter(render(0xFF)), expected);
}

} // namespace
