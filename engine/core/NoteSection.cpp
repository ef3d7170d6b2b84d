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

// A note buffer is written at its node's step (cleared, then filled by the module) and read there by
// the readings, at the steps of the note modules reading it, and, for a route, when the step gathers
// the notes for the receivers after every module has run; a merge buffer is filled and read at its
// node's step. Buffers are handed out in render order and freed after their last reading, so a long
// chain of note modules holds a few buffers, not one a port.
void NoteSection::build(const Topology& topology, const PatchBuilder& builder, GraphReadings& readings,
                        double sampleRate, bool share) {
    topology_ = &topology;
    readings_ = &readings;
    buildRoutes(topology, builder);

    const size_t count = topology.size();
    for (size_t j = 0; j < count; ++j)
        if (topology.isNotes(j)) nodes_.push_back(int32_t(j));
    if (nodes_.empty()) return;

    noteIndex_.assign(count, -1);
    ports_.resize(nodes_.size());
    uint32_t outputs = 0, inputs = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const ModuleInfo& info = topology.info(size_t(nodes_[i]));
        noteIndex_[size_t(nodes_[i])] = int32_t(i);
        ports_[i] = {outputs, inputs};
        outputs += uint32_t(info.outputs.size());
        inputs += uint32_t(info.inputs.size());
    }
    const auto isNotes = [](const PortInfo& port) { return port.type == PortType::Notes; };
    const auto merges = [&](size_t i, size_t k) {
        const size_t j = size_t(nodes_[i]);
        return isNotes(topology.info(j).inputs[k]) && topology.inputs(j)[k].sources.size() >= 2;
    };
    const auto sourceSlot = [&](const Topology::Source& source) -> int64_t {
        const int32_t i = noteIndex_[size_t(source.node)];
        if (i < 0 || !isNotes(topology.info(size_t(source.node)).outputs[size_t(source.output)])) return -1;
        return int64_t(ports_[size_t(i)].outputs) + source.output;
    };

    // The last step that reads each notes output (none for a value output).
    constexpr uint32_t none = UINT32_MAX;
    const auto end = uint32_t(nodes_.size());
    std::vector<uint32_t> last(outputs, none);
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const size_t j = size_t(nodes_[i]);
        const ModuleInfo& info = topology.info(j);
        for (size_t o = 0; o < info.outputs.size(); ++o)
            if (isNotes(info.outputs[o])) last[ports_[i].outputs + o] = uint32_t(i);
        for (size_t k = 0; k < info.inputs.size(); ++k) {
            if (!isNotes(info.inputs[k])) continue;
            for (const Topology::Source& source : topology.inputs(j)[k].sources)
                if (const int64_t slot = sourceSlot(source); slot >= 0)
                    last[size_t(slot)] = std::max(last[size_t(slot)], uint32_t(i));
        }
    }
    for (const NoteRoute& route : routes_) last[ports_[size_t(noteIndex_[size_t(route.node)])].outputs + size_t(route.port)] = end;

    // Buffers in render order; 0 and 1 are the voices buffer and the empty buffer.
    std::vector<uint32_t> endingStart(size_t(end) + 1, 0);
    for (uint32_t at : last)
        if (at < end) ++endingStart[size_t(at) + 1];
    for (size_t i = 0; i < size_t(end); ++i) endingStart[i + 1] += endingStart[i];
    std::vector<uint32_t> ending(endingStart.back());
    {
        std::vector<uint32_t> at(endingStart.begin(), endingStart.end() - 1);
        for (uint32_t slot = 0; slot < outputs; ++slot)
            if (last[slot] < end) ending[at[size_t(last[slot])]++] = slot;
    }
    std::vector<uint32_t> outputBuffer(outputs, none), mergeBuffer(inputs, none), free;
    uint32_t made = 2;
    const auto take = [&] {
        if (!share || free.empty()) return made++;
        const uint32_t buffer = free.back();
        free.pop_back();
        return buffer;
    };
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const ModuleInfo& info = topology.info(size_t(nodes_[i]));
        for (size_t o = 0; o < info.outputs.size(); ++o)
            if (isNotes(info.outputs[o])) outputBuffer[ports_[i].outputs + o] = take();
        for (size_t k = 0; k < info.inputs.size(); ++k)
            if (merges(i, k)) mergeBuffer[ports_[i].inputs + k] = take();
        for (uint32_t e = endingStart[i]; e < endingStart[i + 1]; ++e) free.push_back(outputBuffer[ending[e]]);
        for (size_t k = 0; k < info.inputs.size(); ++k)
            if (merges(i, k)) free.push_back(mergeBuffer[ports_[i].inputs + k]);
    }
    buffers_.assign(made, NoteBuffer{});

    modules_.resize(nodes_.size());
    noteOutputs_.assign(outputs, nullptr);
    valueOutputs_.assign(outputs, 0.0f);
    noteInputs_.assign(inputs, &buffers_[1]);
    mergeBuffers_.assign(inputs, nullptr);
    inputDefaults_.assign(inputs, 0.0f);
    inputValues_.assign(inputs, 0.0f);
    inputLinked_.assign(inputs, 0);
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const ModuleInfo& info = topology.info(size_t(nodes_[i]));
        modules_[i] = info.maker();
        modules_[i]->prepare(sampleRate);
        for (size_t o = 0; o < info.outputs.size(); ++o)
            if (const uint32_t buffer = outputBuffer[ports_[i].outputs + o]; buffer != none)
                noteOutputs_[ports_[i].outputs + o] = &buffers_[buffer];
    }
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const size_t j = size_t(nodes_[i]);
        const ModuleInfo& info = topology.info(j);
        for (size_t k = 0; k < info.inputs.size(); ++k) {
            const size_t at = ports_[i].inputs + k;
            const auto& sources = topology.inputs(j)[k].sources;
            if (isNotes(info.inputs[k])) {
                if (sources.size() == 1) {
                    if (const int64_t slot = sourceSlot(sources[0]); slot >= 0) noteInputs_[at] = noteOutputs_[size_t(slot)];
                } else if (sources.size() >= 2) {
                    mergeBuffers_[at] = noteInputs_[at] = &buffers_[mergeBuffer[at]];
                }
            }
            inputDefaults_[at] = info.inputs[k].defaultValue;
            inputLinked_[at] = !sources.empty();
        }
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
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const size_t j = size_t(nodes_[i]);
        const ModuleInfo& info = topology.info(j);
        const Ports ports = ports_[i];
        float* values = inputValues_.data() + ports.inputs;
        for (size_t k = 0; k < info.inputs.size(); ++k) {
            const auto& sources = topology.inputs(j)[k].sources;
            if (info.inputs[k].type == PortType::Value) {
                float sum = sources.empty() ? inputDefaults_[ports.inputs + k] : 0.0f;
                for (const Topology::Source& source : sources)
                    sum += valueOutputs_[ports_[size_t(noteIndex_[size_t(source.node)])].outputs + size_t(source.output)];
                values[k] = sum;
            } else if (NoteBuffer* merge = mergeBuffers_[ports.inputs + k]) {
                merge->clear();
                for (const Topology::Source& source : sources)
                    if (const NoteBuffer* from = noteOutput(size_t(source.node), size_t(source.output)))
                        for (uint32_t e = 0; e < from->count; ++e) merge->append(from->records[e]);
                merge->sortBySampleTime();
            }
        }
        NoteBuffer* const* outputs = noteOutputs_.data() + ports.outputs;
        float* outputValues = valueOutputs_.data() + ports.outputs;
        for (size_t o = 0; o < info.outputs.size(); ++o)
            if (outputs[o]) outputs[o]->clear();
        const NoteClock clock{&timeline, &harmony, fromTick, toTick, gridTick,
                              mix(timeline.seed + golden) ^ topology.idHash(j)};
        const NoteContext context{noteInputs_.data() + ports.inputs, values, inputLinked_.data() + ports.inputs,
                                  outputs, outputValues, topology.values(j), &clock};
        static_cast<NoteModule&>(*modules_[i]).makeNotes(context);

        for (size_t o = 0; o < info.outputs.size(); ++o) {
            const int32_t slot = readings_->slot(j, o);
            if (slot < 0) continue;
            if (const NoteBuffer* made = outputs[o])
                readings_->publishNotes(slot, made->count,
                                        made->count > 0 ? float(made->records[made->count - 1].note) : 0.0f);
            else
                readings_->publishValue(slot, outputValues[o]);
        }
    }

    NoteBuffer& gathered = buffers_[0];
    gathered.clear();
    for (const NoteRoute& route : routes_) {
        const NoteBuffer* from = noteOutput(size_t(route.node), size_t(route.port));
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
    for (auto& module : modules_) static_cast<NoteModule&>(*module).reset();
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
    if (mine >= noteIndex_.size() || theirs >= old.noteIndex_.size()) return;
    const int32_t a = noteIndex_[mine], b = old.noteIndex_[theirs];
    if (a >= 0 && b >= 0) modules_[size_t(a)]->swapState(*old.modules_[size_t(b)]);
}

} // namespace se::graph
