/*
 * Checks the table of module kinds that findModuleInfo and moduleInfos serve. It fixes the count
 * and order of the kinds, exact-name lookup, and how ports and settings are found by name. It also
 * covers the section flags, the defaults and ranges of settings and inputs, the port roles that
 * applyPortRoles assigns, and that every name can go into JSON unescaped. Each kind must also have
 * a module class, and a fixed list of kinds must have a lane kernel.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "modules/ModuleInfo.h"
#include "modules/NoteLengths.h"
#include "modules/PortRoles.h"
#include "modules/TypeNames.h"

namespace {

using se::graph::findModuleInfo;
using se::graph::moduleInfos;

// Looks a kind up by type and records a failure naming the type when it is absent.
const se::graph::ModuleInfo& info(const char* type) {
    const auto* found = findModuleInfo(type);
    EXPECT_NE(found, nullptr) << type;
    return *found;
}

TEST(ModuleRegistry, HoldsTheKindsInRegistryOrder) {
    const auto& infos = moduleInfos();
    ASSERT_EQ(infos.size(), 59u);
    EXPECT_EQ(infos[0].type, "voice@1");
    EXPECT_EQ(infos[48].type, "au.effect@1");
    EXPECT_EQ(infos[49].type, "notes.in@1");
    EXPECT_EQ(infos[55].type, "bow@1");
    EXPECT_EQ(infos[58].type, "body.cello@1");
    // Comparing addresses requires moduleInfos to hand out one shared registry rather than a fresh
    // copy on each call.
    EXPECT_EQ(&moduleInfos(), &infos) << "every call returns the same registry";

    std::set<std::string> types;
    // A set insert fails on a type already seen, so every type name must be unique.
    for (const auto& kind : infos) EXPECT_TRUE(types.insert(kind.type).second) << kind.type;
}

TEST(ModuleRegistry, FindsKindsByExactName) {
    EXPECT_EQ(info("osc.basic@1").title, "Oscillator");
    // Lookup takes the whole name as written: another version, other capitals, a trailing blank,
    // the empty string and a name without its version all miss.
    for (const char* miss : {"osc.basic@2", "OSC.BASIC@1", "osc.basic@1 ", "", "osc.basic"})
        EXPECT_EQ(findModuleInfo(miss), nullptr) << '"' << miss << '"';
}

// The type names the engine core looks kinds up by are registered, each in the section the core
// expects of it.
TEST(ModuleRegistry, RegistersTheTypeNamesTheCoreTreatsApart) {
    namespace names = se::graph::typeNames;
    // Hosted stands for kinds that are both global and hosted, so the checks below expect global
    // to be true for Global and Hosted alike.
    enum Expect { Voice, Global, Hosted, Notes, Any };
    const std::pair<std::string_view, Expect> cases[] = {
        {names::voice, Voice},   {names::output, Voice},     {names::analyzer, Voice},
        {names::xyPlot, Any},    {names::voices, Global},    {names::master, Global},
        {names::instrument, Hosted}, {names::effect, Hosted}, {names::trackNotes, Notes},
        {names::player, Notes},
    };
    for (const auto& [type, expect] : cases) {
        const se::graph::ModuleInfo* kind = findModuleInfo(type);
        ASSERT_NE(kind, nullptr) << type;
        EXPECT_EQ(kind->type, type);
        EXPECT_EQ(kind->global, expect == Global || expect == Hosted) << type;
        EXPECT_EQ(kind->hosted, expect == Hosted) << type;
        EXPECT_EQ(kind->notes, expect == Notes) << type;
        EXPECT_EQ(kind->any, expect == Any) << type;
        EXPECT_TRUE(kind->maker) << type << " has its module class";
    }
}

TEST(ModuleRegistry, FindsPortsAndSettingsByName) {
    struct Case {
        const char* type;
        char what; // i input, o output, s setting
        const char* name;
        int index;
    };
    // Index -1 means not found. spin on xyplot@1 is found at 4 both as an input and as a setting,
    // setting names are case-sensitive ("Lock" misses), and mod.steps@1 puts s16 at 17 after steps
    // and rate.
    const Case cases[] = {
        {"voices@1", 'i', "in", -1},       {"xyplot@1", 'o', "x", 0},        {"xyplot@1", 'i', "x", 0},
        {"xyplot@1", 's', "spin", 4},      {"xyplot@1", 'i', "spin", 4},     {"au.instrument@1", 's', "p1", -1},
        {"osc.basic@1", 's', "lock", 6},   {"osc.basic@1", 's', "Lock", -1}, {"vca@1", 'i', "gain2", 2},
        {"mod.steps@1", 's', "s16", 17},   {"mod.steps@1", 's', "depth", 21}, {"out@1", 'o', "out", -1},
    };
    for (const Case& c : cases) {
        const auto& kind = info(c.type);
        const int found = c.what == 'i' ? kind.findInput(c.name)
                          : c.what == 'o' ? kind.findOutput(c.name)
                                          : kind.findSetting(c.name);
        EXPECT_EQ(found, c.index) << c.type << ' ' << c.what << ' ' << c.name;
    }
}

// At most one of global, notes and any is set on a kind, and a kind with none of them counts as a
// voice kind: 31 + 14 + 6 + 8 = 59, the whole registry.
TEST(ModuleRegistry, SectionsFollowTheFlags) {
    int voice = 0, global = 0, notes = 0, any = 0, hosted = 0;
    for (const auto& kind : moduleInfos()) {
        EXPECT_LE(int(kind.global) + int(kind.notes) + int(kind.any), 1) << kind.type;
        voice += !kind.global && !kind.notes && !kind.any;
        global += kind.global;
        notes += kind.notes;
        any += kind.any;
        hosted += kind.hosted;
        if (kind.hosted) {
            // A hosted kind must also be global and have no settings of its own.
            EXPECT_TRUE(kind.global && kind.params.empty()) << kind.type;
        }
    }
    EXPECT_EQ(voice, 31);
    EXPECT_EQ(global, 14);
    EXPECT_EQ(notes, 6);
    EXPECT_EQ(any, 8);
    EXPECT_EQ(hosted, 2);
}

TEST(ModuleRegistry, KindsWithoutPortsOrSettings) {
    for (const char* type : {"voices@1", "au.instrument@1", "au.effect@1", "out@1", "analyzer@1", "screen@1",
                             "osc.phasor@1", "osc.sine@1"})
        EXPECT_TRUE(info(type).params.empty()) << type;
    for (const char* type : {"voices@1", "notes.in@1"}) EXPECT_TRUE(info(type).inputs.empty()) << type;
    for (const char* type : {"out@1", "screen@1"}) EXPECT_TRUE(info(type).outputs.empty()) << type;
}

// The expected list is built as steps, rate, s1 to s16, then four more, 22 names in all; the order
// matters because settings are found by index.
TEST(ModuleRegistry, StepsHasTwentyTwoSettingsInOrder) {
    std::vector<std::string> expected = {"steps", "rate"};
    for (int i = 1; i <= 16; ++i) expected.push_back("s" + std::to_string(i));
    for (const char* name : {"length", "attack", "release", "depth"}) expected.push_back(name);
    std::vector<std::string> names;
    for (const auto& param : info("mod.steps@1").params) names.push_back(param.name);
    EXPECT_EQ(names, expected);
}

// Defaults include -1 for two inputs, and vca@1 in is 0 while its two gain inputs are 1. Every
// output's default is 0.
TEST(ModuleRegistry, UnlinkedInputDefaults) {
    struct Case {
        const char* type;
        const char* input;
        float value;
    };
    const Case cases[] = {
        {"xyplot@1", "beam", 1},       {"vca@1", "gain", 1},         {"vca@1", "gain2", 1},
        {"fm.op@1", "amp", 1},         {"chance@1", "amount", 0.7f}, {"bow@1", "dynamics", -1},
        {"vibrato@1", "intensity", -1}, {"string.cello@1", "position", 0.12f}, {"hammer@1", "freq", 261.63f},
        {"osc.phasor@1", "freq", 440}, {"vca@1", "in", 0},
    };
    for (const Case& c : cases) {
        const auto& kind = info(c.type);
        const int index = kind.findInput(c.input);
        ASSERT_GE(index, 0) << c.type << '.' << c.input;
        EXPECT_EQ(kind.inputs[size_t(index)].defaultValue, c.value) << c.type << '.' << c.input;
    }
    for (const auto& kind : moduleInfos())
        for (const auto& port : kind.outputs) EXPECT_EQ(port.defaultValue, 0.0f) << kind.type << '.' << port.name;
}

// A setting with options ranges over their indices: with sixteen names, min is 0, max is 15 and
// step is 1.
TEST(ModuleRegistry, SettingsAreConsistent) {
    for (const auto& kind : moduleInfos()) {
        for (const auto& param : kind.params) {
            const std::string where = kind.type + "." + param.name;
            EXPECT_LE(param.min, param.defaultValue) << where;
            EXPECT_LE(param.defaultValue, param.max) << where;
            EXPECT_GE(param.step, 0.0f) << where;
            if (!param.options.empty()) {
                EXPECT_EQ(param.min, 0.0f) << where;
                EXPECT_EQ(param.max, float(param.options.size() - 1)) << where;
                EXPECT_EQ(param.step, 1.0f) << where;
            }
        }
    }
}

// The sixteen note-length names must appear as the options of exactly four settings, each
// defaulting to index 0, "Off". Two of them are named, on env.adsr@1 and fx.delay@1.
TEST(ModuleRegistry, NoteLengthSettingsShareTheSixteenNames) {
    const std::vector<std::string> expected = {"Off",  "1/32", "1/16T", "1/16", "1/16.", "1/8T", "1/8",   "1/8.",
                                               "1/4T", "1/4",  "1/4.",  "1/2T", "1/2",   "1/2.", "1 bar", "2 bars"};
    EXPECT_EQ(se::noteLengthNames(), expected);
    int found = 0;
    for (const auto& kind : moduleInfos())
        for (const auto& param : kind.params)
            if (param.options == expected) {
                ++found;
                EXPECT_EQ(param.defaultValue, 0.0f) << kind.type << '.' << param.name;
            }
    EXPECT_EQ(found, 4);
    EXPECT_EQ(info("env.adsr@1").params[size_t(info("env.adsr@1").findSetting("releaseSync"))].options, expected);
    EXPECT_EQ(info("fx.delay@1").params[size_t(info("fx.delay@1").findSetting("sync"))].options, expected);
}

TEST(ModuleRegistry, EveryPortHasItsRole) {
    // The role table has 59 rows, as many as there are kinds, and no port of any kind may be left
    // with the None role.
    EXPECT_EQ(se::graph::portRoleTable().size(), 59u);
    for (const auto& kind : moduleInfos()) {
        for (const auto* ports : {&kind.inputs, &kind.outputs})
            for (const auto& port : *ports)
                EXPECT_NE(port.role, se::graph::PortRole::None) << kind.type << '.' << port.name;
    }
    const auto& xy = info("xyplot@1");
    EXPECT_EQ(xy.inputs[0].role, se::graph::PortRole::Through);
    EXPECT_EQ(xy.inputs[3].role, se::graph::PortRole::Control);
    EXPECT_EQ(xy.outputs[3].role, se::graph::PortRole::Visual);
    EXPECT_EQ(info("exciter@1").inputs[0].role, se::graph::PortRole::Trigger);
    EXPECT_EQ(info("env.adsr@1").inputs[0].role, se::graph::PortRole::Gate);
}

// applyPortRoles runs on a registry of one kind named voice@1 and gives its notes input and gate
// output their roles. The port no row names keeps the Audio role it already had rather than being
// reset.
TEST(ModuleRegistry, LaterRolePairsOverrideEarlierOnes) {
    std::vector<se::graph::ModuleInfo> registry(1);
    registry[0].type = "voice@1";
    registry[0].inputs = {{"notes", se::graph::PortType::Notes, 0, se::graph::PortRole::None},
                          {"unlisted", se::graph::PortType::Signal, 0, se::graph::PortRole::Audio}};
    registry[0].outputs = {{"gate", se::graph::PortType::Signal, 0, se::graph::PortRole::None}};
    se::graph::applyPortRoles(registry);
    EXPECT_EQ(registry[0].inputs[0].role, se::graph::PortRole::Notes);
    EXPECT_EQ(registry[0].inputs[1].role, se::graph::PortRole::Audio) << "ports no row names keep their role";
    EXPECT_EQ(registry[0].outputs[0].role, se::graph::PortRole::Gate);
}

TEST(ModuleRegistry, NamesNeedNoEscapingInJson) {
    // Rejects a quote, a backslash, any control byte below 0x20 and the empty string, so every
    // type, title, port, setting and option name can go into JSON as it stands.
    const auto clean = [](const std::string& text) {
        for (unsigned char c : text)
            if (c == '"' || c == '\\' || c < 0x20) return false;
        return !text.empty();
    };
    for (const auto& kind : moduleInfos()) {
        EXPECT_TRUE(clean(kind.type) && clean(kind.title)) << kind.type;
        for (const auto* ports : {&kind.inputs, &kind.outputs})
            for (const auto& port : *ports) EXPECT_TRUE(clean(port.name)) << kind.type;
        for (const auto& param : kind.params) {
            EXPECT_TRUE(clean(param.name)) << kind.type;
            for (const auto& option : param.options) EXPECT_TRUE(clean(option)) << kind.type << '.' << param.name;
        }
    }
}

// Every kind has its module class: no patch is refused for naming a kind the engine cannot play.
TEST(ModuleRegistry, EveryKindHasAModuleClass) {
    // Collecting the types without a maker and comparing the list with an empty one makes a
    // failure name every such kind.
    std::vector<std::string> withoutMaker;
    for (const auto& kind : moduleInfos())
        if (!kind.maker) withoutMaker.push_back(kind.type);
    EXPECT_EQ(withoutMaker, std::vector<std::string>{});
}

TEST(ModuleRegistry, KindsWithALaneKernel) {
    const std::vector<std::string> expected = {"voice@1",      "osc.phasor@1",    "osc.sine@1",
                                               "osc.basic@1",  "env.adsr@1",      "lfo@1",
                                               "filter.svf@1", "filter.ladder@2", "shaper@1",
                                               "fm.op@1",      "delay@1",         "vca@1",
                                               "out@1"};
    // The loop walks the registry in order, so the expected list must follow registry order as
    // well as name the right kinds.
    std::vector<std::string> withKernel;
    for (const auto& kind : moduleInfos())
        if (kind.laneKernelMaker) withKernel.push_back(kind.type);
    EXPECT_EQ(withKernel, expected);
}

} // namespace
