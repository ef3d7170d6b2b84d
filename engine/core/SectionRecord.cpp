#include "core/SectionRecord.h"

#include <algorithm>
#include <cmath>

#include "core/NodeHash.h"
#include "modules/hosted/HostedInstrumentModule.h"

namespace se::graph {

namespace {

// An input has a buffer of its own where its sources are summed, or where a runtime copies them in.
bool ownInputBuffer(const Topology::Input& input, SectionRecord::Inputs inputs) {
    return inputs == SectionRecord::Inputs::CopiedIn ? !input.sources.empty() : input.sources.size() >= 2;
}

} // namespace

// The port buffers of the nodes a record runs are handed out in render order: a node's outputs and
// its own input buffers take a free buffer (or a new one) at its step, and the buffers last read at
// that step are freed after it, so a record holds as many buffers as are live at once, not one per
// port. A buffer is read at its node's step (the module, then the readings of the step), and an output
// also at the steps of the nodes that read it, as an input or a setting wire. An input's own buffer is
// written and read at its node's step alone. Some buffers are never handed on:
//   - the outputs of a kind that does not write every frame of every output each call (its readers,
//     and the lane step that copies them out, would find another port's samples);
//   - the outputs of the voice mix source, which the output step writes before any node renders;
// and a visual output, which no module writes, reads the record's silent stretch;
// and some live to the end of the step: what the output step and the voice mix read after every node
// has rendered (the master's outputs, the inputs of the master and of the voice output).
// A record's section has no loops, so no node reads an output written after it.
RecordLayout layRecordBuffers(const Topology& topology, const std::vector<uint8_t>& runs,
                              SectionRecord::Inputs inputs, bool share) {
    const size_t count = topology.size();
    constexpr uint32_t none = RecordLayout::none;
    RecordLayout layout;
    layout.firstSlot.assign(count, 0);
    layout.made.assign(count, 0);
    uint32_t slots = 0;
    for (size_t n = 0; n < count; ++n) {
        if (!runs[n]) continue;
        layout.firstSlot[n] = slots;
        slots += uint32_t(topology.info(n).outputs.size() + topology.info(n).inputs.size());
    }

    // Every slot's last step (none for an input without a buffer), and whether it keeps its buffer.
    const auto end = uint32_t(count); // after every node has rendered
    std::vector<uint32_t> last(slots, none);
    std::vector<uint8_t> own(slots, 0);
    const auto readAtEnd = [&](size_t n) {
        return int32_t(n) == topology.masterNode() || int32_t(n) == topology.outNode();
    };
    for (size_t n = 0; n < count; ++n) {
        if (!runs[n]) continue;
        const ModuleInfo& info = topology.info(n);
        const bool keeps = !share || !info.writesEveryFrame || int32_t(n) == topology.voicesNode();
        uint32_t slot = layout.firstSlot[n];
        for (size_t o = 0; o < info.outputs.size(); ++o, ++slot) {
            if (share && info.outputs[o].type == PortType::Visual) continue; // reads the silent stretch
            last[slot] = int32_t(n) == topology.masterNode() ? end : uint32_t(n);
            own[slot] = keeps;
        }
        for (const Topology::Input& input : topology.inputs(n)) {
            const uint32_t at = slot++;
            if (!ownInputBuffer(input, inputs)) continue;
            last[at] = readAtEnd(n) ? end : uint32_t(n);
            own[at] = !share;
        }
    }
    for (size_t n = 0; n < count && inputs == SectionRecord::Inputs::Linked; ++n) {
        if (!runs[n]) continue;
        const uint32_t at = readAtEnd(n) ? end : uint32_t(n);
        const auto readAt = [&](const Topology::Source& source) {
            if (!runs[size_t(source.node)]) return; // a source run elsewhere reads as silence
            uint32_t& slotLast = last[layout.firstSlot[size_t(source.node)] + uint32_t(source.output)];
            slotLast = std::max(slotLast, at);
        };
        for (const Topology::Input& input : topology.inputs(n))
            for (const Topology::Source& source : input.sources) readAt(source);
        for (const Topology::SettingWire& wire : topology.settingWires(n))
            for (const Topology::Source& source : wire.sources) readAt(source);
    }

    // The shared slots by their last step (counted, then placed), and the buffers handed out in
    // render order: a node's slots take theirs before those last read at its step are freed, so no
    // port of a node shares a buffer with another port it reads or writes at that step.
    const auto freed = [&](uint32_t s) { return last[s] != none && last[s] != end && !own[s]; };
    std::vector<uint32_t> endingStart(count + 1, 0);
    for (uint32_t s = 0; s < slots; ++s)
        if (freed(s)) ++endingStart[size_t(last[s]) + 1];
    for (size_t i = 0; i < count; ++i) endingStart[i + 1] += endingStart[i];
    std::vector<uint32_t> ending(endingStart.back());
    {
        std::vector<uint32_t> at(endingStart.begin(), endingStart.end() - 1);
        for (uint32_t s = 0; s < slots; ++s)
            if (freed(s)) ending[at[size_t(last[s])]++] = s;
    }
    layout.bufferOf.assign(slots, none);
    std::vector<uint32_t> free;
    for (size_t n = 0; n < count; ++n) {
        if (!runs[n]) continue;
        const ModuleInfo& info = topology.info(n);
        const uint32_t from = layout.firstSlot[n], to = from + uint32_t(info.outputs.size() + info.inputs.size());
        for (uint32_t s = from; s < to; ++s) {
            if (last[s] == none) continue;
            if (!own[s] && !free.empty()) {
                layout.bufferOf[s] = free.back();
                free.pop_back();
            } else {
                layout.bufferOf[s] = layout.buffers++;
                ++layout.made[n];
            }
        }
        for (uint32_t k = endingStart[n]; k < endingStart[n + 1]; ++k) free.push_back(layout.bufferOf[ending[k]]);
    }
    return layout;
}

void SectionRecord::allocate(const Topology& topology, const std::vector<uint8_t>& runs, Inputs inputs,
                             const RecordLayout* given, const SectionRecord* sameNodesAs) {
    const size_t count = topology.size();
    blockSize_ = size_t(topology.blockSize());
    RecordLayout local;
    if (given == nullptr) local = layRecordBuffers(topology, runs, inputs, true);
    const RecordLayout& layout = given != nullptr ? *given : local;

    // The nodes held: those run here, and (when inputs are linked) the sources they read.
    // Records that hold the same nodes in the same order share one table of where each is held.
    if (sameNodesAs != nullptr) {
        ownIndex_ = {};
        heldIndex_ = sameNodesAs->heldIndex_;
    } else {
        ownIndex_.assign(count, -1);
        heldIndex_ = ownIndex_.data();
    }
    std::vector<uint8_t> held(runs);
    if (inputs == Inputs::Linked) {
        for (size_t n = 0; n < count; ++n) {
            if (!runs[n]) continue;
            for (const Topology::Input& input : topology.inputs(n))
                for (const Topology::Source& source : input.sources) held[size_t(source.node)] = 1;
            for (const Topology::SettingWire& wire : topology.settingWires(n))
                for (const Topology::Source& source : wire.sources) held[size_t(source.node)] = 1;
        }
    }

    // Sizes first, so that every table is allocated once.
    size_t heldCount = 0, inputCount = 0, outputCount = 0, scratch = 0;
    for (size_t n = 0; n < count; ++n) {
        if (!held[n]) continue;
        ++heldCount;
        const ModuleInfo& info = topology.info(n);
        outputCount += info.outputs.size();
        if (!runs[n]) continue;
        inputCount += info.inputs.size();
        if (!topology.settingWires(n).empty()) scratch += info.params.size();
    }
    held_.clear();
    held_.reserve(heldCount);
    buffers_.assign((size_t(layout.buffers) + 1) * blockSize_, 0.0f);
    inputPointers_.clear();
    inputPointers_.reserve(inputCount);
    outputPointers_.clear();
    outputPointers_.reserve(outputCount);
    wireScratch_.assign(scratch, 0.0f);

    float* const silence = buffers_.data();
    const auto bufferAt = [&](uint32_t slot) {
        const uint32_t buffer = layout.bufferOf[slot];
        return buffer == RecordLayout::none ? nullptr : buffers_.data() + (size_t(buffer) + 1) * blockSize_;
    };
    size_t nextScratch = 0;
    for (size_t n = 0; n < count; ++n) {
        if (!held[n]) continue;
        const ModuleInfo& info = topology.info(n);
        if (sameNodesAs == nullptr) ownIndex_[n] = int32_t(held_.size());
        Held& entry = held_.emplace_back();
        entry.outputs = uint32_t(outputPointers_.size());
        entry.inputs = uint32_t(inputPointers_.size());
        for (size_t p = 0; p < info.outputs.size(); ++p) {
            float* buffer = runs[n] ? bufferAt(layout.firstSlot[n] + uint32_t(p)) : nullptr;
            outputPointers_.push_back(buffer != nullptr ? buffer : silence);
        }
        if (!runs[n]) continue;
        if (!topology.settingWires(n).empty()) {
            entry.scratch = uint32_t(nextScratch);
            entry.scratchSize = uint32_t(info.params.size());
            nextScratch += info.params.size();
        }
        // Own input buffers now; inputs read from their sources once every output has its pointer.
        for (size_t k = 0; k < info.inputs.size(); ++k)
            inputPointers_.push_back(bufferAt(layout.firstSlot[n] + uint32_t(info.outputs.size() + k)));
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

bool SectionRecord::makeModule(const Topology& topology, size_t n, uint64_t seed, const se_host_transport* transport,
                               double sampleRate) {
    std::unique_ptr<Module>& made = held_[size_t(heldIndex_[n])].module;
    made = topology.info(n).maker();
    Module& module = *made;
    module.prepare(sampleRate);
    module.seed(seed);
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
