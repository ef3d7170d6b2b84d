// The compiler's plan: imports, groups, steady classes, lifted expressions, invariants, kept values and
// the state block's layout.
#include "CompilerHarness.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace vlpl_test;

// One module M with the body given, fed by the voice's freq on its first input when it has one.
std::string moduleM(std::string_view body) {
    return "module M\n" + std::string(body) + "\nend\n";
}

TEST(CompilerPlan, DelayLineSizesFollowTheHistoryAndTheRate) {
    struct Case {
        const char* history;
        double rate;
        int32_t size;
    };
    const Case cases[] = {
        {"1 s", 48000, 65536},     // 48000 + 8 rounded up to a power of two
        {"0.0001 s", 48000, 16},   // 4 whole samples + 8
        {"1 ms", 8000, 16},        // 8 + 8
        {"0.5 ms", 8000, 16},      // 4 + 8
        {"10 s", 768000, 8388608}, // the longest history at the highest rate
    };
    for (const Case& c : cases) {
        CompiledPatch p(
            moduleM("  in x\n  out y\n  history w: " + std::string(c.history) + "\n  w = x\n  y = w@2"),
            "m = M()\nvoice -> m -> out");
        ASSERT_TRUE(p.compile(c.rate)) << p.problem.message;
        const PlannedDelayLine& line = p.plan().delayLines[0][p.symbol(0, "w")];
        EXPECT_EQ(line.size, c.size) << c.history;
        EXPECT_EQ(line.longest, c.size - 7) << c.history;
        EXPECT_EQ(line.positionOffset, 0) << c.history;
        EXPECT_EQ(line.dataOffset, 16) << c.history;
        EXPECT_EQ(line.positionLocal, 16u) << c.history;
        // The instance's part is the line alone: its header and size x 32 bytes.
        ASSERT_EQ(p.compiled.instanceState[0].size(), 1u);
        EXPECT_EQ(p.compiled.instanceState[0][0].offset, 0);
        EXPECT_EQ(p.compiled.instanceState[0][0].size, 16 + c.size * 32) << c.history;
    }
}

TEST(CompilerPlan, ImportsAreSortedAndEachOnce) {
    CompiledPatch p(moduleM("  in x\n  out y\n"
                            "  a = sin(x) + sin(x + x)\n" // single precision twice: sinf once
                            "  b = sin(2 * pi * x)\n"     // full: sin
                            "  c = exp2(x * 0.5) ^ cos(a * 1.5)\n"
                            "  y = a + single(b) + single(c)"),
                    "m = M()\nvoice -> m -> out");
    ASSERT_TRUE(p.compile());
    const CompilerPlan& plan = p.plan();
    std::vector<std::string> fields;
    std::vector<int> types;
    for (const ImportEntry& entry : plan.imports) {
        EXPECT_EQ(entry.module, "math");
        fields.push_back(entry.field);
        types.push_back(entry.type);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"cos", "exp2", "pow", "sin", "sinf"}));
    EXPECT_EQ(types, (std::vector<int>{0, 0, 1, 0, 0}));
    EXPECT_EQ(plan.nodeImport, -1);
    EXPECT_EQ(plan.syncedImport, -1);
    EXPECT_EQ(plan.glideImport, -1);
    EXPECT_TRUE(p.compiler->hasSineHalf());
}

TEST(CompilerPlan, EngineImportsFollowTheMathImports) {
    CompiledPatch p(
        moduleM("  in x\n  out y\n  setting s: 0, from 0 to 15\n"
                "  t = synced(0.25, s)\n  g = glide(x, 1, 0.5, 16)\n  y = log2(g + t + rest(4))"));
    const Module* m = p.module("M");
    p.patch().instances = {instanceOf(m), instanceOf(nullptr), instanceOf(m)};
    ASSERT_TRUE(p.compile());
    const CompilerPlan& plan = p.plan();
    ASSERT_EQ(plan.imports.size(), 4u);
    EXPECT_EQ(plan.imports[0].field, "log2");
    EXPECT_EQ(plan.imports[1].module + "." + plan.imports[1].field, "engine.node");
    EXPECT_EQ(plan.imports[1].type, nodeType);
    EXPECT_EQ(plan.imports[2].module + "." + plan.imports[2].field, "engine.synced");
    EXPECT_EQ(plan.imports[2].type, pairType);
    EXPECT_EQ(plan.imports[3].module + "." + plan.imports[3].field, "math.glide");
    EXPECT_EQ(plan.imports[3].type, glideType);
    EXPECT_EQ(plan.nodeImport, 1);
    EXPECT_EQ(plan.syncedImport, 2);
    EXPECT_EQ(plan.glideImport, 3);
    EXPECT_TRUE(plan.usesBlock);
    EXPECT_FALSE(p.compiler->hasSineHalf());
}

