// Validation and compile of a filled builder into a graph that renders without allocating.
#include <algorithm>

#include "core/Graph.h"
#include "core/NodeHash.h"
#include "core/NodeOrder.h"
#include "modules/hosted/HostedInstrumentModule.h"

namespace se::graph {
namespace {

constexpr int32_t sectionVoice = 0, sectionGlobal = 1, sectionNotes = 2, undecided = -1;

bool isPortLink(const PatchBuilder::Link& link) { return link.toInput >= 0; }

PortType outputType(const PatchBuilder& builder, const PatchBuilder::Link& link) {
    return builder.nodes[size_t(link.fromNode)].info->outputs[size_t(link.fromPort)].type;
}

bool hasInputNamed(const ModuleInfo& info, const char* name) { return info.findInput(name) >= 0; }

void fail(LoadError& error, int32_t code, std::string node, std::string item, std::string detail) {
    error = {code, std::move(node), std::move(item), std::move(detail)};
}

// The section of every node; kinds that run anywhere take the section of their neighbours.
std::vector<int32_t> resolveSections(const PatchBuilder& builder) {
    std::vector<int32_t> sections(builder.nodes.size());
    for (size_t i = 0; i < builder.nodes.size(); ++i) {
        const ModuleInfo& info = *builder.nodes[i].info;
        sections[i] = info.any ? undecided : info.notes ? sectionNotes : info.global ? sectionGlobal : sectionVoice;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& link : builder.links) {
            if (!isPortLink(link) || outputType(builder, link) == PortType::Visual) continue;
            int32_t& from = sections[size_t(link.fromNode)];
            int32_t& to = sections[size_t(link.toNode)];
            if (from == undecided && to != undecided) {
                from = to;
                changed = true;
            } else if (to == undecided && from != undecided) {
                to = from;
                changed = true;
            }
        }
    }
    for (int32_t& section : sections)
        if (section == undecided) section = sectionVoice;
    return sections;
}

// Validates the whole patch; fills the order (builder indexes) and loop groups on success.
bool validate(const PatchBuilder& builder, uint8_t runtime, std::vector<int32_t>& sections,
              std::vector<int32_t>& order, std::vector<int32_t>& loopGroup, LoadError& error) {
    if (builder.error.code != 0) {
        error = builder.error;
        return false;
    }

    bool haveOutput = false;
    for (const auto& node : builder.nodes) {
        if (node.info->type != "out@1") continue;
        if (haveOutput) {
            fail(error, 7, node.id, "", "more than one output");
            return false;
        }
        haveOutput = true;
    }
    if (!haveOutput) {
        fail(error, 7, "", "", "the patch has no output");
        return false;
    }

    sections = resolveSections(builder);
    for (const auto& link : builder.links) {
        if (!isPortLink(link) || outputType(builder, link) == PortType::Visual) continue;
        const bool touchesAny = builder.nodes[size_t(link.fromNode)].info->any || builder.nodes[size_t(link.toNode)].info->any;
        if (touchesAny && sections[size_t(link.fromNode)] != sections[size_t(link.toNode)]) {
            fail(error, 10, builder.nodes[size_t(link.toNode)].id, link.id,
                 "a visual module (an XY Plot, a shader-art step) runs in one section");
            return false;
        }
    }

    bool haveMaster = false, haveVoices = false, haveGlobal = false;
    for (size_t i = 0; i < builder.nodes.size(); ++i) {
        const auto& node = builder.nodes[i];
        for (auto [type, seen] : {std::pair{"master@1", &haveMaster}, std::pair{"voices@1", &haveVoices}}) {
            if (node.info->type != type) continue;
            if (*seen) {
                fail(error, 7, node.id, "", std::string("more than one ") + type);
                return false;
            }
            *seen = true;
        }
        haveGlobal = haveGlobal || sections[i] == sectionGlobal;
    }
    if (haveGlobal && !haveMaster) {
        fail(error, 7, "", "", "effects need a Master module");
        return false;
    }

    loopGroup.assign(builder.nodes.size(), -1);
    if (!orderNodes(builder, order)) {
        std::vector<int32_t> loopOrder;
        LoadError feedback;
        if (runtime != 0 && checkFeedback(builder, sections, loopOrder, loopGroup, feedback)) {
            order = std::move(loopOrder);
        } else if (runtime != 0 && feedback.code != 5) {
            error = std::move(feedback);
            return false;
        } else {
            std::vector<uint8_t> placed(builder.nodes.size(), 0);
            for (int32_t node : order) placed[size_t(node)] = 1;
            std::string left;
            for (size_t i = 0; i < builder.nodes.size(); ++i) {
                if (placed[i]) continue;
                if (!left.empty()) left += ',';
                left += builder.nodes[i].id;
            }
            fail(error, 5, left, "", "feedback loop without a delay");
            return false;
        }
    }

    // A kind whose module class is not built yet cannot be played.
    for (const auto& node : builder.nodes) {
        if (!node.info->maker) {
            fail(error, 1, node.id, "", node.info->type);
            return false;
        }
    }
    return true;
}

// Storage, module instances and input pointers of one section record.
void buildRecord(Graph& graph, SectionRecord& record, bool isGlobalRecord, uint8_t runtime, double sampleRate) {
    const size_t count = graph.nodes.size();
    const size_t block = size_t(graph.blockSize);
    record.modules.resize(count);
    record.outputStorage.resize(count);
    record.inputSums.resize(count);
    record.inputPointers.resize(count);
    record.outputPointers.resize(count);
    for (size_t j = 0; j < count; ++j) {
        const ModuleInfo& info = *graph.nodes[j].info;
        record.outputStorage[j].assign(block * info.outputs.size(), 0.0f);
        record.inputSums[j].assign(block * info.inputs.size(), 0.0f);
        record.outputPointers[j].resize(info.outputs.size());
        for (size_t p = 0; p < info.outputs.size(); ++p) record.outputPointers[j][p] = record.outputStorage[j].data() + p * block;
        const bool inSection = bool(graph.isGlobal[j]) == isGlobalRecord && !graph.isNotes[j];
        if (inSection && (isGlobalRecord || runtime == 0 || !info.laneKernelMaker)) {
            record.modules[j] = info.maker();
            record.modules[j]->prepare(sampleRate);
        }
    }
    for (size_t j = 0; j < count; ++j) {
        const auto& nodeInputs = graph.inputs[j];
        record.inputPointers[j].resize(nodeInputs.size());
        for (size_t k = 0; k < nodeInputs.size(); ++k) {
            const auto& sources = nodeInputs[k].sources;
            if (sources.size() == 1)
                record.inputPointers[j][k] = record.outputPointers[size_t(sources[0].node)][size_t(sources[0].output)];
            else if (sources.empty())
                record.inputPointers[j][k] = graph.constantInputs[j].data() + k * block;
            else
                record.inputPointers[j][k] = record.inputSums[j].data() + k * block;
        }
    }
}

void bindHostedModule(Graph& graph, int32_t node) {
    auto* module = static_cast<HostedInstrumentModule*>(graph.global->modules[size_t(node)].get());
    const Graph::Node& source = graph.nodes[size_t(node)];
    module->render = source.render;
    module->userData = source.renderContext;
    module->paramsCallback = source.paramsCallback;
    module->transport = &graph.transport;
    const size_t count = std::min(source.hostParams.size(), maxHostParams);
    for (size_t i = 0; i < count; ++i) {
        const HostParam& param = source.hostParams[i];
        HostedInstrumentModule::ParamSlot& slot = module->params[i];
        slot = {};
        slot.address = param.address;
        slot.value = param.value;
        slot.min = param.min;
        slot.max = param.max;
        slot.logarithmic = param.logarithmic;
    }
    module->paramCount = int32_t(count);
}

// The note section: module instances, note buffers and the tables that wire them.
void buildNoteSection(Graph& graph, double sampleRate) {
    const size_t count = graph.nodes.size();
    for (size_t j = 0; j < count; ++j)
        if (graph.isNotes[j]) graph.noteNodes.push_back(int32_t(j));
    if (graph.noteNodes.empty()) return;

    size_t buffers = 2;
    for (int32_t j : graph.noteNodes) {
        const ModuleInfo& info = *graph.nodes[size_t(j)].info;
        for (const auto& port : info.outputs) buffers += port.type == PortType::Notes;
        for (size_t k = 0; k < info.inputs.size(); ++k)
            buffers += info.inputs[k].type == PortType::Notes && graph.inputs[size_t(j)][k].sources.size() >= 2;
    }
    graph.noteBuffers.assign(buffers, NoteBuffer{});
    size_t nextBuffer = 2;

    graph.notes.modules.resize(count);
    graph.noteOutputs.resize(count);
    graph.valueOutputs.resize(count);
    graph.noteInputs.resize(count);
    graph.mergeBuffers.resize(count);
    graph.noteInputDefaults.resize(count);
    graph.noteInputLinked.resize(count);
    graph.noteInputValues.resize(count);
    for (int32_t j : graph.noteNodes) {
        const ModuleInfo& info = *graph.nodes[size_t(j)].info;
        graph.notes.modules[size_t(j)] = info.maker();
        graph.notes.modules[size_t(j)]->prepare(sampleRate);
        for (const auto& port : info.outputs)
            graph.noteOutputs[size_t(j)].push_back(port.type == PortType::Notes ? &graph.noteBuffers[nextBuffer++] : nullptr);
        graph.valueOutputs[size_t(j)].assign(info.outputs.size(), 0.0f);
    }
    for (int32_t j : graph.noteNodes) {
        const ModuleInfo& info = *graph.nodes[size_t(j)].info;
        for (size_t k = 0; k < info.inputs.size(); ++k) {
            const auto& sources = graph.inputs[size_t(j)][k].sources;
            NoteBuffer* read = &graph.noteBuffers[1];
            NoteBuffer* merge = nullptr;
            if (info.inputs[k].type == PortType::Notes) {
                if (sources.size() == 1) {
                    NoteBuffer* output = graph.noteOutputs[size_t(sources[0].node)][size_t(sources[0].output)];
                    if (output != nullptr) read = output;
                } else if (sources.size() >= 2) {
                    merge = read = &graph.noteBuffers[nextBuffer++];
                }
            }
            graph.noteInputs[size_t(j)].push_back(read);
            graph.mergeBuffers[size_t(j)].push_back(merge);
            graph.noteInputDefaults[size_t(j)].push_back(info.inputs[k].defaultValue);
            graph.noteInputLinked[size_t(j)].push_back(!sources.empty());
        }
        graph.noteInputValues[size_t(j)].assign(info.inputs.size(), 0.0f);
    }
}

} // namespace

