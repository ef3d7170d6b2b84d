// The voice section of a loaded patch compiled to a module: the instances in plan order, the reference
// modules of the kinds that have one, the engine's addresses, a loop's late link as a delayed wire, and
// bytes that validate.
#include "core/VoiceModules.h"

#include "../graph/GraphTestSupport.h"
#include "WasmTools.h"
#include "core/LanePlan.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace graphtest;
using se::graph::compileVoiceModules;
using se::graph::VoiceModules;

int32_t low32(const void* address) {
    return int32_t(uint32_t(reinterpret_cast<uintptr_t>(address)));
}

// "name:Module" per instance, "-" for an instance the engine renders.
std::vector<std::string> instanceModulesOf(const VoiceModules& record) {
    std::vector<std::string> out;
    for (const auto& instance : record.patch.instances)
        out.push_back(instance.name + ":" + (instance.module != nullptr ? instance.module->name : "-"));
    return out;
}

TEST(VoiceModules, TheDefaultPatch) {
    const auto graph = compiled(defaultPatch(), Runtime::Compiled);
    ASSERT_NE(graph, nullptr);
    const auto record = compileVoiceModules(*graph, 48000);
    ASSERT_NE(record, nullptr);
    const se::graph::LanePlan& plan = *graph->voices().lanePlan();
    const se::graph::Topology& topology = graph->topology();

    // In plan order: the plan runs the envelope before the sine.
    EXPECT_EQ(instanceModulesOf(*record),
              (std::vector<std::string>{"voice:-", "phasor:Phasor", "env:Envelope", "sine:Sine", "vca:VCA",
                                        "out:-"}));
    const auto& patch = record->patch;
    const auto position = [&](const char* name) {
        for (size_t p = 0; p < patch.instances.size(); ++p)
            if (patch.instances[p].name == name) return p;
        return patch.instances.size();
    };
    EXPECT_EQ(patch.groupByKey, 1);
    EXPECT_EQ(patch.clockAddress, low32(record->clock.data()));
    for (size_t p = 0; p < patch.instances.size(); ++p) {
        const auto& instance = patch.instances[p];
        const auto n = size_t(plan.entries[p].node);
        EXPECT_EQ(instance.name, topology.node(n).id);
        EXPECT_EQ(instance.engineNode, int32_t(p));
        EXPECT_EQ(instance.groupKey, -1);
        EXPECT_EQ(instance.settingTable, low32(topology.values(n))) << instance.name;
        ASSERT_EQ(instance.outputBuffers.size(), topology.info(n).outputs.size()) << instance.name;
        for (size_t o = 0; o < instance.outputBuffers.size(); ++o)
            EXPECT_EQ(instance.outputBuffers[o], low32(plan.entries[p].outputBuffers[o])) << instance.name;
        ASSERT_EQ(instance.inputValues.size(), topology.info(n).inputs.size()) << instance.name;
    }
    // The envelope's settings by the kind's indices; the VCA's level at 0.25; its unwired gains at 1.
    const auto& env = patch.instances[position("env")];
    ASSERT_EQ(env.settingIndex.size(), 6u);
    const auto& info = topology.info(size_t(plan.entries[position("env")].node));
    for (size_t k = 0; k < env.settingIndex.size(); ++k)
        EXPECT_EQ(info.params[size_t(env.settingIndex[k])].name, env.module->settings[k].name);
    EXPECT_EQ(patch.instances[position("vca")].settingValues, std::vector<double>{0.25});
    EXPECT_EQ(patch.instances[position("vca")].inputValues, (std::vector<double>{0, 1, 1}));

    // Wires into the instances with modules only: voice -> phasor, phasor -> sine, sine -> vca,
    // voice -> env, env -> vca.gain, voice -> vca.gain2.
    std::vector<std::string> wires;
    for (const auto& w : patch.wires)
        wires.push_back(patch.instances[size_t(w.from)].name + "." + std::to_string(w.fromPort) + ">" +
                        patch.instances[size_t(w.to)].name + "." + std::to_string(w.toPort) +
                        (w.fromPrevious ? "'" : ""));
    EXPECT_EQ(wires, (std::vector<std::string>{"voice.0>phasor.0", "voice.1>env.0", "phasor.0>sine.0", "sine.0>vca.0",
                                               "env.0>vca.1", "voice.2>vca.2"}));

    ASSERT_TRUE(record->compiled);
    EXPECT_EQ(record->problem.message, "");
    vlpl_test::WasmTools tools;
    EXPECT_EQ(tools.validate(record->result.bytes), "");
}

TEST(VoiceModules, ALoopsLateLinkIsADelayedWire) {
    PatchBuilder b = defaultPatch();
    ASSERT_TRUE(link(b, {"late", "vca.out", "phasor.freq"}));
    const auto graph = compiled(b, Runtime::Compiled);
    ASSERT_NE(graph, nullptr);
    const auto record = compileVoiceModules(*graph, 44100);
    ASSERT_NE(record, nullptr);
    const se::graph::LanePlan& plan = *graph->voices().lanePlan();
    ASSERT_EQ(plan.lateLinks.size(), 1u);
    std::vector<se::dsp_level::ModulePatch::Wire> late;
    for (const auto& w : record->patch.wires)
        if (w.fromPrevious != 0) late.push_back(w);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(record->patch.instances[size_t(late[0].from)].name, "vca");
    EXPECT_EQ(record->patch.instances[size_t(late[0].to)].name, "phasor");
    EXPECT_EQ(late[0].engineAddress, low32(plan.lateLinks[0].last));
    EXPECT_EQ(late[0].engineAddress, low32(plan.lateLinks.data()) + 16);
    // The loop is one group: its instances share a key.
    EXPECT_GE(record->patch.instances[size_t(late[0].to)].groupKey, 0);
    ASSERT_TRUE(record->compiled);
    EXPECT_EQ(record->problem.message, "");
    vlpl_test::WasmTools tools;
    EXPECT_EQ(tools.validate(record->result.bytes), "");
}

} // namespace