TEST(CompilerPlan, GroupsByKey) {
    struct Case {
        const char* what;
        bool byKey;
        std::vector<std::pair<int32_t, bool>> instances; // key, has a module
        std::vector<NodeGroup> groups;
        std::vector<int32_t> groupOf;
    };
    const Case cases[] = {
        {"keys -1, -1, 3, 3 and -1 without a module",
         true,
         {{-1, true}, {-1, true}, {3, true}, {3, true}, {-1, false}},
         {{0, 2, true}, {2, 4, true}, {4, 5, false}},
         {0, 0, 1, 1, 2}},
        {"a key takes instances without a module; each of those alone otherwise",
         true,
         {{-1, false}, {-1, true}, {-1, true}, {5, true}, {5, false}, {-1, false}, {-1, true}},
         {{0, 1, false}, {1, 3, true}, {3, 5, true}, {5, 6, false}, {6, 7, true}},
         {0, 1, 1, 2, 2, 3, 4}},
        {"keys change",
         true,
         {{1, true}, {2, true}, {2, true}, {1, true}},
         {{0, 1, true}, {1, 3, true}, {3, 4, true}},
         {0, 1, 1, 2}},
        {"without grouping, one group",
         false,
         {{4, true}, {-1, false}, {7, true}},
         {{0, 3, true}},
         {0, 0, 0}},
        {"no instances", true, {}, {}, {}},
    };
    for (const Case& c : cases) {
        CompiledPatch p(moduleM("  out y\n  y = 1"));
        p.patch().groupByKey = c.byKey ? 1 : 0;
        for (const auto& [key, hasModule] : c.instances)
            p.patch().instances.push_back(instanceOf(hasModule ? p.module("M") : nullptr, key));
        ASSERT_TRUE(p.compile()) << c.what;
        const std::vector<NodeGroup>& groups = p.plan().groups;
        ASSERT_EQ(groups.size(), c.groups.size()) << c.what;
        for (size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g].first, c.groups[g].first) << c.what << ", group " << g;
            EXPECT_EQ(groups[g].last, c.groups[g].last) << c.what << ", group " << g;
            EXPECT_EQ(groups[g].compiled, c.groups[g].compiled) << c.what << ", group " << g;
        }
        EXPECT_EQ(p.plan().groupOf, c.groupOf) << c.what;
    }
}

// Statements of one module fed by a per-sample source, and the class each target gets.
TEST(CompilerPlan, SteadyAndPerSampleLines) {
    const std::string modules = "module Noise\n  out y\n  y = noise()\nend\n"
                                "module M\n"
                                "  in x\n"
                                "  in amount: 0.5\n"
                                "  out y\n"
                                "  setting glide: 10 ms, from 0 s to 2 s\n"
                                "  history w: 10 ms\n"
                                "  phase = wrap(phase' + freq / rate)\n"
                                "  count = count' - 1\n"
                                "  k = 1 - exp(-1 / (0.001 * rate))\n"
                                "  slide = if glide <= 0 then 1 else 1 - exp(-3 / (glide * rate))\n"
                                "  moved = level' + (amount - level') * k\n"
                                "  level = if abs(amount - moved) < 1e-7 then amount else moved\n"
                                "  beat = block(16)\n"
                                "  hiss = noise() * k\n"
                                "  moving = x * slide\n"
                                "  w = amount\n"
                                "  echo = w@(k * 10)\n"
                                "  span = longest(w) * slide\n"
                                "  y = moving + echo + span + level\n"
                                "end\n";
    CompiledPatch p(modules, "n = Noise()\nm = M()\nn -> m -> out");
    ASSERT_TRUE(p.compile());
    // clang-format off
    const std::pair<const char*, SteadyClass> expected[] = {
        {"phase", SteadyClass::perSample},  // it adds to its own past value
        {"count", SteadyClass::perSample},  // so does a subtraction
        {"k", SteadyClass::steady},         // the rate and numbers
        {"slide", SteadyClass::steady},     // a setting too
        {"moved", SteadyClass::steady},     // a glide towards a steady value settles
        {"level", SteadyClass::steady},
        {"beat", SteadyClass::perSample},   // the timeline
        {"hiss", SteadyClass::perSample},   // noise
        {"moving", SteadyClass::perSample}, // an input fed by a per-sample source
        {"x", SteadyClass::perSample},
        {"amount", SteadyClass::steady},    // unwired
        {"w", SteadyClass::steady},         // steady, yet
        {"echo", SteadyClass::perSample},   // its delay line holds older values: never steady
        {"span", SteadyClass::steady},      // longest(w) is a constant of the line
        {"y", SteadyClass::perSample},
        {"glide", SteadyClass::steady},
        {"rate", SteadyClass::steady},
        {"freq", SteadyClass::steady},
    };
    // clang-format on
    for (const auto& [name, c] : expected) EXPECT_STREQ(className(p.classOf(1, name)), className(c)) << name;
    EXPECT_EQ(p.plan().hasSteady[1], 1);
    EXPECT_EQ(p.plan().hasSteady[0], 0);
}

