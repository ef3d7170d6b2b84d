#include "core/LanePlan.h"

#include <cmath>

#include "core/NodeHash.h"

namespace se::graph {

uint64_t lateLinkId(uint64_t targetIdentity, uint64_t sourceIdentity, int32_t sourcePort, int32_t input) {
    const uint64_t ports = (uint64_t(uint32_t(sourcePort)) << 32) | uint64_t(uint32_t(input));
    return mix(targetIdentity + golden + mix(ports + golden)) ^ sourceIdentity;
}

std::unique_ptr<LanePlan> buildLanePlan(const Topology& topology, const std::vector<int32_t>& loopGroup,
                                        const LaneBufferLayout& layout, const se_host_transport* transport,
                                        double sampleRate, bool& clocked) {
    auto plan = std::make_unique<LanePlan>();
    const size_t count = topology.size();
    const size_t poolSize = size_t(topology.blockSize()) * lanesPerGroup;
    const auto newBuffer = [&](float value) {
        plan->buffers.emplace_back(poolSize, value);
        return plan->buffers.back().data();
    };
    // Each pool buffer is a vector of its own: its floats stay put when the pool grows.
    float* zero = newBuffer(0.0f);
    plan->entryOfNode.assign(count, -1);

    for (size_t n = 0; n < count; ++n) {
        if (topology.section(n) != Section::Voice) continue;
        const ModuleInfo& info = topology.info(n);
        PlanEntry entry;
        entry.node = int32_t(n);
        entry.loopGroup = loopGroup[n];
        if (info.laneKernelMaker) {
            for (int k = 0; k < 2; ++k) {
                entry.kernels[k] = info.laneKernelMaker();
                LaneKernel& kernel = *entry.kernels[k];
                kernel.prepare(sampleRate);
                kernel.setClock(transport);
                if (!clocked) clocked = kernel.isClocked();
                for (int lane = 0; lane < lanesPerGroup; ++lane)
                    kernel.seed(lane, moduleSeed(topology.node(n).id, uint32_t(lane + k * lanesPerGroup)));
            }
        }
        entry.kernelInputs.assign(info.inputs.size(), nullptr);
        entry.kernelOutputs.assign(info.outputs.size(), nullptr);
        entry.steadyOutputs.assign(info.outputs.size(), 0);
        plan->entryOfNode[n] = int32_t(plan->entries.size());
        plan->entries.push_back(std::move(entry));
    }
    // The output buffers, as many as the layout shares out among the outputs.
    std::vector<float*> outputPool;
    for (uint32_t i = 0; i < layout.buffers; ++i) outputPool.push_back(newBuffer(0.0f));
    plan->outputBuffers = layout.buffers;
    for (auto& entry : plan->entries) {
        const int32_t first = layout.firstOutput[size_t(entry.node)];
        entry.buffersMade = layout.made[size_t(entry.node)] + layout.sums[size_t(entry.node)];
        for (size_t o = 0; o < topology.info(size_t(entry.node)).outputs.size(); ++o)
            entry.outputBuffers.push_back(outputPool[size_t(layout.bufferOf[size_t(first) + o])]);
    }

    std::vector<std::pair<float, float*>> constants;
    for (auto& entry : plan->entries) {
        const size_t n = size_t(entry.node);
        const auto& ports = topology.info(n).inputs;
        for (size_t k = 0; k < ports.size(); ++k) {
            PlanInput input;
            std::vector<PlanSource> sources;
            for (const Topology::Source& link : topology.inputs(n)[k].sources) {
                const int32_t sourceEntry = plan->entryOfNode[size_t(link.node)];
                PlanSource source;
                source.buffer = sourceEntry >= 0 ? plan->entries[size_t(sourceEntry)].outputBuffers[size_t(link.output)] : zero;
                if (sourceEntry >= 0) {
                    source.entry = sourceEntry;
                    source.output = link.output;
                }
                source.late = entry.loopGroup != -1 && sourceEntry >= 0 &&
                              plan->entries[size_t(sourceEntry)].loopGroup == entry.loopGroup && link.node >= entry.node;
                if (source.late) {
                    LateLinkState state;
                    state.buffer = source.buffer;
                    state.id = lateLinkId(topology.identityHash(n), topology.identityHash(size_t(link.node)), link.output,
                                          int32_t(k));
                    source.lateIndex = int32_t(plan->lateLinks.size());
                    plan->lateLinks.push_back(state);
                }
                sources.push_back(source);
            }
            if (sources.empty()) {
                const float value = ports[k].defaultValue;
                float* buffer = nullptr;
                for (const auto& [existing, pooled] : constants)
                    if (existing == value) buffer = pooled;
                if (buffer == nullptr) {
                    buffer = newBuffer(value);
                    constants.emplace_back(value, buffer);
                }
                input.source = buffer;
                input.constant = true;
            } else if (sources.size() == 1 && !sources[0].late) {
                input.source = sources[0].buffer;
                input.from = sources[0];
            } else {
                input.sum = input.source = newBuffer(0.0f);
                input.sampleWise = entry.loopGroup != -1;
                input.sources = std::move(sources);
            }
            entry.inputs.push_back(std::move(input));
        }
    }

    // An output is linked when some input reads every frame of its buffer: any input but one that a
    // kernel of whole blocks takes steady, read in place. Such an input follows its source's steady flag.
    // Outputs share buffers, so an output is named by its entry and port, never by its buffer's address.
    for (auto& entry : plan->entries) {
        entry.linkedOutputs.assign(entry.outputBuffers.size(), 0);
        entry.steadyInputs.assign(entry.inputs.size(), 0);
    }
    const auto read = [&](const PlanSource& source) {
        if (source.entry >= 0) plan->entries[size_t(source.entry)].linkedOutputs[size_t(source.output)] = 1;
    };
    for (auto& reader : plan->entries)
        for (size_t k = 0; k < reader.inputs.size(); ++k) {
            PlanInput& input = reader.inputs[k];
            if (input.from.entry >= 0 && reader.kernels[0] && reader.loopGroup == -1 &&
                reader.kernels[0]->takesSteadyInput(int(k))) {
                input.steadySource = &plan->entries[size_t(input.from.entry)].steadyOutputs[size_t(input.from.output)];
                continue;
            }
            read(input.from);
            for (const auto& source : input.sources) read(source);
        }

    // A kernel leads the first kernel after it that reads its output 0 alone, through its only input,
    // in place, when it can render that block too. Off loops, an entry's outputs are read only by
    // entries after it, so rendering the follower early changes nothing it reads or anyone reads of it.
    // Each entry's first such reader is found in one pass over the readers.
    std::vector<int32_t> firstReader(plan->entries.size(), -1);
    for (size_t f = 0; f < plan->entries.size(); ++f) {
        const PlanEntry& follower = plan->entries[f];
        if (!follower.kernels[0] || follower.loopGroup != -1 || follower.inputs.size() != 1) continue;
        const PlanInput& input = follower.inputs[0];
        if (input.sum != nullptr || input.constant || input.steadySource != nullptr || input.from.entry < 0 ||
            input.from.output != 0 || size_t(input.from.entry) >= f)
            continue;
        int32_t& first = firstReader[size_t(input.from.entry)];
        if (first < 0) first = int32_t(f);
    }
    for (size_t e = 0; e < plan->entries.size(); ++e) {
        PlanEntry& leader = plan->entries[e];
        if (!leader.kernels[0] || leader.led || leader.loopGroup != -1 || leader.outputBuffers.empty() ||
            firstReader[e] < 0)
            continue;
        PlanEntry& follower = plan->entries[size_t(firstReader[e])];
        if (leader.kernels[0]->leads(*follower.kernels[0])) {
            leader.follower = firstReader[e];
            follower.led = true;
        }
    }

    for (size_t e = 0; e < plan->entries.size();) {
        PlanGroup group;
        group.first = int32_t(e);
        const int32_t loop = plan->entries[e].loopGroup;
        group.loop = loop != -1;
        while (e < plan->entries.size() && plan->entries[e].loopGroup == loop) ++e;
        group.end = int32_t(e);
        if (group.loop)
            for (int32_t i = group.first; i < group.end; ++i)
                for (const auto& input : plan->entries[size_t(i)].inputs)
                    for (const auto& source : input.sources)
                        if (source.late) group.lateLinks.push_back(source.lateIndex);
        plan->groups.push_back(std::move(group));
    }
    return plan;
}

} // namespace se::graph
