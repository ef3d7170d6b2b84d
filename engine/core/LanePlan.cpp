/*
 * Turns a compiled topology's voice section into a LanePlan: one entry per voice node, with its
 * kernels, its input wiring and the output buffers the layout shares out. buildLanePlan first
 * counts every array's size, so the spans that entries hold into the plan's arrays never move. It
 * then makes the entries and kernels, binds the output buffers and wires each input as a constant,
 * an in-place read or a summing buffer. Last it marks linked and steady ports, pairs leaders with
 * followers and cuts the entries into runs of one loop group. KernelArena sizes its block with the
 * same `after` sums that `make` later walks, so kernels must be made in the counted order.
 */
#include "core/LanePlan.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/NodeHash.h"

namespace se::graph {

// The source port goes in the high half of one word and the input in the low half, so links
// between the same two nodes on different ports get different ids; the source identity is XORed in
// last.
uint64_t lateLinkId(uint64_t targetIdentity, uint64_t sourceIdentity, int32_t sourcePort, int32_t input) {
    const uint64_t ports = (uint64_t(uint32_t(sourcePort)) << 32) | uint64_t(uint32_t(input));
    return mix(targetIdentity + golden + mix(ports + golden)) ^ sourceIdentity;
}

// Frees only the block's memory: kernels built in it are destroyed first by LanePlan's destructor
// body, and heap kernels by heap_'s unique_ptrs.
KernelArena::~KernelArena() { ::operator delete(block_, std::align_val_t(alignment)); }

size_t KernelArena::after(size_t used, const LaneKernelMaker& maker) {
    // A maker that cannot place, or that asks for more than the block's 64-byte alignment, adds no
    // bytes; make then builds that kernel on the heap.
    if (!maker.places() || maker.alignment() > alignment) return used;
    const size_t align = maker.alignment();
    // Rounds `used` up to the kernel's alignment and adds its size; e.g. used 100, alignment 64,
    // size 200: start 128, result 328.
    return (used + align - 1) / align * align + maker.size();
}

void KernelArena::reserve(size_t bytes) {
    // With no bytes the block stays null, so holds() is false and make builds every kernel on the
    // heap.
    if (bytes == 0) return;
    block_ = static_cast<std::byte*>(::operator new(bytes, std::align_val_t(alignment)));
    size_ = bytes;
}

LaneKernel* KernelArena::make(const LaneKernelMaker& maker) {
    const size_t end = after(used_, maker);
    // end == used_ means the kernel takes no bytes in the block; end past size_ means the block is
    // full; either way the kernel is made by the maker and owned by heap_.
    if (end == used_ || end > size_) return heap_.emplace_back(maker()).get();
    // The kernel starts at the aligned offset `after` found, which is the end minus its size.
    LaneKernel* kernel = maker.place(block_ + (end - maker.size()));
    used_ = end;
    return kernel;
}

LanePlan::~LanePlan() {
    // Only kernels inside the arena's block are destroyed in place here; heap kernels are left to
    // heap_, so none is destroyed twice.
    for (PlanEntry& entry : entries)
        for (LaneKernel* kernel : entry.kernels)
            if (kernel != nullptr && kernels.holds(kernel)) kernel->~LaneKernel();
}

std::unique_ptr<LanePlan> buildLanePlan(const Topology& topology, const std::vector<int32_t>& loopGroup,
                                        const LaneBufferLayout& layout, const se_host_transport* transport,
                                        double sampleRate, bool& clocked) {
    auto plan = std::make_unique<LanePlan>();
    const size_t count = topology.size();
    // A pool buffer holds one block for each of a kernel's eight lanes; e.g. a block of 128 gives
    // 1024 floats.
    const size_t poolSize = size_t(topology.blockSize()) * lanesPerGroup;

    // Whether a link into voice node n from `link` is read a sample late: it closes a loop.
    const auto late = [&](size_t n, const Topology::Source& link) {
        // Example: node 5 in loop group 2 reading node 7, or itself, in group 2 is late, because
        // the source comes at or after it in node order; reading node 3 of the same group is not
        // late.
        return loopGroup[n] != -1 && topology.section(size_t(link.node)) == Section::Voice &&
               loopGroup[size_t(link.node)] == loopGroup[n] && size_t(link.node) >= n;
    };
    // Sizes first: every array the entries point into is made once, at its size.
    size_t entryCount = 0, inputCount = 0, outputCount = 0, sourceCount = 0, kernelBytes = 0, sums = 0;
    size_t mostInputs = 0, mostOutputs = 0;
    for (size_t n = 0; n < count; ++n) {
        if (topology.section(n) != Section::Voice) continue;
        const ModuleInfo& info = topology.info(n);
        ++entryCount;
        inputCount += info.inputs.size();
        outputCount += info.outputs.size();
        mostInputs = std::max(mostInputs, info.inputs.size());
        mostOutputs = std::max(mostOutputs, info.outputs.size());
        if (info.laneKernelMaker)
            kernelBytes = KernelArena::after(KernelArena::after(kernelBytes, info.laneKernelMaker), info.laneKernelMaker);
        for (const Topology::Input& input : topology.inputs(n)) {
            const size_t linked = input.sources.size();
            // The same test picks the summing branch below, so `sources` and the summing buffers
            // are counted for exactly the inputs wired that way.
            if (linked >= 2 || (linked == 1 && late(n, input.sources[0]))) {
                sourceCount += linked;
                ++sums;
            }
        }
    }
    // Every array is sized before any entry takes a span into it; a later resize could move its
    // storage out from under the spans.
    plan->entries.reserve(entryCount);
    plan->inputs.resize(inputCount);
    plan->sources.resize(sourceCount);
    plan->outputs.resize(outputCount);
    plan->flags.assign(2 * outputCount + inputCount, 0);
    plan->kernelInputs.assign(mostInputs, nullptr);
    plan->kernelOutputs.assign(mostOutputs, nullptr);
    plan->followerOutputs.assign(mostOutputs, nullptr);
    plan->kernels.reserve(kernelBytes);
    plan->entryOfNode.assign(count, -1);
    // Each pool buffer is a vector of its own: its floats stay put when the pool grows.
    plan->buffers.reserve(1 + layout.buffers + sums + 1);
    const auto newBuffer = [&](float value) {
        plan->buffers.emplace_back(poolSize, value);
        return plan->buffers.back().data();
    };
    // Made first, so it is buffers[0]: sources outside the voice section read it.
    float* zero = newBuffer(0.0f);

    size_t nextInput = 0, nextOutput = 0, nextFlag = 0;
    for (size_t n = 0; n < count; ++n) {
        if (topology.section(n) != Section::Voice) continue;
        const ModuleInfo& info = topology.info(n);
        PlanEntry& entry = plan->entries.emplace_back();
        entry.node = int32_t(n);
        entry.loopGroup = loopGroup[n];
        entry.inputs = {plan->inputs.data() + nextInput, info.inputs.size()};
        entry.outputBuffers = {plan->outputs.data() + nextOutput, info.outputs.size()};
        entry.flags = plan->flags.data() + nextFlag;
        nextInput += info.inputs.size();
        nextOutput += info.outputs.size();
        nextFlag += 2 * info.outputs.size() + info.inputs.size();
        // Nodes outside the voice section keep -1 here, and sourceOf reads -1 as the zero buffer.
        plan->entryOfNode[n] = int32_t(plan->entries.size() - 1);
        if (!info.laneKernelMaker) continue;
        const uint64_t idSeedHash = seedHash(topology.node(n).id);
        for (int k = 0; k < 2; ++k) {
            // Built in the node order and pair order that the size pass counted, which
            // KernelArena::make depends on.
            entry.kernels[k] = plan->kernels.make(info.laneKernelMaker);
            LaneKernel& kernel = *entry.kernels[k];
            kernel.prepare(sampleRate);
            kernel.setClock(transport);
            // This only ever sets `clocked` to true: once any kernel reports a clock, later
            // kernels do not clear it.
            if (!clocked) clocked = kernel.isClocked();
            for (int lane = 0; lane < lanesPerGroup; ++lane)
                kernel.seed(lane, moduleSeed(idSeedHash, uint32_t(lane + k * lanesPerGroup)));
        }
    }
    // The output buffers, as many as the layout shares out among the outputs.
    const size_t firstOutputBuffer = plan->buffers.size();
    // Only the zero buffer comes before these, so the layout's buffer i is buffers[1 + i].
    for (uint32_t i = 0; i < layout.buffers; ++i) newBuffer(0.0f);
    plan->outputBuffers = layout.buffers;
    for (auto& entry : plan->entries) {
        const int32_t first = layout.firstOutput[size_t(entry.node)];
        entry.buffersMade = layout.made[size_t(entry.node)] + layout.sums[size_t(entry.node)];
        for (size_t o = 0; o < entry.outputBuffers.size(); ++o)
            entry.outputBuffers[o] = plan->buffers[firstOutputBuffer + size_t(layout.bufferOf[size_t(first) + o])].data();
    }

    // Constant buffers already made, keyed by their default value.
    std::vector<std::pair<float, float*>> constants;
    size_t nextSource = 0;
    for (auto& entry : plan->entries) {
        const size_t n = size_t(entry.node);
        const auto& ports = topology.info(n).inputs;
        for (size_t k = 0; k < ports.size(); ++k) {
            PlanInput& input = entry.inputs[k];
            const auto& links = topology.inputs(n)[k].sources;
            const auto sourceOf = [&](const Topology::Source& link) {
                const int32_t sourceEntry = plan->entryOfNode[size_t(link.node)];
                PlanSource source;
                // A source without an entry reads the zero buffer, and its entry and output stay
                // -1.
                source.buffer = sourceEntry >= 0 ? plan->entries[size_t(sourceEntry)].outputBuffers[size_t(link.output)] : zero;
                if (sourceEntry >= 0) {
                    source.entry = sourceEntry;
                    source.output = link.output;
                }
                return source;
            };
            if (links.empty()) {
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
            } else if (links.size() == 1 && !late(n, links[0])) {
                const PlanSource source = sourceOf(links[0]);
                input.source = source.buffer;
                input.from = {source.entry, source.output};
            } else {
                // Several sources, or one late source: the kernel reads a summing buffer of its
                // own. Its stretch of plan->sources is taken in entry and input order, the order
                // the size pass counted.
                input.summed = true;
                input.source = newBuffer(0.0f);
                input.sampleWise = entry.loopGroup != -1;
                input.sources = {plan->sources.data() + nextSource, links.size()};
                nextSource += links.size();
                for (size_t i = 0; i < links.size(); ++i) {
                    PlanSource& source = input.sources[i] = sourceOf(links[i]);
                    source.late = late(n, links[i]);
                    if (!source.late) continue;
                    LateLinkState state;
                    state.buffer = source.buffer;
                    // The id lets a new graph take over this link's saved last samples; lateIndex
                    // refers to the state by index, so lateLinks may grow without breaking it.
                    state.id = lateLinkId(topology.identityHash(n), topology.identityHash(size_t(links[i].node)),
                                          links[i].output, int32_t(k));
                    source.lateIndex = int32_t(plan->lateLinks.size());
                    plan->lateLinks.push_back(state);
                }
            }
        }
    }

    // An output is linked when some input reads every frame of its buffer: any input but one that a
    // kernel of whole blocks takes steady, read in place. Such an input follows its source's steady flag.
    // Outputs share buffers, so an output is named by its entry and port, never by its buffer's address.
    const auto read = [&](int32_t entry, int32_t output) {
        // A source of -1 (the zero buffer) has no output to mark.
        if (entry >= 0) plan->entries[size_t(entry)].linkedOutputs()[size_t(output)] = 1;
    };
    for (auto& reader : plan->entries)
        for (size_t k = 0; k < reader.inputs.size(); ++k) {
            PlanInput& input = reader.inputs[k];
            // An input is read steady only off loops, from one in-place source, by a kernel that
            // accepts it; such an input does not mark its source linked.
            if (input.from.entry >= 0 && reader.kernels[0] && reader.loopGroup == -1 &&
                reader.kernels[0]->takesSteadyInput(int(k))) {
                input.steady = true;
                continue;
            }
            read(input.from.entry, input.from.output);
            for (const auto& source : input.sources) read(source.entry, source.output);
        }

    // A kernel leads the first kernel after it that reads its output 0 alone, through its only input,
    // in place, when it can render that block too. Off loops, an entry's outputs are read only by
    // entries after it, so rendering the follower early changes nothing it reads or anyone reads of it.
    // Each entry's first such reader is found in one pass over the readers.
    std::vector<int32_t> firstReader(plan->entries.size(), -1);
    for (size_t f = 0; f < plan->entries.size(); ++f) {
        const PlanEntry& follower = plan->entries[f];
        // A follower needs a kernel, no loop group and exactly one input, read in place from
        // output 0 of an earlier entry.
        if (!follower.kernels[0] || follower.loopGroup != -1 || follower.inputs.size() != 1) continue;
        const PlanInput& input = follower.inputs[0];
        if (input.summed || input.constant || input.steady || input.from.entry < 0 ||
            input.from.output != 0 || size_t(input.from.entry) >= f)
            continue;
        int32_t& first = firstReader[size_t(input.from.entry)];
        // f rises, so the first reader kept is the earliest.
        if (first < 0) first = int32_t(f);
    }
    for (size_t e = 0; e < plan->entries.size(); ++e) {
        PlanEntry& leader = plan->entries[e];
        // Followers always come later, so they are already marked led when their own turn comes; a
        // led entry never leads, so pairs never chain into three.
        if (!leader.kernels[0] || leader.led || leader.loopGroup != -1 || leader.outputBuffers.empty() ||
            firstReader[e] < 0)
            continue;
        PlanEntry& follower = plan->entries[size_t(firstReader[e])];
        // The leader's kernel decides whether it can render the follower's block; if it cannot,
        // the two stay unpaired.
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
        // A loop run lists the late links of its entries' summed inputs, in entry and input order.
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
