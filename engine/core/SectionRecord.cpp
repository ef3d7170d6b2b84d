#include "core/SectionRecord.h"

#include <algorithm>
#include <cmath>

#include "core/NodeHash.h"
#include "modules/hosted/HostedInstrumentModule.h"

namespace se::graph {

void SectionRecord::allocate(const Topology& topology) {
    const size_t count = topology.size();
    blockSize_ = size_t(topology.blockSize());
    modules_.resize(count);
    outputStorage_.resize(count);
    inputSums_.resize(count);
    inputPointers_.resize(count);
    outputPointers_.resize(count);
    wireScratch_.resize(count);
    for (size_t n = 0; n < count; ++n) {
        const ModuleInfo& info = topology.info(n);
        outputStorage_[n].assign(blockSize_ * info.outputs.size(), 0.0f);
        inputSums_[n].assign(blockSize_ * info.inputs.size(), 0.0f);
        outputPointers_[n].resize(info.outputs.size());
        for (size_t p = 0; p < info.outputs.size(); ++p) outputPointers_[n][p] = outputStorage_[n].data() + p * blockSize_;
        if (!topology.settingWires(n).empty()) wireScratch_[n].assign(info.params.size(), 0.0f);
    }
    for (size_t n = 0; n < count; ++n) {
        const auto& nodeInputs = topology.inputs(n);
        inputPointers_[n].resize(nodeInputs.size());
        for (size_t k = 0; k < nodeInputs.size(); ++k) {
            const auto& sources = nodeInputs[k].sources;
            if (sources.size() == 1)
                inputPointers_[n][k] = outputPointers_[size_t(sources[0].node)][size_t(sources[0].output)];
            else if (sources.empty())
                inputPointers_[n][k] = topology.constantInput(n, k);
            else
                inputPointers_[n][k] = inputBuffer(n, k);
        }
    }
}

bool SectionRecord::makeModule(const Topology& topology, size_t n, uint32_t seedVoice,
                               const se_host_transport* transport, double sampleRate) {
    modules_[n] = topology.info(n).maker();
    Module& module = *modules_[n];
    module.prepare(sampleRate);
    module.seed(moduleSeed(topology.node(n).id, seedVoice));
    ClockedModule* clocked = module.asClocked();
    if (clocked == nullptr) return false;
    clocked->transport = transport;
    return true;
}

void SectionRecord::readInputsFromOwnBuffers(const Topology& topology, size_t n) {
    const auto& nodeInputs = topology.inputs(n);
    for (size_t k = 0; k < nodeInputs.size(); ++k)
        inputPointers_[n][k] = nodeInputs[k].sources.empty() ? topology.constantInput(n, k) : inputBuffer(n, k);
}

bool SectionRecord::anyBusy() const {
    for (const auto& module : modules_)
        if (module && module->busy()) return true;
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
            const float* from = outputPointers_[size_t(source.node)][size_t(source.output)];
            for (int32_t f = 0; f < frames; ++f) sum[f] += from[f];
        }
    }
    const float* settings = topology.settingWires(n).empty() ? topology.values(n) : applyWires(topology, n, frames);
    const ProcessBlock block{inputPointers_[n].data(), outputPointers_[n].data(), settings, frames,
                             &voice_,                  sampleTime,                eventPlayed};
    modules_[n]->process(block);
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
            sum += outputPointers_[size_t(source.node)][size_t(source.output)][frames - 1];
        return std::isnan(sum) ? 0.0f : sum;
    };
    if (info.hosted) {
        if (auto* hosted = static_cast<HostedInstrumentModule*>(modules_[n].get())) {
            for (const Topology::SettingWire& wire : topology.settingWires(n)) {
                if (wire.setting < 0 || wire.setting >= hosted->paramCount) continue;
                auto& slot = hosted->params[wire.setting];
                slot.modulation = lastSum(wire);
                slot.modulated = 1;
            }
        }
        return topology.values(n);
    }
    std::vector<float>& scratch = wireScratch_[n];
    std::copy_n(topology.values(n), scratch.size(), scratch.begin());
    for (const Topology::SettingWire& wire : topology.settingWires(n)) {
        const ParamInfo& param = info.params[size_t(wire.setting)];
        const float x = 0.5f * lastSum(wire);
        scratch[size_t(wire.setting)] = clampAndSnap(param, scratch[size_t(wire.setting)] + (param.max - param.min) * x);
    }
    return scratch.data();
}

} // namespace se::graph