TEST(CompilerPlan, AModuleWithoutSteadyLinesHasPerSampleInputs) {
    CompiledPatch p(moduleM("  in x\n  in gain: 1\n  out y\n  y = x * gain + noise()"),
                    "m = M()\nvoice -> m -> out");
    ASSERT_TRUE(p.compile());
    EXPECT_EQ(p.plan().hasSteady[0], 0);
    EXPECT_STREQ(className(p.classOf(0, "x")), "perSample");    // fed from the voice
    EXPECT_STREQ(className(p.classOf(0, "gain")), "perSample"); // unwired
    EXPECT_TRUE(p.plan().liftedExprs[0].empty());
    EXPECT_TRUE(p.plan().steadySources[0].empty());
}

// The class of an input by what feeds it, in a grouped patch: a steady source Src and a target Dst that
// has steady lines of its own.
TEST(CompilerPlan, WiredAndPerSampleInputs) {
    const std::string modules =
        "module Src\n  out y\n  setting v: 1, from 0 to 2\n  y = v * 2\nend\n"
        "module Busy\n  out y\n  y = noise()\nend\n"
        "module Dst\n  in x\n  out y\n  setting g: 1, from 0 to 2\n  k = g * 2\n  y = x * k\nend\n";
    struct Case {
        const char* what;
        std::vector<const char*> modules; // in patch order; the last one is the target
        std::vector<int32_t> keys;
        ModulePatch::Wire wire; // into the target's x
        SteadyClass expected;
        std::vector<int32_t> sources;
    };
    const Case cases[] = {
        {"an undelayed wire in the same group",
         {"Src", "Dst"},
         {1, 1},
         wireOf(0, 0, 1, 0),
         SteadyClass::wired,
         {0}},
        {"from an earlier group", {"Src", "Dst"}, {1, 2}, wireOf(0, 0, 1, 0), SteadyClass::wired, {0}},
        {"from a later group", {"Dst", "Src"}, {1, 2}, wireOf(1, 0, 0, 0), SteadyClass::perSample, {}},
        {"through a delayed wire",
         {"Src", "Dst"},
         {1, 1},
         wireOf(0, 0, 1, 0, true),
         SteadyClass::perSample,
         {}},
        {"from a per-sample output", {"Busy", "Dst"}, {1, 1}, wireOf(0, 0, 1, 0), SteadyClass::perSample, {}},
        {"from an instance the engine renders",
         {nullptr, "Dst"},
         {1, 1},
         wireOf(0, 0, 1, 0),
         SteadyClass::perSample,
         {}},
        {"from the voice", {"Src", "Dst"}, {1, 1}, wireOf(-1, 0, 1, 0), SteadyClass::steady, {}},
    };
    for (const Case& c : cases) {
        CompiledPatch p(modules);
        p.patch().groupByKey = 1;
        for (size_t i = 0; i < c.modules.size(); ++i)
            p.patch().instances.push_back(
                instanceOf(c.modules[i] ? p.module(c.modules[i]) : nullptr, c.keys[i]));
        p.patch().wires.push_back(c.wire);
        ASSERT_TRUE(p.compile()) << c.what;
        const size_t target = c.wire.to;
        EXPECT_STREQ(className(p.classOf(target, "x")), className(c.expected)) << c.what;
        EXPECT_STREQ(className(p.classOf(target, "k")), "steady") << c.what;
        EXPECT_EQ(p.plan().steadySources[target], c.sources) << c.what;
    }
    // A wire from outside the patch counts as steady, like an unwired input.
    CompiledPatch outside(modules);
    outside.patch().instances.push_back(instanceOf(outside.module("Dst")));
    ModulePatch::Wire wire = wireOf(-1, 0, 0, 0);
    wire.outside = 1;
    outside.patch().wires.push_back(wire);
    ASSERT_TRUE(outside.compile());
    EXPECT_STREQ(className(outside.classOf(0, "x")), "steady");
}

