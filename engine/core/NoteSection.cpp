// The note section: building its modules, buffers and routes, and the note step, in which every note
// module, in render order, makes the notes of a window of ticks from the notes arriving at its inputs
// and the notes routed to the receivers are gathered into one time-ordered buffer.
#include "core/NoteSection.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/NodeHash.h"
#include "modules/TypeNames.h"

namespace se::graph {
namespace {

uint16_t receiverBit(int32_t instrument) { return uint16_t(1u << (std::min(instrument, 14) + 1)); }

} // namespace

void NoteSection::build(const Topology& topology, const PatchBuilder& builder, GraphReadings& readings,
                        double sampleRate) {
    topology_ = &topology;
    readings_ = &readings;
    buildRoutes(topology, builder);

    const size_t count = topology.size();
    for (size_t j = 0; j < count; ++j)
        if (topology.isNotes(j)) nodes_.push_back(int32_t(j));
    if (nodes_.empty()) return;

    size_t buffers = 2;
    for (int32_t j : nodes_) {
        const ModuleInfo& info = topology.info(size_t(j));
        for (const auto& port : info.outputs) buffers += port.type == PortType::Notes;
        for (size_t k = 0; k < info.inputs.size(); ++k)
            buffers += info.inputs[k].type == PortType::Notes && topology.inputs(size_t(j))[k].sources.size() >= 2;
    }
    buffers_.assign(buffers, NoteBuffer{});
    size_t nextBuffer = 2;

    modules_.resize(count);
    noteOutputs_.resize(count);
    valueOutputs_.resize(count);
    noteInputs_.resize(count);
    mergeBuffers_.resize(count);
    inputDefaults_.resize(count);
    inputLinked_.resize(count);
    inputValues_.resize(count);
    for (int32_t j : nodes_) {
        const ModuleInfo& info = topology.info(size_t(j));
        modules_[size_t(j)] = info.maker();
        modules_[size_t(j)]->prepare(sampleRate);
        for (const auto& port : info.outputs)
            noteOutputs_[size_t(j)].push_back(port.type == PortType::Notes ? &buffers_[nextBuffer++] : nullptr);
        valueOutputs_[size_t(j)].assign(info.outputs.size(), 0.0f);
    }
    for (int32_t j : nodes_) {
        const ModuleInfo& info = topology.info(size_t(j));
        for (size_t k = 0; k < info.inputs.size(); ++k) {
            const auto& sources = topology.inputs(size_t(j))[k].sources;
            NoteBuffer* read = &buffers_[1];
            NoteBuffer* merge = nullptr;
            if (info.inputs[k].type == PortType::Notes) {
                if (sources.size() == 1) {
                    NoteBuffer* output = noteOutputs_[size_t(sources[0].node)][size_t(sources[0].output)];
                    if (output != nullptr) read = output;
                } else if (sources.size() >= 2) {
                    merge = read = &buffers_[nextBuffer++];
                }
            }
            noteInputs_[size_t(j)].push_back(read);
            mergeBuffers_[size_t(j)].push_back(merge);
            inputDefaults_[size_t(j)].push_back(info.inputs[k].defaultValue);
            inputLinked_[size_t(j)].push_back(!sources.empty());
        }
        inputValues_[size_t(j)].assign(info.inputs.size(), 0.0f);
    }
}

// The receivers: hosted instruments are numbered in render order, the 15th and later sharing the
// last bit. A route is a note output of a note module linked out of the section; its mask gathers
// the receivers it is linked to. With a track-notes node in the patch the track's notes reach what
// they are linked to, directly or through the first route of a note module they feed; without one
// every route, and the track's notes, reach every receiver.
void NoteSection::buildRoutes(const Topology& topology, const PatchBuilder& builder) {
    const size_t count = topology.size();
    std::vector<int32_t> instrumentNumber(count, -1);
    int32_t instruments = 0;
    for (size_t n = 0; n < count; ++n) {
        const ModuleInfo& info = topology.info(n);
        if (!info.hosted || info.findInput("notes") < 0) continue;
        instrumentNumber[n] = instruments;
        allReceivers_ |= receiverBit(instruments);
        ++instruments;
    }
    const auto receiverOf = [&](int32_t node) -> uint16_t {
        if (instrumentNumber[size_t(node)] >= 0) return receiverBit(instrumentNumber[size_t(node)]);
        if (topology.info(size_t(node)).type == typeNames::voice) return 1;
        return 0;
    };

    const int32_t trackNode = topology.trackNotesNode();
    uint16_t directTrackBits = 0;
    std::vector<int32_t> fedByTrack;
    // Routes by their node and port, and every node's first route, as indexes into routes_.
    std::unordered_map<uint64_t, size_t> routeOfPort;
    std::unordered_map<int32_t, size_t> firstRoute;
    for (const auto& link : builder.links) {
        if (link.toInput < 0) continue;
        const int32_t from = topology.renderIndex(link.fromNode);
        const int32_t to = topology.renderIndex(link.toNode);
        if (topology.isNotes(size_t(from)) && !topology.isNotes(size_t(to))) {
            const uint16_t bit = receiverOf(to);
            if (from == trackNode) {
                directTrackBits |= bit;
                continue;
            }
            const uint64_t port = uint64_t(uint32_t(from)) << 32 | uint32_t(link.fromPort);
            const auto [route, made] = routeOfPort.try_emplace(port, routes_.size());
            if (made) {
                routes_.push_back({from, link.fromPort, noteRouteKey(topology.idHash(size_t(from)), link.fromPort), 0});
                firstRoute.try_emplace(from, route->second);
            }
            routes_[route->second].mask |= bit;
            continue;
        }
        if (from == trackNode && topology.isNotes(size_t(to))) fedByTrack.push_back(to);
    }

    hasTrackNotes_ = trackNode >= 0;
    const auto firstRouteOf = [&](int32_t node) -> const NoteRoute* {
        const auto found = firstRoute.find(node);
        return found != firstRoute.end() ? &routes_[found->second] : nullptr;
    };
    for (const auto& route : routes_) {
        if (topology.info(size_t(route.node)).type == typeNames::player) {
            playerNode_ = route.node;
            break;
        }
    }
    if (!hasTrackNotes_) {
        for (auto& route : routes_) route.mask = allReceivers_;
        trackNoteReceivers_ = allReceivers_;
        playerReceivers_ = playerNode_ >= 0 ? allReceivers_ : 0;
    } else {
        trackNoteReceivers_ = directTrackBits;
        for (int32_t node : fedByTrack)
            if (const NoteRoute* route = firstRouteOf(node)) trackNoteReceivers_ |= route->mask;
        const NoteRoute* playerRoute = playerNode_ >= 0 ? firstRouteOf(playerNode_) : nullptr;
        playerReceivers_ = playerRoute ? playerRoute->mask : 0;
    }
}

NoteBuffer* NoteSection::run(const EngineTimeline& timeline, const se_harmony& harmony, int64_t fromTick,
                             int64_t toTick, int64_t gridTick) {
    if (nodes_.empty()) return nullptr;
    const Topology& topology = *topology_;
    for (int32_t node : nodes_) {
        const size_t j = size_t(node);
        const ModuleInfo& info = topology.info(j);
        float* values = inputValues_[j].data();
        for (size_t k = 0; k < info.inputs.size(); ++k) {
            const auto& sources = topology.inputs(j)[k].sources;
            if (info.inputs[k].type == PortType::Value) {
                float sum = sources.empty() ? inputDefaults_[j][k] : 0.0f;
                for (const Topology::Source& source : sources)
                    sum += valueOutputs_[size_t(source.node)][size_t(source.output)];
                values[k] = sum;
            } else if (NoteBuffer* merge = mergeBuffers_[j][k]) {
                merge->clear();
                for (const Topology::Source& source : sources)
                    if (const NoteBuffer* from = noteOutputs_[size_t(source.node)][size_t(source.output)])
                        for (uint32_t e = 0; e < from->count; ++e) merge->append(from->records[e]);
                merge->sortBySampleTime();
            }
        }
        for (NoteBuffer* output : noteOutputs_[j])
            if (output) output->clear();
        const NoteClock clock{&timeline, &harmony, fromTick, toTick, gridTick,
                              mix(timeline.seed + golden) ^ topology.idHash(j)};
        const NoteContext context{noteInputs_[j].data(),  values,                   inputLinked_[j].data(),
                                  noteOutputs_[j].data(), valueOutputs_[j].data(), topology.values(j), &clock};
        static_cast<NoteModule&>(*modules_[j]).makeNotes(context);

        for (size_t o = 0; o < info.outputs.size(); ++o) {
            const int32_t slot = readings_->slot(j, o);
            if (slot < 0) continue;
            if (const NoteBuffer* made = noteOutputs_[j][o])
                readings_->publishNotes(slot, made->count,
                                        made->count > 0 ? float(made->records[made->count - 1].note) : 0.0f);
            else
                readings_->publishValue(slot, valueOutputs_[j][o]);
        }
    }

    NoteBuffer& gathered = buffers_[0];
    gathered.clear();
    for (const NoteRoute& route : routes_) {
        const NoteBuffer* from = noteOutputs_[size_t(route.node)][size_t(route.port)];
        if (from == nullptr) continue;
        for (uint32_t e = 0; e < from->count; ++e) {
            NoteRecord record = from->records[e];
            record.sourceKey = route.key;
            gathered.append(record);
        }
    }
    gathered.sortBySampleTime();
    return &gathered;
}

uint16_t NoteSection::routeMask(uint32_t key) const {
    if (key == 0) return trackNoteReceivers_;
    for (const NoteRoute& route : routes_)
        if (route.key == key) return route.mask;
    return 0;
}

void NoteSection::reset() {
    for (int32_t node : nodes_) static_cast<NoteModule&>(*modules_[size_t(node)]).reset();
}

uint32_t NoteSection::takeDroppedNotes() {
    uint32_t dropped = 0;
    for (NoteBuffer& buffer : buffers_) {
        dropped += buffer.dropped;
        buffer.dropped = 0;
    }
    return dropped;
}

void NoteSection::swapNodeState(NoteSection& old, size_t mine, size_t theirs) {
    if (mine >= modules_.size() || theirs >= old.modules_.size()) return;
    Module* a = modules_[mine].get();
    Module* b = old.modules_[theirs].get();
    if (a && b) a->swapState(*b);
}

} // namespace se::graph
