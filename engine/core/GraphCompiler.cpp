// Validation of a filled builder as a whole, and the compile that fills a graph's parts so that it
// renders without allocating.
#include <algorithm>
#include <new>
#include <queue>

#include "core/Graph.h"
#include "core/LaneBuffers.h"
#include "core/MemoryBudget.h"
#include "core/NodeOrder.h"
#include "core/VoiceModules.h"
#include "modules/TypeNames.h"

namespace se::graph {
namespace {

bool isPortLink(const PatchBuilder::Link& link) { return link.toInput >= 0; }

PortType outputType(const PatchBuilder& builder, const PatchBuilder::Link& link) {
    return builder.nodes[size_t(link.fromNode)].info->outputs[size_t(link.fromPort)].type;
}

void fail(LoadError& error, se_load_code code, std::string node, std::string item, std::string_view detail) {
    error = {code, std::move(node), std::move(item), std::string(detail), {}};
}

// The section of every node; kinds that run anywhere take the section of their neighbours, and
// those left alone run in the voice section.
//
// The rule is a sweep over the links in list order, repeated until a sweep changes nothing: a link
// gives an undecided end the section of its decided end. Where an undecided node sits between two
// sections, the first link to reach it wins, so the order matters. Sweeping in full would take a
// pass per node of a long chain listed backwards; instead the sweep is followed event by event: a
// link can only act at a moment when one of its ends has just been decided, at its place in the
// current sweep (after the link that decided it) or else in the next one.
std::vector<Section> resolveSections(const PatchBuilder& builder) {
    const size_t count = builder.nodes.size();
    std::vector<int8_t> sections(count);
    constexpr int8_t undecided = -1;
    for (size_t i = 0; i < count; ++i) {
        const ModuleInfo& info = *builder.nodes[i].info;
        const Section section = info.notes ? Section::Notes : info.global ? Section::Global : Section::Voice;
        sections[i] = info.any ? undecided : int8_t(section);
    }

    // The links that carry a section, and every node's such links in list order.
    const auto& links = builder.links;
    const auto carries = [&](const PatchBuilder::Link& link) {
        return isPortLink(link) && outputType(builder, link) != PortType::Visual;
    };
    std::vector<uint32_t> start(count + 1, 0);
    for (const auto& link : links) {
        if (!carries(link)) continue;
        ++start[size_t(link.fromNode) + 1];
        ++start[size_t(link.toNode) + 1];
    }
    for (size_t i = 0; i < count; ++i) start[i + 1] += start[i];
    std::vector<uint32_t> touching(start[count]);
    {
        std::vector<uint32_t> at(start.begin(), start.end() - 1);
        for (size_t l = 0; l < links.size(); ++l) {
            if (!carries(links[l])) continue;
            touching[at[size_t(links[l].fromNode)]++] = uint32_t(l);
            touching[at[size_t(links[l].toNode)]++] = uint32_t(l);
        }
    }

    // Moments of the sweep as (sweep << 32 | link), earliest first.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> moments;
    for (size_t l = 0; l < links.size(); ++l)
        if (carries(links[l])) moments.push(uint64_t(l));
    const auto decided = [&](int32_t node, uint64_t when) {
        const uint64_t sweep = when >> 32, link = when & 0xFFFFFFFFu;
        for (uint32_t k = start[size_t(node)]; k < start[size_t(node) + 1]; ++k) {
            const uint32_t other = touching[k];
            moments.push(other > link ? (sweep << 32 | other) : ((sweep + 1) << 32 | other));
        }
    };
    while (!moments.empty()) {
        const uint64_t when = moments.top();
        moments.pop();
        const auto& link = links[size_t(when & 0xFFFFFFFFu)];
        int8_t& from = sections[size_t(link.fromNode)];
        int8_t& to = sections[size_t(link.toNode)];
        if (from == undecided && to != undecided) {
            from = to;
            decided(link.fromNode, when);
        } else if (to == undecided && from != undecided) {
            to = from;
            decided(link.toNode, when);
        }
    }
    std::vector<Section> resolved(sections.size());
    for (size_t i = 0; i < sections.size(); ++i)
        resolved[i] = sections[i] == undecided ? Section::Voice : Section(sections[i]);
    return resolved;
}

// Every node's linked inputs, and those of them with several sources.
std::vector<LinkedInputs> linkedInputs(const PatchBuilder& builder) {
    const size_t count = builder.nodes.size();
    std::vector<uint32_t> first(count + 1, 0);
    for (size_t i = 0; i < count; ++i) first[i + 1] = first[i] + uint32_t(builder.nodes[i].info->inputs.size());
    std::vector<uint32_t> sources(first[count], 0);
    for (const auto& link : builder.links)
        if (isPortLink(link)) ++sources[first[size_t(link.toNode)] + uint32_t(link.toInput)];
    std::vector<LinkedInputs> linked(count);
    for (size_t i = 0; i < count; ++i) {
        for (uint32_t k = first[i]; k < first[i + 1]; ++k) {
            linked[i].linked += sources[k] >= 1;
            linked[i].summed += sources[k] >= 2;
        }
    }
    return linked;
}

// What validation finds out about a patch that compiles: the sections, the render order and the
// loop groups, all in builder numbering.
struct Layout {
    std::vector<Section> sections;
    std::vector<int32_t> order;
    std::vector<int32_t> loopGroup;
    LaneBufferLayout laneBuffers; // the lane runtime's only
    Topology topology;
    RecordLayout voiceRecords, globalRecord; // the port buffers of the section records
    uint64_t bytes = 0;           // the memory the graph will hold, as the budget counts it
};

// Validates the whole patch; fills the layout on success.
bool validate(const PatchBuilder& builder, bool lanes, bool shareLaneBuffers, int32_t blockSize, double sampleRate,
              HeldMemory held, Layout& layout, LoadError& error) {
    if (builder.ranOutOfMemory()) {
        fail(error, SE_LOAD_BUSY, "", "", loadText::outOfMemory);
        return false;
    }
    if (builder.error.code != SE_LOAD_OK) {
        error = builder.error;
        return false;
    }

    bool haveOutput = false;
    for (const auto& node : builder.nodes) {
        if (node.info->type != typeNames::output) continue;
        if (haveOutput) {
            fail(error, SE_LOAD_OUTPUT_STRUCTURE, node.id, "", loadText::severalOutputs);
            return false;
        }
        haveOutput = true;
    }
    if (!haveOutput) {
        fail(error, SE_LOAD_OUTPUT_STRUCTURE, "", "", loadText::noOutput);
        return false;
    }

    layout.sections = resolveSections(builder);
    const auto& sections = layout.sections;
    for (const auto& link : builder.links) {
        if (!isPortLink(link) || outputType(builder, link) == PortType::Visual) continue;
        const bool touchesAny = builder.nodes[size_t(link.fromNode)].info->any || builder.nodes[size_t(link.toNode)].info->any;
        if (touchesAny && sections[size_t(link.fromNode)] != sections[size_t(link.toNode)]) {
            fail(error, SE_LOAD_SECTION_MISMATCH, builder.nodes[size_t(link.toNode)].id, link.id,
                 loadText::visualInTwoSections);
            return false;
        }
    }

    bool haveMaster = false, haveVoices = false, haveGlobal = false;
    for (size_t i = 0; i < builder.nodes.size(); ++i) {
        const auto& node = builder.nodes[i];
        for (auto [type, seen] : {std::pair{typeNames::master, &haveMaster}, std::pair{typeNames::voices, &haveVoices}}) {
            if (node.info->type != type) continue;
            if (*seen) {
                fail(error, SE_LOAD_OUTPUT_STRUCTURE, node.id, "", loadText::severalOf(type));
                return false;
            }
            *seen = true;
        }
        haveGlobal = haveGlobal || sections[i] == Section::Global;
    }
    if (haveGlobal && !haveMaster) {
        fail(error, SE_LOAD_OUTPUT_STRUCTURE, "", "", loadText::effectsNeedMaster);
        return false;
    }

    layout.loopGroup.assign(builder.nodes.size(), -1);
    if (!orderNodes(builder, layout.order)) {
        std::vector<int32_t> loopOrder;
        LoadError feedback;
        if (lanes && checkFeedback(builder, sections, loopOrder, layout.loopGroup, feedback)) {
            layout.order = std::move(loopOrder);
        } else if (lanes && feedback.code != SE_LOAD_CYCLE) {
            error = std::move(feedback);
            return false;
        } else {
            std::vector<uint8_t> placed(builder.nodes.size(), 0);
            for (int32_t node : layout.order) placed[size_t(node)] = 1;
            std::string left;
            for (size_t i = 0; i < builder.nodes.size(); ++i) {
                if (placed[i]) continue;
                if (!left.empty()) left += ',';
                left += builder.nodes[i].id;
            }
            fail(error, SE_LOAD_CYCLE, left, "", loadText::cycle);
            if (lanes) {
                error.loop = std::move(feedback.loop);
            } else {
                for (int32_t node : loopNodes(builder)) error.loop.push_back(builder.nodes[size_t(node)].id);
            }
            return false;
        }
    }

    // A kind whose module class is not built yet cannot be played.
    for (const auto& node : builder.nodes) {
        if (!node.info->maker) {
            fail(error, SE_LOAD_UNKNOWN_TYPE, node.id, "", node.info->type);
            return false;
        }
    }

    // The whole patch must fit the memory a sound may have beside the graph it replaces, which stays
    // while this one takes its state over; the node whose share passes it is named. The lane
    // runtime's output buffers are shared by outputs whose lives do not overlap, and so are the
    // section records' port buffers: each node counts those it adds.
    const std::vector<LinkedInputs> linked = linkedInputs(builder);
    if (lanes) layout.laneBuffers = layLaneBuffers(builder, layout.order, sections, layout.loopGroup, shareLaneBuffers);
    layout.topology = Topology(builder, layout.order, sections, blockSize);
    const Topology& topology = layout.topology;
    {
        std::vector<uint8_t> voice(topology.size()), global(topology.size());
        for (size_t n = 0; n < topology.size(); ++n) {
            voice[n] = topology.section(n) == Section::Voice && (!lanes || !topology.info(n).laneKernelMaker);
            global[n] = topology.isGlobal(n);
        }
        const auto voiceInputs = lanes ? SectionRecord::Inputs::CopiedIn : SectionRecord::Inputs::Linked;
        layout.voiceRecords = layRecordBuffers(topology, voice, voiceInputs, shareLaneBuffers);
        layout.globalRecord = layRecordBuffers(topology, global, SectionRecord::Inputs::Linked, shareLaneBuffers);
    }
    uint64_t bytes = graphMemory(lanes, blockSize);
    for (size_t i = 0; i < builder.nodes.size(); ++i) {
        const auto r = size_t(topology.renderIndex(int32_t(i)));
        const int64_t laneBuffers = lanes ? int64_t(layout.laneBuffers.made[r] + layout.laneBuffers.sums[r]) : -1;
        const int64_t recordBuffers = layout.voiceRecords.made[r] + layout.globalRecord.made[r];
        bytes += nodeMemory(*builder.nodes[i].info, sections[i], lanes, blockSize, sampleRate, linked[i], laneBuffers,
                            recordBuffers);
        if (held.replaced + bytes > soundMemoryBudget) {
            fail(error, SE_LOAD_OUTPUT_STRUCTURE, builder.nodes[i].id, "", loadText::needsMoreMemory);
            return false;
        }
    }
    // What else the engine holds goes once the audio thread has taken the waiting graphs over: until
    // then a patch that fits beside the graph it replaces, but not beside everything, must wait.
    if (held.replaced + held.waiting + bytes > soundMemoryBudget) {
        fail(error, SE_LOAD_BUSY, "", "", loadText::stillLoading);
        return false;
    }
    layout.bytes = bytes;
    return true;
}

} // namespace

std::unique_ptr<Graph> compile(const PatchBuilder& builder, int32_t blockSize, LoadError& error, Runtime runtime,
                               double sampleRate, bool shareLaneBuffers, HeldMemory held) try {
    const bool lanes = runtime != Runtime::Classic;
    Layout layout;
    if (!validate(builder, lanes, shareLaneBuffers, blockSize, sampleRate, held, layout, error))
        return nullptr;

    std::unique_ptr<Graph> graph(new Graph());
    Graph& g = *graph;
    g.memoryFigure_ = layout.bytes;
    g.topology_ = std::move(layout.topology);
    const Topology& topology = g.topology_;
    g.readings_.build(topology, builder);

    // Loop groups in render order.
    std::vector<int32_t> loopGroup(topology.size());
    for (size_t b = 0; b < topology.size(); ++b) loopGroup[size_t(topology.renderIndex(int32_t(b)))] = layout.loopGroup[b];

    bool clocked = g.voices_.build(topology, g.readings_, lanes ? &layout.laneBuffers : nullptr, loopGroup,
                                   &g.transport_, sampleRate, &layout.voiceRecords);
    clocked = g.global_.build(topology, g.readings_, &g.transport_, sampleRate, &layout.globalRecord) || clocked;
    g.recordBuffers_.resize(topology.size());
    for (size_t n = 0; n < topology.size(); ++n)
        g.recordBuffers_[n] = layout.voiceRecords.made[n] + layout.globalRecord.made[n];
    layout.voiceRecords = {};
    layout.globalRecord = {};
    g.clocked_ = clocked;

    if (lanes) {
        for (const auto& link : builder.links) {
            const int32_t from = topology.renderIndex(link.fromNode);
            const int32_t to = topology.renderIndex(link.toNode);
            const int32_t group = loopGroup[size_t(from)];
            if (group >= 0 && group == loopGroup[size_t(to)] && from >= to)
                g.lateLinks_.push_back({link.id, topology.node(size_t(from)).id, topology.node(size_t(to)).id, group});
        }
    }

    g.notes_.build(topology, builder, g.readings_, sampleRate, shareLaneBuffers);
    // The compiled runtime renders as the lane runtime for now; its voice modules are compiled and
    // dropped, so that the compile runs on every patch it would play.
    if (runtime == Runtime::Compiled) (void)compileVoiceModules(g, sampleRate);
    error = {};
    return graph;
} catch (const std::bad_alloc&) { // memory ran out: what was built is freed on the way out
    fail(error, SE_LOAD_OUTPUT_STRUCTURE, "", "", loadText::needsMoreMemory);
    return nullptr;
}

} // namespace se::graph
