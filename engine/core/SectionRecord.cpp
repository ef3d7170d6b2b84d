#include "core/SectionRecord.h"

#include <algorithm>
#include <cmath>

#include "core/NodeHash.h"
#include "modules/hosted/HostedInstrumentModule.h"

namespace se::graph {

void SectionRecord::allocate(const Topology& topology, const std::vector<uint8_t>& runs, Inputs inputs) {
    const size_t count = topology.size();
    blockSize_ = size_t(topology.blockSize());
    const bool copiedIn = inputs == Inputs::CopiedIn;
    // An input has a buffer of its own where its sources are summed, or where a runtime copies them in.
    const auto ownBuffer = [&](const Topology::Input& input) {
        return copiedIn ? !input.sources.empty() : input.sources.size() >= 2;
    };

    // The nodes held: those run here, and (when inputs are linked) the sources they read.
    heldIndex_.assign(count, -1);
    std::vector<uint8_t> held(runs);
    if (!copiedIn) {
        for (size_t n = 0; n < count; ++n) {
            if (!runs[n]) continue;
            for (const Topology::Input& input : topology.inputs(n))
                for (const Topology::Source& source : input.sources) held[size_t(source.node)] = 1;
            for (const Topology::SettingWire& wire : topology.settingWires(n))
                for (const Topology::Source& source : wire.sources) held[size_t(source.node)] = 1;
        }
    }

    // Sizes first, so that every buffer lives in one allocation. Where a runtime copies the inputs in,
    // it also copies the outputs out right after each node renders, so the nodes run here take turns
    // with one set of port buffers, as many as the node with the most of them needs.
    size_t heldCount = 0, floats = 0, inputCount = 0, outputCount = 0, scratch = 0, mostPorts = 0;
    for (size_t n = 0; n < count; ++n) {
        if (!held[n]) continue;
        ++heldCount;
        const ModuleInfo& info = topology.info(n);
        outputCount += info.outputs.size();
        if (!runs[n]) continue;
        inputCount += info.inputs.size();
        size_t ports = info.outputs.size();
        for (const Topology::Input& input : topology.inputs(n)) ports += ownBuffer(input) ? 1 : 0;
        floats += blockSize_ * ports;
        mostPorts = std::max(mostPorts, ports);
        if (!topology.settingWires(n).empty()) scratch += info.params.size();
    }
    floats = blockSize_ + (copiedIn ? blockSize_ * mostPorts : floats);
    held_.clear();
    held_.reserve(heldCount);
    buffers_.assign(floats, 0.0f);
    inputPointers_.clear();
    inputPointers_.reserve(inputCount);
    outputPointers_.clear();
    outputPointers_.reserve(outputCount);
    wireScratch_.assign(scratch, 0.0f);

    float* const silence = buffers_.data();
    size_t nextFloat = blockSize_, nextScratch = 0;
    for (size_t n = 0; n < count; ++n) {
        if (!held[n]) continue;
        const ModuleInfo& info = topology.info(n);
        if (copiedIn) nextFloat = blockSize_;
        heldIndex_[n] = int32_t(held_.size());
        Held& entry = held_.emplace_back();
        entry.outputs = uint32_t(outputPointers_.size());
        entry.inputs = uint32_t(inputPointers_.size());
        for (size_t p = 0; p < info.outputs.size(); ++p) {
            outputPointers_.push_back(runs[n] ? buffers_.data() + nextFloat : silence);
            nextFloat += runs[n] ? blockSize_ : 0;
        }
        if (!runs[n]) continue;
        if (!topology.settingWires(n).empty()) {
            entry.scratch = uint32_t(nextScratch);
            entry.scratchSize = uint32_t(info.params.size());
            nextScratch += info.params.size();
        }
        // Own input buffers now; inputs read from their sources once every output has its pointer.
        const auto& nodeInputs = topology.inputs(n);
        for (size_t k = 0; k < nodeInputs.size(); ++k) {
            if (ownBuffer(nodeInputs[k])) {
                inputPointers_.push_back(buffers_.data() + nextFloat);
                nextFloat += blockSize_;
            } else {
                inputPointers_.push_back(nullptr);
            }
        }
    }
    for (size_t n = 0; n < count; ++n) {
        if (!runs[n]) continue;
        const auto& nodeInputs = topology.inputs(n);
        const float** pointers = inputPointers_.data() + held_[size_t(heldIndex_[n])].inputs;
        for (size_t k = 0; k < nodeInputs.size(); ++k) {
            if (pointers[k] != nullptr) continue;
            const auto& sources = nodeInputs[k].sources;
            pointers[k] = sources.empty() ? topology.constantInput(n, k)
                                          : outputs(size_t(sources[0].node))[size_t(sources[0].output)];
        }
    }
}

bool SectionRecord::makeModule(const Topology& topology, size_t n, uint32_t seedVoice,
                               const se_host_transport* transport, double sampleRate) {
    std::unique_ptr<Module>& made = held_[size_t(heldIndex_[n])].module;
    made = topology.info(n).maker();
    Module& module = *made;
    module.prepare(sampleRate);
    module.seed(moduleSeed(topology.node(n).id, seedVoice));
    ClockedModule* clocked = module.asClocked();
    if (clocked == nullptr) return false;
    clocked->transport = transport;
    return true;
}

bool SectionRecord::anyBusy() const {
    for (const Held& held : held_)
        if (held.module && held.module->busy()) return true;
    return false;
}

void SectionRecord::process(const Topology& topology, size_t n, int32_t frames, uint64_t sampleTime,
                            bool eventPlayed) {
    const auto& nodeInputs = topology.inputs(n);
    for (size_t k = 0; k < nodeInputs.size(); ++k) {
        const auto& sources = nodeInputs[k].sources;
        if (sources.size() < 2) continue;
        float* sum = inputBuffer(n, k);
        std::fill_n(sum, frames, 0.0f);
        for (const Topology::Source& source : sources) {
            const float* from = outputs(size_t(source.node))[size_t(source.output)];
            for (int32_t f = 0; f < frames; ++f) sum[f] += from[f];
        }
    }
    const float* settings = topology.settingWires(n).empty() ? topology.values(n) : applyWires(topology, n, frames);
    const Held& held = held_[size_t(heldIndex_[n])];
    const ProcessBlock block{inputPointers_.data() + held.inputs, outputPointers_.data() + held.outputs,
                             settings,                            frames,
                             &voice_,                             sampleTime,
                             eventPlayed};
    held.module->process(block);
}

// The settings a node with setting wires gets for this call (block rate): each wired setting moves
// around its stored value by half its range times the sum of its sources' last samples. A hosted
// plug-in takes the sums as the modulation of its parameters instead.
const float* SectionRecord::applyWires(const Topology& topology, size_t n, int32_t frames) {
    const ModuleInfo& info = topology.info(n);
    const auto lastSum = [&](const Topology::SettingWire& wire) {
        if (frames < 1) return 0.0f;
        float sum = 0;
        for (const Topology::Source& source : wire.sources)
            sum += outputs(size_t(source.node))[size_t(source.output)][frames - 1];
        return std::isnan(sum) ? 0.0f : sum;
    };
    if (info.hosted) {
        if (auto* hosted = static_cast<HostedInstrumentModule*>(module(n))) {
            for (const Topology::SettingWire& wire : topology.settingWires(n)) {
                if (wire.setting < 0 || wire.setting >= hosted->paramCount) continue;
                auto& slot = hosted->params[wire.setting];
                slot.modulation = lastSum(wire);
                slot.modulated = 1;
            }
        }
        return topology.values(n);
    }
    const Held& held = held_[size_t(heldIndex_[n])];
    const std::span<float> scratch(wireScratch_.data() + held.scratch, held.scratchSize);
    std::copy_n(topology.values(n), scratch.size(), scratch.begin());
    for (const Topology::SettingWire& wire : topology.settingWires(n)) {
        const ParamInfo& param = info.params[size_t(wire.setting)];
        const float x = 0.5f * lastSum(wire);
        scratch[size_t(wire.setting)] = clampAndSnap(param, scratch[size_t(wire.setting)] + (param.max - param.min) * x);
    }
    return scratch.data();
}

} // namespace se::graph