std::unique_ptr<Graph> compile(const PatchBuilder& builder, int32_t blockSize, LoadError& error, uint8_t runtime,
                               double sampleRate) {
    std::vector<int32_t> sections, order, builderLoopGroup;
    if (!validate(builder, runtime, sections, order, builderLoopGroup, error)) return nullptr;

    auto graph = std::make_unique<Graph>();
    Graph& g = *graph;
    g.blockSize = blockSize;
    const size_t count = builder.nodes.size();
    const size_t block = size_t(blockSize);

    // Nodes in render order.
    std::vector<int32_t> position(count);
    for (size_t n = 0; n < count; ++n) position[size_t(order[n])] = int32_t(n);
    g.nodes.reserve(count);
    for (int32_t b : order) g.nodes.push_back(builder.nodes[size_t(b)]);
    std::vector<int32_t> loopGroup(count);
    for (size_t b = 0; b < count; ++b) loopGroup[size_t(position[b])] = builderLoopGroup[b];

    for (size_t n = 0; n < count; ++n) {
        const std::string& type = g.nodes[n].info->type;
        if (type == "out@1") g.outNode = int32_t(n);
        if (type == "master@1") g.masterNode = int32_t(n);
        if (type == "voices@1") g.voicesNode = int32_t(n);
        if (type == "voice@1" && g.voiceNode < 0) g.voiceNode = int32_t(n);
    }
    g.isGlobal.resize(count);
    g.isNotes.resize(count);
    for (size_t b = 0; b < count; ++b) {
        g.isGlobal[size_t(position[b])] = sections[b] == sectionGlobal;
        g.isNotes[size_t(position[b])] = sections[b] == sectionNotes;
    }

    // Readings: publication slots, analyzers and XY plots, numbered in builder order.
    g.publicationSlot.resize(count);
    g.scopeIndex.assign(count, -1);
    g.xyIndex.assign(count, -1);
    int32_t slot = 0;
    for (size_t b = 0; b < count; ++b) {
        const size_t n = size_t(position[b]);
        const ModuleInfo& info = *builder.nodes[b].info;
        for (size_t o = 0; o < info.outputs.size(); ++o)
            g.publicationSlot[n].push_back(slot < publishedSlots ? slot++ : -1);
        if (info.type == "analyzer@1" && g.scopeCaptures.size() < size_t(scopeCount)) {
            g.scopeIndex[n] = int32_t(g.scopeCaptures.size());
            g.scopeCaptures.emplace_back(block, 0.0f);
        }
        if (info.type == "xyplot@1" && g.xyPlots.size() < size_t(xyCount)) {
            g.xyIndex[n] = int32_t(g.xyPlots.size());
            Graph::XyPlot plot;
            plot.capture.assign(5 * block, 0.0f);
            const int32_t beam = info.findInput("beam");
            for (const auto& link : builder.links) {
                if (link.toNode != int32_t(b) || !isPortLink(link)) continue;
                if (link.toInput == beam) plot.beamWired = true;
                if (link.toInput >= 4 && link.toInput < 16) plot.modWired[link.toInput - 4] = true;
            }
            g.xyPlots.push_back(std::move(plot));
        }
    }

    g.identityHashes.resize(count);
    g.idHashes.resize(count);
    for (size_t n = 0; n < count; ++n) {
        g.identityHashes[n] = identityHash(g.nodes[n].id, g.nodes[n].info->type);
        g.idHashes[n] = idHash(g.nodes[n].id);
    }

    g.inputs.resize(count);
    g.constantInputs.resize(count);
    for (size_t n = 0; n < count; ++n) {
        const auto& ports = g.nodes[n].info->inputs;
        g.constantInputs[n].resize(block * ports.size());
        for (size_t k = 0; k < ports.size(); ++k) {
            g.inputs[n].push_back({{}, ports[k].defaultValue});
            std::fill_n(g.constantInputs[n].begin() + ptrdiff_t(k * block), block, ports[k].defaultValue);
        }
    }

    // Hosted instruments and their receiver bits.
    std::vector<int32_t> instrumentNumber(count, -1);
    int32_t instruments = 0;
    for (size_t n = 0; n < count; ++n) {
        const ModuleInfo& info = *g.nodes[n].info;
        if (!info.hosted || !hasInputNamed(info, "notes")) continue;
        instrumentNumber[n] = instruments;
        g.allReceivers |= uint16_t(1u << (std::min(instruments, 14) + 1));
        ++instruments;
    }
    const auto receiverBit = [&](int32_t node) -> uint16_t {
        if (instrumentNumber[size_t(node)] >= 0) return uint16_t(1u << (std::min(instrumentNumber[size_t(node)], 14) + 1));
        if (g.nodes[size_t(node)].info->type == "voice@1") return 1;
        return 0;
    };

    // Links.
    g.settingWires.resize(count);
    g.wireScratch.resize(count);
    const int32_t trackNode = [&] {
        for (size_t n = 0; n < count; ++n)
            if (g.nodes[n].info->type == "notes.in@1") return int32_t(n);
        return -1;
    }();
    uint16_t directTrackBits = 0;
    std::vector<int32_t> fedByTrack;
    for (const auto& link : builder.links) {
        const int32_t from = position[size_t(link.fromNode)];
        const int32_t to = position[size_t(link.toNode)];
        if (!isPortLink(link)) {
            auto& wires = g.settingWires[size_t(to)];
            auto wire = std::find_if(wires.begin(), wires.end(), [&](const auto& w) { return w.setting == link.toSetting; });
            if (wire == wires.end()) wire = wires.insert(wires.end(), {link.toSetting, {}});
            wire->sources.push_back({from, link.fromPort});
            g.wireScratch[size_t(to)].assign(g.nodes[size_t(to)].info->params.size(), 0.0f);
            continue;
        }
        if (g.isNotes[size_t(from)] && !g.isNotes[size_t(to)]) {
            const uint16_t bit = receiverBit(to);
            if (from == trackNode) {
                directTrackBits |= bit;
            } else {
                auto route = std::find_if(g.noteRoutes.begin(), g.noteRoutes.end(),
                                          [&](const NoteRoute& r) { return r.node == from && r.port == link.fromPort; });
                if (route == g.noteRoutes.end())
                    route = g.noteRoutes.insert(g.noteRoutes.end(),
                                                {from, link.fromPort, noteRouteKey(g.idHashes[size_t(from)], link.fromPort), 0});
                route->mask |= bit;
            }
            continue;
        }
        g.inputs[size_t(to)][size_t(link.toInput)].sources.push_back({from, link.fromPort});
        if (from == trackNode && g.isNotes[size_t(to)]) fedByTrack.push_back(to);
    }

    if (g.outNode >= 0) {
        const auto& outInputs = g.inputs[size_t(g.outNode)];
        g.outStereo = outInputs.size() >= 3 && !outInputs[2].sources.empty();
    }
    g.hasTrackNotes = trackNode >= 0;
    const auto firstRouteOf = [&](int32_t node) -> const NoteRoute* {
        for (const auto& route : g.noteRoutes)
            if (route.node == node) return &route;
        return nullptr;
    };
    for (const auto& route : g.noteRoutes) {
        if (g.nodes[size_t(route.node)].info->type == "perform@1") {
            g.playerNode = route.node;
            break;
        }
    }
    if (!g.hasTrackNotes) {
        for (auto& route : g.noteRoutes) route.mask = g.allReceivers;
        g.trackNoteReceivers = g.allReceivers;
        g.playerReceivers = g.playerNode >= 0 ? g.allReceivers : 0;
    } else {
        g.trackNoteReceivers = directTrackBits;
        for (int32_t node : fedByTrack)
            if (const NoteRoute* route = firstRouteOf(node)) g.trackNoteReceivers |= route->mask;
        const NoteRoute* playerRoute = g.playerNode >= 0 ? firstRouteOf(g.playerNode) : nullptr;
        g.playerReceivers = playerRoute ? playerRoute->mask : 0;
    }

    // Section records.
    for (auto& record : g.voices) buildRecord(g, record, false, runtime, sampleRate);
    if (std::find(g.isGlobal.begin(), g.isGlobal.end(), 1) != g.isGlobal.end()) {
        g.global = std::make_unique<SectionRecord>();
        buildRecord(g, *g.global, true, runtime, sampleRate);
    }

    // Hosted modules.
    for (size_t n = 0; n < count; ++n) {
        const ModuleInfo& info = *g.nodes[n].info;
        if (!info.hosted || !g.global || !g.global->modules[n]) continue;
        bindHostedModule(g, int32_t(n));
        (hasInputNamed(info, "notes") ? g.hostedInstruments : g.hostedEffects).push_back(int32_t(n));
    }

    // Seeds and clocks.
    for (size_t n = 0; n < count; ++n) {
        for (uint32_t v = 0; v <= uint32_t(voiceCount); ++v) {
            SectionRecord* record = v < uint32_t(voiceCount) ? &g.voices[v] : g.global.get();
            if (record == nullptr || !record->modules[n]) continue;
            Module& module = *record->modules[n];
            module.seed(moduleSeed(g.nodes[n].id, v));
            if (ClockedModule* clocked = module.asClocked()) {
                clocked->transport = &g.transport;
                g.anyClocked = 1;
            }
        }
    }

    if (runtime != 0) {
        buildLanePlan(g, loopGroup, sampleRate);
        for (const auto& link : builder.links) {
            const int32_t from = position[size_t(link.fromNode)];
            const int32_t to = position[size_t(link.toNode)];
            const int32_t group = loopGroup[size_t(from)];
            if (group >= 0 && group == loopGroup[size_t(to)] && from >= to)
                g.lateLinks.push_back({link.id, g.nodes[size_t(from)].id, g.nodes[size_t(to)].id, group});
        }
    }

    buildNoteSection(g, sampleRate);
    error = {};
    return graph;
}

} // namespace se::graph
