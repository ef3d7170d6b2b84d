/*
 * Turns a graph's lane plan into a module-language patch and compiles it. Each plan entry becomes
 * one instance, carrying its node's settings, input defaults and buffer addresses; instances whose
 * kind has a fitting reference module get that module. Wires are then added from the topology's
 * input sources into the fitted instances, with links inside a loop group tied to the plan's late
 * links. The compiler runs only if at least one instance fitted, and the record is returned either
 * way.
 */
#include "core/VoiceModules.h"

#include "core/Graph.h"
#include "core/LanePlan.h"
#include "vlpl/ReferenceModules.h"

#include <cstring>

namespace se::graph {

namespace {

int32_t low32(const void* address) {
    // Keeps only the low 32 bits of the address.
    return int32_t(uint32_t(reinterpret_cast<uintptr_t>(address)));
}

// The reference module of a kind when its ports and settings fit the kind's, with the kind's index of
// each of its settings; null otherwise.
const dsp_level::Module* fittingModule(const ModuleInfo& info, std::vector<int32_t>& settingIndex) {
    const char* name = referenceModuleName(info.type);
    if (name == nullptr) return nullptr;
    for (const dsp_level::Module& module : referenceModules()) {
        // The first module with a matching name decides the result: a port count mismatch rejects
        // the kind without trying any later module.
        if (module.name != name) continue;
        if (module.inputs.size() != info.inputs.size() || module.outputs.size() != info.outputs.size())
            return nullptr;
        settingIndex.clear();
        for (const dsp_level::Setting& setting : module.settings) {
            const int32_t index = info.findSetting(setting.name);
            // Leaves a partly filled settingIndex when it fails; the caller clears it at 585.
            if (index < 0) return nullptr;
            settingIndex.push_back(index);
        }
        return &module;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<VoiceModules> compileVoiceModules(const Graph& graph, double sampleRate) {
    const LanePlan* plan = graph.voices().lanePlan();
    // Modules are loaded before the emptiness check so the check sees them.
    loadReferenceModules();
    if (plan == nullptr || referenceModules().empty()) return nullptr;
    const Topology& topology = graph.topology();

    auto record = std::make_unique<VoiceModules>();
    dsp_level::ModulePatch& patch = record->patch;
    patch.groupByKey = 1;
    patch.clockAddress = low32(record->clock.data());
    for (size_t position = 0; position < plan->entries.size(); ++position) {
        const PlanEntry& entry = plan->entries[position];
        const auto n = size_t(entry.node);
        const ModuleInfo& info = topology.info(n);
        dsp_level::ModulePatch::Instance instance;
        instance.name = topology.node(n).id;
        // engineNode is the plan position, not the topology index; wires below use the same
        // numbering.
        instance.engineNode = int32_t(position);
        instance.groupKey = entry.loopGroup;
        // Points at the node's live setting values in the topology, not at a copy.
        instance.settingTable = low32(topology.values(n));
        for (size_t k = 0; k < info.params.size(); ++k) instance.settingValues.push_back(double(topology.values(n)[k]));
        for (size_t o = 0; o < info.outputs.size(); ++o)
            instance.outputBuffers.push_back(o < entry.outputBuffers.size() ? low32(entry.outputBuffers[o]) : 0);
        for (const Topology::Input& input : topology.inputs(n)) instance.inputValues.push_back(double(input.defaultValue));
        instance.module = fittingModule(info, instance.settingIndex);
        if (instance.module == nullptr) instance.settingIndex.clear();
        record->compiled = record->compiled || instance.module != nullptr;
        patch.instances.push_back(std::move(instance));
    }

    // The wires into every instance that got a module; a link that closes a loop reads the value the
    // engine keeps of its source's last sample.
    std::vector<uint8_t> usedLate(plan->lateLinks.size(), 0);
    for (size_t position = 0; position < plan->entries.size(); ++position) {
        if (patch.instances[position].module == nullptr) continue;
        const PlanEntry& entry = plan->entries[position];
        const auto n = size_t(entry.node);
        for (size_t k = 0; k < topology.inputs(n).size(); ++k)
            for (const Topology::Source& source : topology.inputs(n)[k].sources) {
                dsp_level::ModulePatch::Wire wire;
                wire.to = int32_t(position);
                wire.toPort = int32_t(k);
                wire.fromPort = source.output;
                const int32_t from = plan->entryOfNode[size_t(source.node)];
                // The source has no plan entry, so the wire is marked as coming from outside the
                // patch.
                if (from < 0) {
                    wire.from = -1;
                    wire.outside = 1;
                } else {
                    wire.from = from;
                    // Same loop group (not -1) with a source at or after this node in render order
                    // means the source has not rendered yet this block. If no unclaimed late link
                    // matches the id, the wire stays a plain link from its entry.
                    const bool late = entry.loopGroup != -1 && plan->entries[size_t(from)].loopGroup == entry.loopGroup &&
                                      source.node >= entry.node;
                    if (late) {
                        const uint64_t id = lateLinkId(topology.identityHash(n), topology.identityHash(size_t(source.node)),
                                                       source.output, int32_t(k));
                        for (size_t l = 0; l < plan->lateLinks.size(); ++l) {
                            if (usedLate[l] != 0 || plan->lateLinks[l].id != id) continue;
                            usedLate[l] = 1;
                            wire.fromPrevious = 1;
                            wire.engineAddress = low32(plan->lateLinks[l].last);
                            break;
                        }
                    }
                }
                patch.wires.push_back(wire);
            }
    }

    // Compile results and problems are written into the record. With no fitted instance both are
    // left untouched, and the record is still returned.
    if (record->compiled) {
        dsp_level::Compiler compiler(patch, sampleRate);
        compiler.compile(record->result, record->problem);
    }
    return record;
}

} // namespace se::graph