TEST(CompilerPlan, SteadyLinesReadingWiredValuesAreWired) {
    CompiledPatch p(
        "module Src\n  out y\n  setting v: 1, from 0 to 2\n  y = v * 2\nend\n"
        "module Dst\n  in x\n  out y\n  setting g: 1, from 0 to 2\n  k = g * 2\n  scaled = x * k\n"
        "  double = scaled * 2\n  y = double + noise()\nend\n",
        "s = Src()\nd = Dst()\ns -> d -> out");
    ASSERT_TRUE(p.compile());
    EXPECT_STREQ(className(p.classOf(1, "x")), "wired");
    EXPECT_STREQ(className(p.classOf(1, "k")), "steady");
    EXPECT_STREQ(className(p.classOf(1, "scaled")), "wired");
    EXPECT_STREQ(className(p.classOf(1, "double")), "wired");
    EXPECT_STREQ(className(p.classOf(1, "y")), "perSample");
    EXPECT_STREQ(className(p.classOf(0, "y")), "steady");
    EXPECT_EQ(p.plan().steadySources[1], (std::vector<int32_t>{0}));
}

// Lifted sub-expressions, the call's invariants and the steady values kept in memory, with the layout
// they make.
TEST(CompilerPlan, LiftedExpressionsInvariantsAndKeptValues) {
    const std::string modules = "module Noise\n  out y\n  y = noise()\nend\n"
                                "module L\n"
                                "  in x\n"
                                "  out y\n"
                                "  setting s: 2, from 0 to 4\n"
                                "  a = s * rate\n"
                                "  b = a / 3 + 1\n"
                                "  c = b + x\n"
                                "  y = x * (b + s) + sin(x) + c\n"
                                "end\n";
    CompiledPatch p(modules, "n = Noise()\nl = L()\nn -> l -> out");
    ASSERT_TRUE(p.compile());
    const CompilerPlan& plan = p.plan();
    const Module& l = *p.module("L");
    const Expr& yExpr = *l.statements[3].expr; // ((x * (b + s) + sin(x)) + c)
    const Expr& bPlusS = *yExpr.args[0]->args[0]->args[1];
    ASSERT_EQ(plan.liftedExprs[1].size(), 1u);
    EXPECT_EQ(plan.liftedExprs[1][0].expr, &bPlusS);
    EXPECT_STREQ(className(plan.liftedExprs[1][0].steadyClass), "steady");
    // The invariants: s * rate alone (b + s reads b, which is not given).
    ASSERT_EQ(plan.invariants[1].size(), 1u);
    EXPECT_EQ(plan.invariants[1][0].expr, l.statements[0].expr.get());
    // b is read by c, a per-sample line, as it is now: kept; a is read only by steady lines.
    const size_t b = p.symbol(1, "b"), a = p.symbol(1, "a");
    EXPECT_EQ(plan.keepCurrent[1][b], 1);
    EXPECT_EQ(plan.keepCurrent[1][a], 0);
    EXPECT_EQ(plan.steadySlot[1][a], -1);
    // Layout: the noise state (32 bytes), then b's steady slot (full: 64) and the lifted slot (64).
    EXPECT_EQ(plan.noiseSlot[0].size(), 1u);
    EXPECT_EQ(plan.noiseOrder[0], (std::vector<int32_t>{0}));
    EXPECT_EQ(plan.steadySlot[1][b], 32);
    EXPECT_EQ(plan.liftedExprs[1][0].slot, 96);
    EXPECT_EQ(plan.stateBytes, 160);
    EXPECT_EQ(p.compiled.stateBytes, 160);
    EXPECT_EQ(p.compiled.instanceState[0][0].size, 32);
    EXPECT_EQ(p.compiled.instanceState[1][0].offset, 32);
    EXPECT_EQ(p.compiled.instanceState[1][0].size, 0);
}

