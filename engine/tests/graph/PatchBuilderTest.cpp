/*
 * Tests the checks the builder runs as nodes, links, settings and host parameters are added. Each
 * refusal must leave its code, node, link id and text in the builder's error. Links between
 * sections pass only by the routes shown, setting values are clamped and snapped as they are
 * stored, and host parameters and plug-in input names follow their own rules. Tests start from a
 * fresh builder, since a builder keeps the first error it records. One test goes through the C
 * entries, where the se_patch pointer is cast straight to the builder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/PatchBuilder.h"
#include "synthengine.h"

namespace {

using se::graph::PatchBuilder;

// steps runs on a builder already holding addScene's nodes; afterwards the builder's error must
// match code, node, item (the link id) and detail.
struct BuilderRefusal {
    const char* name;
    std::function<bool(PatchBuilder&)> steps; // the last step is the one refused; returns its result
    int code;
    const char* node;
    const char* item;
    const char* detail;
};

// A small effect patch to build refusals on: a voice and an LFO per voice, a global LFO, a delay
// effect, a hosted instrument with parameter 12, and the note modules.
void addScene(PatchBuilder& b) {
    // An ASSERT inside a void function only returns from addScene, so the test checks error.code
    // itself before each case's steps.
    for (auto [id, type] : std::initializer_list<std::pair<const char*, const char*>>{
             {"voice", "voice@1"}, {"osc", "osc.basic@1"}, {"lfo", "lfo@1"}, {"glfo", "lfo.global@1"},
             {"voices", "voices@1"}, {"delay", "fx.delay@1"}, {"plug", "au.instrument@1"}, {"fx", "au.effect@1"},
             {"track", "notes.in@1"}, {"euclid", "euclid@1"}, {"player", "perform@1"}, {"xy", "xyplot@1"}})
        ASSERT_GE(b.addNode(id, type), 0) << id;
    // Host parameter address 12 on the instrument is what makes "p12" a valid input of plug but
    // not of fx.
    ASSERT_TRUE(b.setHostParam(b.findNode("plug"), {12, 0.5f, 0, 1, false}));
}

TEST(PatchBuilder, RefusalsCarryTheirCodeAndTexts) {
    const std::string arrow = " \u2192 ";
    // The cases show the codes in use: 1 an unknown kind, 2 a missing node, 3 a port the node
    // lacks, 4 port types that differ, 6 an id used twice, 8 an unknown setting, 10 a link between
    // sections that the rules forbid. Names match exactly, so "Wave" and "Freq" fail. A setting
    // with options, or a setting of a voice kind, is no link target.
    const BuilderRefusal cases[] = {
        {"duplicate node", [](PatchBuilder& b) { return b.addNode("voice", "vca@1") >= 0; }, 6, "voice", "",
         "node id used twice"},
        {"unknown type", [](PatchBuilder& b) { return b.addNode("x", "osc.basic@9") >= 0; }, 1, "x", "", "osc.basic@9"},
        {"setParam of a missing node", [](PatchBuilder& b) { return b.setParam(b.findNode("nope"), "rate", 1); }, 2, "",
         "", "bad index"},
        {"unknown setting", [](PatchBuilder& b) { return b.setParam(b.findNode("osc"), "Wave", 1); }, 8, "osc", "",
         "Wave"},
        {"duplicate link",
         [](PatchBuilder& b) {
             // The first link succeeds, so the second, with the same id "l", is the step that is
             // refused.
             b.addLink("l", "voice", "freq", "osc", "freq");
             return b.addLink("l", "voice", "gate", "osc", "pitch");
         },
         6, "", "l", "link id used twice"},
        {"missing source", [](PatchBuilder& b) { return b.addLink("l", "nope", "out", "also", "in"); }, 2, "nope", "l",
         "link source does not exist"},
        {"missing target", [](PatchBuilder& b) { return b.addLink("l", "osc", "out", "nope", "in"); }, 2, "nope", "l",
         "link target does not exist"},
        {"no output", [](PatchBuilder& b) { return b.addLink("l", "osc", "freq", "voice", "notes"); }, 3, "osc", "l",
         "no output 'freq'"},
        {"no input", [](PatchBuilder& b) { return b.addLink("l", "voice", "freq", "osc", "Freq"); }, 3, "osc", "l",
         "no input 'Freq'"},
        {"setting with options is no input", [](PatchBuilder& b) { return b.addLink("l", "glfo", "out", "delay", "sync"); },
         3, "delay", "l", "no input 'sync'"},
        {"setting of a voice kind is no input", [](PatchBuilder& b) { return b.addLink("l", "lfo", "out", "osc", "fine"); },
         3, "osc", "l", "no input 'fine'"},
        {"plug-in parameter not added", [](PatchBuilder& b) { return b.addLink("l", "glfo", "out", "fx", "p12"); }, 3,
         "fx", "l", "no input 'p12'"},
        {"plug-in name p alone", [](PatchBuilder& b) { return b.addLink("l", "glfo", "out", "plug", "p"); }, 3, "plug",
         "l", "no input 'p'"},
        {"plug-in name p12x", [](PatchBuilder& b) { return b.addLink("l", "glfo", "out", "plug", "p12x"); }, 3, "plug",
         "l", "no input 'p12x'"},
        {"plug-in name p-1", [](PatchBuilder& b) { return b.addLink("l", "glfo", "out", "plug", "p-1"); }, 3, "plug", "l",
         "no input 'p-1'"},
        {"plug-in address beyond 64 bits",
         [](PatchBuilder& b) { return b.addLink("l", "glfo", "out", "plug", "p99999999999999999999"); }, 3, "plug", "l",
         "no input 'p99999999999999999999'"},
        {"setting wire from notes", [](PatchBuilder& b) { return b.addLink("l", "euclid", "notes", "delay", "time"); }, 4,
         "delay", "l", "notes → time"},
        {"setting wire from a voice kind", [](PatchBuilder& b) { return b.addLink("l", "lfo", "out", "delay", "time"); },
         10, "delay", "l",
         "a setting of a module played once per patch takes a Global LFO, not a module played per voice"},
        {"port types differ", [](PatchBuilder& b) { return b.addLink("l", "euclid", "notes", "osc", "freq"); }, 4, "osc",
         "l", "notes → freq"},
        {"track notes into chord notes",
         [](PatchBuilder& b) {
             // chords is added first, so the link is refused by the notes rule rather than as a
             // missing target.
             b.addNode("chords", "chordnotes@1");
             return b.addLink("l", "track", "notes", "chords", "in");
         },
         10, "chords", "l", "the track's notes go into a Voice, a Plugin or the Player"},
        {"voice into effect", [](PatchBuilder& b) { return b.addLink("l", "osc", "out", "delay", "left"); }, 10, "delay",
         "l", "voice and effect sections connect only through the Voices module"},
        {"value into signal", [](PatchBuilder& b) { return b.addLink("l", "euclid", "step", "osc", "freq"); }, 4, "osc",
         "l", "step → freq"},
        {"signal into notes", [](PatchBuilder& b) { return b.addLink("l", "voices", "left", "player", "in"); }, 4,
         "player", "l", "left → in"},
    };
    // Each case gets a fresh builder, since a builder keeps its first error and a leftover one
    // would hide the case's own refusal.
    for (const BuilderRefusal& c : cases) {
        PatchBuilder b;
        addScene(b);
        ASSERT_EQ(b.error.code, 0) << c.name;
        EXPECT_FALSE(c.steps(b)) << c.name;
        EXPECT_EQ(b.error.code, c.code) << c.name;
        EXPECT_EQ(b.error.node, c.node) << c.name;
        EXPECT_EQ(b.error.item, c.item) << c.name;
        EXPECT_EQ(b.error.detail, c.detail) << c.name;
    }
}

// These links cross sections yet pass: notes into a voice, the plug-in or the Player; a global
// kind into a wireable setting or an added plug-in parameter; and kinds that run anywhere, joined
// from either side.
TEST(PatchBuilder, CrossSectionLinksThatAreAllowed) {
    PatchBuilder b;
    addScene(b);
    b.addNode("voice2", "voice@1");
    b.addNode("drift", "drift@1");
    b.addNode("chance", "chance@1");
    b.addNode("screen", "screen@1");
    EXPECT_TRUE(b.addLink("l1", "euclid", "notes", "voice2", "notes"));
    EXPECT_TRUE(b.addLink("l2", "euclid", "notes", "plug", "notes"));
    EXPECT_TRUE(b.addLink("l3", "track", "notes", "voice", "notes"));
    EXPECT_TRUE(b.addLink("l4", "track", "notes", "plug", "notes"));
    EXPECT_TRUE(b.addLink("l5", "track", "notes", "player", "in"));
    EXPECT_TRUE(b.addLink("l6", "drift", "out", "chance", "amount"));
    EXPECT_TRUE(b.addLink("l7", "glfo", "out", "delay", "time")) << "a wireable setting from a global kind";
    EXPECT_TRUE(b.addLink("l8", "glfo", "out", "plug", "p12")) << "a plug-in parameter added before the link";
    EXPECT_TRUE(b.addLink("l9", "osc", "out", "xy", "x")) << "kinds that run anywhere join either section";
    EXPECT_TRUE(b.addLink("l10", "delay", "left", "xy", "y"));
    EXPECT_TRUE(b.addLink("l11", "xy", "visual", "screen", "in"));
    EXPECT_EQ(b.error.code, 0) << b.error.detail;
    EXPECT_EQ(b.links[7].toSetting, 0) << "the parameter's position among the node's parameters";
    // links[6] is l7, wired to delay's time setting, so its toInput stays -1.
    EXPECT_EQ(b.links[6].toInput, -1);
}

TEST(PatchBuilder, NoteModulesReachTheVoicesOnlyThroughTheirNotesInput) {
    // No registered kind lets a note module's signal reach another section, so two made-up kinds show
    // the rule: a note module with a signal output and a voice module with a signal input.
    se::graph::ModuleInfo noteKind, voiceKind;
    noteKind.type = "test.notes@1";
    noteKind.notes = true;
    noteKind.outputs = {{"v", se::graph::PortType::Signal, 0, {}}};
    voiceKind.type = "test.voice@1";
    voiceKind.inputs = {{"in", se::graph::PortType::Signal, 0, {}}};
    PatchBuilder b;
    // The nodes are pushed directly because neither made-up kind is registered for addNode to
    // find.
    b.nodes.push_back({"n", &noteKind, {}, nullptr, nullptr, nullptr, {}});
    b.nodes.push_back({"v", &voiceKind, {}, nullptr, nullptr, nullptr, {}});
    EXPECT_FALSE(b.addLink("l", "n", "v", "v", "in"));
    EXPECT_EQ(b.error.code, 10);
    EXPECT_EQ(b.error.node, "v");
    EXPECT_EQ(b.error.detail, "note modules reach the voices only through voice.notes");
}

// The unknown kind is refused and not stored, so the first osc gets index 0 and the second osc
// gets -1. The self link passes. The repeated link id is refused, yet the error still reads code 1
// and nothing@1 from the first refusal.
TEST(PatchBuilder, FirstErrorWinsAndLaterGoodNodesAreAdded) {
    PatchBuilder b;
    EXPECT_LT(b.addNode("x", "nothing@1"), 0);
    EXPECT_EQ(b.addNode("osc", "osc.basic@1"), 0);
    EXPECT_EQ(b.addNode("osc", "osc.basic@1"), -1);
    EXPECT_TRUE(b.addLink("l", "osc", "out", "osc", "freq")); // loops are for compile to judge
    EXPECT_FALSE(b.addLink("l", "osc", "out", "osc", "pitch"));
    EXPECT_EQ(b.error.code, 1);
    EXPECT_EQ(b.error.detail, "nothing@1");
    EXPECT_EQ(b.nodes.size(), 1u);
    EXPECT_EQ(b.links.size(), 1u);
}

TEST(PatchBuilder, SettingsAreClampedAndSnapped) {
    struct Case {
        const char* type;
        const char* setting;
        float value;
        float stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // From the cases: fine is held to -100..100 and NaN is stored as 0. wave snaps to whole steps,
    // with 2.5 going up to 3, and stops at 4. octave -2.6 becomes -3, steps 0 becomes 1, note
    // 60.49 becomes 60 and decaySync 7.7 becomes 8.
    const Case cases[] = {
        {"osc.basic@1", "fine", 250, 100},      {"osc.basic@1", "fine", -250, -100}, {"osc.basic@1", "fine", 12.5f, 12.5f},
        {"osc.basic@1", "fine", nan, 0},        {"osc.basic@1", "width", inf, 0.5f}, {"osc.basic@1", "wave", 2.4f, 2},
        {"osc.basic@1", "wave", 2.5f, 3},       {"osc.basic@1", "wave", 9, 4},       {"osc.basic@1", "octave", -2.6f, -3},
        {"euclid@1", "steps", 0, 1},            {"euclid@1", "note", 60.49f, 60},    {"env.adsr@1", "decaySync", 7.7f, 8},
    };
    for (const Case& c : cases) {
        PatchBuilder b;
        const int32_t node = b.addNode("n", c.type);
        ASSERT_TRUE(b.setParam(node, c.setting, c.value)) << c.type << '.' << c.setting;
        // values is indexed by the setting's position in the kind, so the stored value is read
        // through findSetting.
        const int32_t index = b.nodes[0].info->findSetting(c.setting);
        EXPECT_EQ(b.nodes[0].values[size_t(index)], c.stored) << c.type << '.' << c.setting << " = " << c.value;
    }
}

TEST(PatchBuilder, SnapOnAGridThatMissesTheMaximumStaysInRange) {
    const se::graph::ParamInfo quarter{"q", 0, 0, 1, 0.25f, {}};
    const se::graph::ParamInfo tenth40{"t", 0, 0, 1, 0.4f, {}};
    struct Case {
        const se::graph::ParamInfo* param;
        float value, stored;
    };
    // On the 0.25 grid, 0.3 snaps down to 0.25 and 0.4 up to 0.5, and values out of range end at 0
    // or 1. On the 0.4 grid, whose points 0, 0.4 and 0.8 miss the maximum, 0.9 gives 0.8 and 0.5
    // gives 0.4. A value of 1 stays 1, inside the range, even though its nearest grid points are
    // 0.8 and 1.2.
    for (Case c : {Case{&quarter, 0.3f, 0.25f}, Case{&quarter, 0.4f, 0.5f}, Case{&quarter, 7, 1}, Case{&quarter, -1, 0},
                   Case{&tenth40, 1, 1}, Case{&tenth40, 0.9f, 0.8f}, Case{&tenth40, 0.5f, 0.4f}})
        EXPECT_FLOAT_EQ(se::graph::clampAndSnap(*c.param, c.value), c.stored) << c.value;
}

TEST(PatchBuilder, HostParamsAndCallbacks) {
    PatchBuilder b;
    const int32_t plug = b.addNode("plug", "au.instrument@1");
    const int32_t osc = b.addNode("osc", "osc.basic@1");
    // Addresses 0 to 15 fill sixteen host parameters, and a new address after that is refused. An
    // address already present is replaced where it stands, so hostParams[3] still holds address 3
    // with the new values.
    for (uint64_t a = 0; a < 16; ++a) EXPECT_TRUE(b.setHostParam(plug, {a, 0, 0, 1, false}));
    EXPECT_FALSE(b.setHostParam(plug, {99, 0, 0, 1, false})) << "a 17th address is refused";
    EXPECT_TRUE(b.setHostParam(plug, {3, 5, 2, 8, true})) << "an existing address is replaced in place";
    EXPECT_EQ(b.nodes[0].hostParams[3].max, 8.0f);
    EXPECT_TRUE(b.nodes[0].hostParams[3].logarithmic);
    // osc is not a host kind, so host calls on it are refused; index 5 is beyond the two nodes
    // added.
    EXPECT_FALSE(b.setHostParam(osc, {1, 0, 0, 1, false}));
    EXPECT_FALSE(b.setHostRenderer(osc, nullptr, nullptr));
    EXPECT_FALSE(b.setHostParamsCallback(5, nullptr));
    int context = 0;
    EXPECT_TRUE(b.setHostRenderer(plug, nullptr, &context));
    EXPECT_EQ(b.nodes[0].renderContext, &context);
    EXPECT_EQ(b.error.code, 0) << "host operations record nothing";
}

TEST(PatchBuilder, CEntriesValidateHostParams) {
    se_patch* patch = se_patch_new();
    ASSERT_TRUE(se_patch_add_node(patch, "fx", "au.effect@1"));
    // The C call takes the address, the logarithmic flag, the value and then the range. A min
    // above the max, a NaN value or a NaN min is refused, and a value of 7 in 0..2 is stored as 2.
    EXPECT_FALSE(se_patch_set_host_param(patch, "fx", 1, false, 0.5f, 1, 0));
    EXPECT_FALSE(se_patch_set_host_param(patch, "fx", 1, false, std::nanf(""), 0, 1));
    EXPECT_FALSE(se_patch_set_host_param(patch, "fx", 1, false, 0.5f, std::nanf(""), 1));
    EXPECT_TRUE(se_patch_set_host_param(patch, "fx", 1, false, 7, 0, 2));
    EXPECT_EQ(reinterpret_cast<PatchBuilder*>(patch)->nodes[0].hostParams[0].value, 2.0f);
    // A missing node id returns false through the C calls too. se_patch_set_param records the same
    // "bad index" text that setParam records on findNode's miss, and freeing null is accepted.
    EXPECT_FALSE(se_patch_set_host_renderer(patch, "nope", nullptr, nullptr));
    EXPECT_FALSE(se_patch_set_param(patch, "nope", "x", 1));
    EXPECT_EQ(reinterpret_cast<PatchBuilder*>(patch)->error.detail, "bad index");
    se_patch_free(patch);
    se_patch_free(nullptr);
}

TEST(PatchBuilder, IdsAndPortsAreCaseSensitive) {
    PatchBuilder b;
    EXPECT_GE(b.addNode("Osc", "osc.basic@1"), 0);
    EXPECT_GE(b.addNode("osc", "osc.basic@1"), 0);
    EXPECT_GE(b.addNode("", "vca@1"), 0) << "the empty id is allowed";
    // Osc and osc are two nodes, and a and A two links; the empty id names the vca, and both links
    // into its in are kept.
    EXPECT_TRUE(b.addLink("a", "Osc", "out", "", "in"));
    EXPECT_TRUE(b.addLink("A", "osc", "out", "", "in")) << "two links into one input are summed later";
    EXPECT_EQ(b.error.code, 0);
}

TEST(PatchBuilder, HostParamNames) {
    uint64_t address = 0;
    // A name is p followed by decimal digits within 64 bits: 18446744073709551615 is the largest,
    // and one more overflows. An uppercase P, another letter, a space, a sign, a trailing letter
    // or no digits at all is refused.
    EXPECT_TRUE(se::graph::parseHostParamName("p12", address));
    EXPECT_EQ(address, 12u);
    EXPECT_TRUE(se::graph::parseHostParamName("p18446744073709551615", address));
    EXPECT_EQ(address, 18446744073709551615ull);
    for (const char* bad : {"p", "p18446744073709551616", "p12x", "p-1", "P12", "q1", "p 1", ""})
        EXPECT_FALSE(se::graph::parseHostParamName(bad, address)) << bad;
}

} // namespace
