/*
 * Builds and renders the record of modules that run once per patch after the voice mix, and routes
 * host events to the hosted plug-ins among them. build makes one SectionRecord over the global
 * nodes, binds each hosted module to the render callback, user data and parameters the topology
 * holds for it, and files it as an instrument when it has a "notes" input, otherwise as an effect.
 * render fills the voices node's outputs with the voice mix, processes every other global node in
 * topology order, and copies the master's outputs out. build must run first: render, hosted and
 * setPluginParameter dereference topology_ and record_.
 */
#include "core/GlobalSection.h"

#include <algorithm>
#include <cmath>

#include "modules/hosted/HostedInstrumentModule.h"

namespace se::graph {
namespace {

// A hosted module counts as an instrument exactly when findInput locates an input named "notes".
bool takesNotes(const ModuleInfo& info) { return info.findInput("notes") >= 0; }

// Instrument n gets bit n + 1, so bit 0 is never an instrument's: n = 0 gives 0x0002, and n = 14,
// 20 or anything beyond 14 all give 0x8000.
uint16_t instrumentBit(size_t n) { return uint16_t(1u << (std::min<size_t>(n, 14) + 1)); }

} // namespace

bool GlobalSection::build(const Topology& topology, GraphReadings& readings, se_host_transport* transport,
                          double sampleRate, const RecordLayout* recordLayout) {
    topology_ = &topology;
    readings_ = &readings;
    // topology_ and readings_ are set even here, but record_ is not made, so record() stays null.
    if (!topology.hasGlobal()) return false;
    record_ = std::make_unique<SectionRecord>();
    const auto runs = [&](size_t n) { return topology.section(n) == Section::Global; };
    const bool clocked = record_->build(topology, runs, SectionRecord::Inputs::Linked, uint32_t(voiceCount),
                                        transport, sampleRate, recordLayout);
    for (size_t n = 0; n < topology.size(); ++n) {
        const ModuleInfo& info = topology.info(n);
        // Skips nodes that are not hosted and nodes the record holds no module for, such as those
        // outside the global section.
        if (!info.hosted || !record_->module(n)) continue;
        bindHosted(topology, n, transport);
        (takesNotes(info) ? hostedInstruments_ : hostedEffects_).push_back(int32_t(n));
    }
    return clocked;
}

void GlobalSection::bindHosted(const Topology& topology, size_t n, se_host_transport* transport) {
    // Every hosted node, instrument or effect, is treated as a HostedInstrumentModule.
    auto& module = static_cast<HostedInstrumentModule&>(*record_->module(n));
    const Topology::Hosted& source = topology.hosted(n);
    module.render = source.render;
    module.userData = source.renderContext;
    module.paramsCallback = source.paramsCallback;
    module.transport = transport;
    // Host parameters past maxHostParams are dropped, and paramCount records only the ones kept.
    const size_t count = std::min(source.hostParams.size(), maxHostParams);
    for (size_t i = 0; i < count; ++i) {
        const HostParam& param = source.hostParams[i];
        HostedInstrumentModule::ParamSlot& slot = module.params[i];
        // Resets the slot first, so any field not copied below starts from its default rather than
        // from an earlier binding.
        slot = {};
        slot.address = param.address;
        slot.value = param.value;
        slot.min = param.min;
        slot.max = param.max;
        slot.logarithmic = param.logarithmic;
    }
    module.paramCount = int32_t(count);
}

HostedInstrumentModule& GlobalSection::hosted(int32_t node) const {
    return static_cast<HostedInstrumentModule&>(*record_->module(size_t(node)));
}

void GlobalSection::render(const float* voiceLeft, const float* voiceRight, float* outLeft, float* outRight,
                           int32_t frames, uint64_t sampleTime) {
    const Topology& topology = *topology_;
    const int32_t master = topology.masterNode();
    // Without a master the voice mix passes straight out, and queued host events are cleared so
    // they do not pile up between pieces.
    if (master < 0) {
        std::copy_n(voiceLeft, frames, outLeft);
        std::copy_n(voiceRight, frames, outRight);
        clearHostEvents();
        return;
    }
    SectionRecord& record = *record_;
    const int32_t voices = topology.voicesNode();
    if (voices >= 0) {
        // The voices node is not processed: its two outputs are filled from the mix here, which is
        // why the loop below skips it.
        std::copy_n(voiceLeft, frames, record.outputs(size_t(voices))[0]);
        std::copy_n(voiceRight, frames, record.outputs(size_t(voices))[1]);
        // The voices' mix is the head of the section's wires: its level is read like any output's.
        readings_->recordNode(record, size_t(voices), frames, 0);
    }
    for (size_t j = 0; j < topology.size(); ++j) {
        if (!topology.isGlobal(j) || int32_t(j) == voices) continue;
        // Nodes run in topology order, so a node's inputs have already been written earlier in
        // this same call.
        record.process(topology, j, frames, sampleTime, false);
        readings_->recordNode(record, j, frames, 0);
    }
    std::copy_n(record.outputs(size_t(master))[0], frames, outLeft);
    std::copy_n(record.outputs(size_t(master))[1], frames, outRight);
}

bool GlobalSection::queueHostEvent(HostEventKind kind, uint8_t note, uint32_t offset, uint16_t mask,
                                   float velocity) {
    bool queued = true;
    for (size_t n = 0; n < hostedInstruments_.size(); ++n) {
        if (!(mask & instrumentBit(n))) continue;
        const se_host_event event{offset, uint8_t(kind), note, velocity};
        // The call comes before `&& queued`, so every selected instrument still gets the event
        // after one queue refuses; the result is false if any refused.
        queued = hosted(hostedInstruments_[n]).queueEvent(event) && queued;
    }
    return queued;
}

void GlobalSection::clearHostEvents() {
    for (int32_t node : hostedInstruments_) hosted(node).clearEvents();
}

void* GlobalSection::instrumentId(int n) const {
    if (n < 0 || size_t(n) >= hostedInstruments_.size()) return nullptr;
    return hosted(hostedInstruments_[size_t(n)]).userData;
}

void GlobalSection::flushRemovedInstruments(const GlobalSection& incoming, float* scratchLeft, float* scratchRight,
                                            int32_t frames) {
    for (int32_t node : hostedInstruments_) {
        HostedInstrumentModule& module = hosted(node);
        // A module without a render callback cannot render its release, so it is skipped.
        if (module.render == nullptr) continue;
        bool kept = false;
        for (int32_t other : incoming.hostedInstruments_)
            kept = kept || incoming.hosted(other).userData == module.userData;
        if (!kept) module.release(scratchLeft, scratchRight, frames);
    }
}

bool GlobalSection::setPluginParameter(size_t n, uint32_t slot, float value) {
    // Only a node that is not hosted, or has no record or module, yields false; an ignored value
    // still returns true below.
    if (!topology_->info(n).hosted || !record_ || !record_->module(n)) return false;
    HostedInstrumentModule& module = hosted(int32_t(n));
    // NaN and out-of-range slots are dropped silently but still count as handled.
    if (std::isnan(value) || slot >= uint32_t(module.paramCount)) return true;
    auto& param = module.params[slot];
    const float v = value > param.max ? param.max : value;
    // Clamps into the slot's range: with min 0 and max 1, 1.5 becomes 1 and -0.2 becomes 0.
    param.value = v < param.min ? param.min : v;
    return true;
}

void GlobalSection::swapNodeState(GlobalSection& old, size_t mine, size_t theirs) {
    // With no global record on either side there is no state to swap.
    if (!record_ || !old.record_) return;
    Module* a = record_->module(mine);
    Module* b = old.record_->module(theirs);
    if (a && b) a->swapState(*b);
}

} // namespace se::graph