// Every region of the state block in its order.
TEST(CompilerPlan, StateBlockLayout) {
    const std::string modules = "module A\n"
                                "  in x\n"
                                "  out y\n"
                                "  setting s: 1, from 0 to 2\n"
                                "  history w: 1 ms\n"
                                "  m = g' + (s - g') * 0.5\n"
                                "  g = m\n"
                                "  w = x + g''\n"
                                "  y = w@1.5 + noise() + noise() * x' + block(4)\n"
                                "end\n";
    CompiledPatch p(modules, "a = A()\nb = A()\nvoice -> a -> b -> out\nb' -> a");
    ASSERT_TRUE(p.compile(8000));
    const CompilerPlan& plan = p.plan();
    const size_t x = p.symbol(0, "x"), g = p.symbol(0, "g"), w = p.symbol(0, "w");
    // Instance 0: value slots in symbol order (x: 1 level, g: 2 levels), two noise states, the line of
    // 16 samples (1 ms at 8 kHz: 8 + 8), padded to 16: 64 + 128 + 64 + 16 + 512 = 784.
    EXPECT_EQ(plan.valueSlot[0][x], 0);
    EXPECT_EQ(plan.valueSlot[0][g], 64);
    EXPECT_EQ(plan.valueSlot[0][w], -1);
    std::vector<int32_t> noise = plan.noiseOrder[0];
    EXPECT_EQ(noise, (std::vector<int32_t>{192, 224}));
    EXPECT_EQ(plan.delayLines[0][w].positionOffset, 256);
    EXPECT_EQ(plan.delayLines[0][w].dataOffset, 272);
    EXPECT_EQ(plan.delayLines[0][w].positionLocal, 16u);
    EXPECT_EQ(p.compiled.instanceState[0][0].offset, 0);
    EXPECT_EQ(p.compiled.instanceState[0][0].size, 784);
    // Instance 1 the same from 784; its line is render's local 17.
    EXPECT_EQ(plan.valueSlot[1][x], 784);
    EXPECT_EQ(plan.delayLines[1][w].positionLocal, 17u);
    EXPECT_EQ(p.compiled.instanceState[1][0].offset, 784);
    EXPECT_EQ(plan.delayLineCount, 2);
    // The module's own clock, then the slot of the delayed wire b' -> a.
    EXPECT_EQ(plan.clockSlot, 1568);
    ASSERT_EQ(plan.linkSlot.size(), 4u);
    EXPECT_EQ(plan.linkSlot[3], 1584);
    EXPECT_EQ(plan.linkSlot[0], -1);
    // g is steady with a kept history of two levels, full precision: 3 x 64 bytes in each instance.
    EXPECT_STREQ(className(p.classOf(0, "g")), "steady");
    EXPECT_EQ(plan.steadySlot[0][g], 1648);
    EXPECT_EQ(plan.steadySlot[1][g], 1648 + 192);
    EXPECT_EQ(plan.steadySlot[0][x], -1); // per-sample
    EXPECT_EQ(plan.stateBytes, 1648 + 2 * 192);
}

TEST(CompilerPlan, TheEmptyPatch) {
    CompiledPatch p("", "");
    ASSERT_TRUE(p.compile());
    EXPECT_TRUE(p.plan().groups.empty());
    EXPECT_EQ(p.plan().stateBytes, 0);
    EXPECT_TRUE(p.compiled.instanceState.empty());
    EXPECT_FALSE(p.bytes().empty());
}

TEST(CompilerPlan, AStateBlockBeyondTheLimitIsRefused) {
    // Three histories of 10 s at 768 kHz: 3 x 256 MiB of delay lines.
    CompiledPatch p(moduleM("  in x\n  out y\n  history w: 10 s\n  w = x\n  y = w@1"),
                    "a = M()\nb = M()\nc = M()\nvoice -> a -> b -> c -> out");
    EXPECT_FALSE(p.compile(768000));
    EXPECT_EQ(p.problem.line, 0);
    EXPECT_EQ(p.problem.message, "the patch keeps too much history: at most 256 MB");
    EXPECT_TRUE(p.compiled.bytes.empty());
}

} // namespace
