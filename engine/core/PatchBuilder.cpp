/*
 * Builds a patch's node and link lists and rejects what the link rules forbid. Nodes get their
 * settings clamped to each setting's range, and hosted nodes get host parameters and callbacks.
 * Each link is checked for its ports, their types and the sections of both ends before it is kept.
 * Ids are looked up through an open-addressing index that catches up with the node or link list at
 * each lookup. Only the first error is recorded, and a failing call returns -1 or false.
 */
#include "core/PatchBuilder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "core/Topology.h"
#include "modules/TypeNames.h"

namespace se::graph {
namespace {

// The section of a kind for the link rules. Kinds flagged any are exempt.
Section sectionOf(const ModuleInfo& info) {
    // Notes is tested before Global, so a kind flagged as both counts as Notes; a kind flagged as
    // neither is Voice.
    if (info.notes) return Section::Notes;
    if (info.global) return Section::Global;
    return Section::Voice;
}

} // namespace

// Accepts a 'p' followed by one or more decimal digits: "p12" gives 12, while "p", "p1x" and "p-3"
// are refused. A number too large for 64 bits makes from_chars fail, so it is refused too.
bool parseHostParamName(std::string_view name, uint64_t& address) {
    if (name.size() < 2 || name[0] != 'p') return false;
    const std::string_view digits = name.substr(1);
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), address, 10);
    return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
}

// The value is clamped first and then rounded to the nearest grid point counted from min, with
// halves rounding up. Example: min 0, max 1, step 0.4 and value 1 gives trunc(2.5 + 0.5) = 3, so
// 1.2, which the last clamp brings back to 1.
float clampAndSnap(const ParamInfo& param, float value) {
    float v = value < param.min ? param.min : std::min(value, param.max);
    if (param.step > 0) {
        v = param.min + param.step * std::trunc((v - param.min) / param.step + 0.5f);
        // A grid that does not end on the maximum must not carry the value past it.
        v = std::min(v, param.max);
    }
    return v;
}

namespace {

size_t hashOf(std::string_view id) { return std::hash<std::string_view>()(id); }
// The upper 32 bits of the hash are kept in each slot and compared first, so most mismatching
// slots are skipped without comparing strings.
uint32_t tagOf(size_t hash) { return uint32_t(uint64_t(hash) >> 32); }

// The slots a table of `count` entries needs: a power of two, at least twice the entries.
size_t slotsFor(size_t count) { return std::bit_ceil(std::max<size_t>(16, 2 * count)); }

} // namespace

// Only grows the table, to at least twice the entries and at least 16 slots, so 20 entries give 64
// slots. Growing empties the slots, so catchUp places every entry again.
void PatchBuilder::IdIndex::reserve(size_t count) {
    if (slotsFor(count) <= slots.size()) return;
    slots.assign(slotsFor(count), Slot{});
    indexed = 0; // placed again on the next call
}

template <class List>
void PatchBuilder::IdIndex::catchUp(const List& list) {
    // A list that has shrunk makes every placed index suspect, so the index is dropped and rebuilt
    // from entry 0.
    if (list.size() < indexed) {
        slots.clear();
        indexed = 0;
    }
    if (list.size() == indexed) return;
    // Keeping at most half the slots full ensures that an empty slot exists, which is what ends
    // the probing loops here and in find.
    if (slotsFor(list.size()) > slots.size()) {
        slots.assign(slotsFor(list.size()), Slot{});
        indexed = 0;
    }
    // The slot count is a power of two, so masking wraps the probe around the table.
    const size_t mask = slots.size() - 1;
    for (; indexed < list.size(); ++indexed) {
        const std::string_view id = list[indexed].id;
        const size_t hash = hashOf(id);
        const uint32_t tag = tagOf(hash);
        // The first entry of an id keeps its slot; a later one with the same id is not indexed.
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            // A slot with a negative index is free, so this entry takes it.
            if (slots[at].index < 0) {
                slots[at] = {static_cast<int32_t>(indexed), tag};
                break;
            }
            // A repeated id stops without being placed, so find keeps returning the first entry
            // with that id.
            if (slots[at].tag == tag && list[size_t(slots[at].index)].id == id) break;
        }
    }
}

template <class List>
int32_t PatchBuilder::IdIndex::find(const List& list, std::string_view id) const {
    // An index that catchUp has never filled has no slots, and no id is found in it.
    if (slots.empty()) return -1;
    const size_t mask = slots.size() - 1;
    const size_t hash = hashOf(id);
    const uint32_t tag = tagOf(hash);
    // Linear probing from the hash's slot ends at the first free slot, since an id was placed no
    // further than that.
    for (size_t at = hash & mask; slots[at].index >= 0; at = (at + 1) & mask)
        if (slots[at].tag == tag && list[size_t(slots[at].index)].id == id) return slots[at].index;
    return -1;
}

// Sizing the id indexes here sets the slot count once, instead of the index being rebuilt as the
// lists grow.
void PatchBuilder::reserve(size_t nodeCount, size_t linkCount) noexcept {
    try {
        nodes.reserve(nodeCount);
        links.reserve(linkCount);
        nodeIds_.reserve(nodeCount);
        linkIds_.reserve(linkCount);
    } catch (...) { // only memory can run out here: the lists grow as they are filled instead
    }
}

int32_t PatchBuilder::findNode(std::string_view id) const {
    nodeIds_.catchUp(nodes);
    // The index names a node by its place and is checked against its id: a list edited in place
    // gives no wrong node.
    return nodeIds_.find(nodes, id);
}

bool PatchBuilder::linkIdUsed(std::string_view id) const {
    linkIds_.catchUp(links);
    return linkIds_.find(links, id) >= 0;
}

void PatchBuilder::recordError(se_load_code code, std::string_view node, std::string_view item,
                               std::string_view detail) {
    // The first error wins: later ones are dropped, so the error describes the earliest failing
    // call.
    if (error.code != SE_LOAD_OK) return;
    error.code = code;
    error.node = node;
    error.item = item;
    error.detail = detail;
}


int32_t PatchBuilder::addNode(std::string_view id, std::string_view type) {
    // A repeated id is tested before the kind, so a repeated id with an unknown type reports the
    // repeat.
    if (findNode(id) >= 0) {
        recordError(SE_LOAD_DUPLICATE_ID, id, "", loadText::nodeIdUsedTwice);
        return -1;
    }
    const ModuleInfo* info = findModuleInfo(type);
    if (info == nullptr) {
        recordError(SE_LOAD_UNKNOWN_TYPE, id, "", type);
        return -1;
    }
    Node node;
    node.id = id;
    node.info = info;
    node.values.reserve(info->params.size());
    // There is one value per setting, in the kind's setting order, each starting at its default.
    for (const ParamInfo& param : info->params) node.values.push_back(param.defaultValue);
    nodes.push_back(std::move(node));
    return static_cast<int32_t>(nodes.size()) - 1;
}

bool PatchBuilder::setParam(int32_t node, std::string_view name, float value) {
    if (node < 0 || node >= static_cast<int32_t>(nodes.size())) {
        recordError(SE_LOAD_MISSING_NODE, "", "", loadText::noSuchNodeIndex);
        return false;
    }
    Node& target = nodes[size_t(node)];
    const int32_t index = target.info->findSetting(name);
    if (index < 0) {
        recordError(SE_LOAD_UNKNOWN_SETTING, target.id, "", name);
        return false;
    }
    const ParamInfo& param = target.info->params[size_t(index)];
    // A NaN or infinite value puts the setting back to its default rather than leaving the old
    // value.
    target.values[size_t(index)] = std::isfinite(value) ? clampAndSnap(param, value) : param.defaultValue;
    return true;
}

bool PatchBuilder::isHostedNode(int32_t node) const {
    return node >= 0 && node < static_cast<int32_t>(nodes.size()) && nodes[size_t(node)].info->hosted;
}

bool PatchBuilder::setHostRenderer(int32_t node, se_host_render_fn render, void* renderContext) {
    if (!isHostedNode(node)) return false;
    nodes[size_t(node)].render = render;
    nodes[size_t(node)].renderContext = renderContext;
    return true;
}

bool PatchBuilder::setHostParamsCallback(int32_t node, se_host_params_fn paramsCallback) {
    if (!isHostedNode(node)) return false;
    nodes[size_t(node)].paramsCallback = paramsCallback;
    return true;
}

bool PatchBuilder::setHostParam(int32_t node, const HostParam& param) {
    if (!isHostedNode(node)) return false;
    std::vector<HostParam>& params = nodes[size_t(node)].hostParams;
    // A parameter with an address that is already present is replaced in place; only a new address
    // counts toward maxHostParams.
    for (HostParam& existing : params) {
        if (existing.address == param.address) {
            existing = param;
            return true;
        }
    }
    if (params.size() >= maxHostParams) return false;
    params.push_back(param);
    return true;
}

bool PatchBuilder::addLink(std::string_view id, std::string_view fromNode, std::string_view fromPort,
                           std::string_view toNode, std::string_view toPort) {
    // The checks run in this order: link id, source node, target node, output port, then the input
    // or setting, the port types and the sections. The first one that fails is recorded.
    if (linkIdUsed(id)) {
        recordError(SE_LOAD_DUPLICATE_ID, "", id, loadText::linkIdUsedTwice);
        return false;
    }
    const int32_t from = findNode(fromNode);
    const int32_t to = findNode(toNode);
    if (from < 0) {
        recordError(SE_LOAD_MISSING_NODE, fromNode, id, loadText::linkSourceMissing);
        return false;
    }
    if (to < 0) {
        recordError(SE_LOAD_MISSING_NODE, toNode, id, loadText::linkTargetMissing);
        return false;
    }
    const ModuleInfo& fromKind = *nodes[size_t(from)].info;
    const ModuleInfo& toKind = *nodes[size_t(to)].info;
    const int32_t output = fromKind.findOutput(fromPort);
    if (output < 0) {
        recordError(SE_LOAD_UNKNOWN_PORT, fromNode, id, loadText::noOutputNamed(fromPort));
        return false;
    }
    const PortType outputType = fromKind.outputs[size_t(output)].type;

    Link link;
    link.id = id;
    link.fromNode = from;
    link.fromPort = output;
    link.toNode = to;

    const int32_t input = toKind.findInput(toPort);
    if (input < 0) {
        // Not an input: it may be a setting that takes a wire.
        int32_t setting = -1;
        if (toKind.hosted) {
            uint64_t address = 0;
            if (parseHostParamName(toPort, address)) {
                const auto& params = nodes[size_t(to)].hostParams;
                for (size_t i = 0; i < params.size(); ++i)
                    if (params[i].address == address) {
                        setting = static_cast<int32_t>(i);
                        break;
                    }
            }
        } else if (toKind.global && !toKind.any) {
            const int32_t index = toKind.findSetting(toPort);
            if (index >= 0) {
                const ParamInfo& param = toKind.params[size_t(index)];
                if (param.step == 0 && param.options.empty()) setting = index;
            }
        }
        if (setting < 0) {
            recordError(SE_LOAD_UNKNOWN_PORT, toNode, id, loadText::noInputNamed(toPort));
            return false;
        }
        // A wire into a setting must carry a signal and come from a global kind that is not
        // flagged any.
        if (outputType != PortType::Signal) {
            recordError(SE_LOAD_PORT_TYPE_MISMATCH, toNode, id, loadText::portsOfLink(fromPort, toPort));
            return false;
        }
        if (!fromKind.global || fromKind.any) {
            recordError(SE_LOAD_SECTION_MISMATCH, toNode, id, loadText::wireFromVoiceSection);
            return false;
        }
        // Setting links are stored with toSetting, and no input is assigned to them here.
        link.toSetting = setting;
        links.push_back(std::move(link));
        return true;
    }

    const PortType inputType = toKind.inputs[size_t(input)].type;
    if (outputType != inputType) {
        recordError(SE_LOAD_PORT_TYPE_MISMATCH, toNode, id, loadText::portsOfLink(fromPort, toPort));
        return false;
    }
    // The track's notes may feed only a voice, a hosted instrument or a player, and only through a
    // notes port.
    if (fromKind.type == typeNames::trackNotes) {
        const bool reachesPlayer = toKind.type == typeNames::voice || toKind.hosted || toKind.type == typeNames::player;
        if (outputType != PortType::Notes || !reachesPlayer) {
            recordError(SE_LOAD_SECTION_MISMATCH, toNode, id, loadText::trackNotesTargets);
            return false;
        }
    }
    // A link across sections is allowed only for notes from a note kind into a hosted kind or a
    // plain voice kind, for visual ports, or when either kind is flagged any. For example, a
    // signal from a global kind into a voice kind is refused.
    const bool sameSection = sectionOf(fromKind) == sectionOf(toKind);
    const bool notesIntoPlayers =
        outputType == PortType::Notes && fromKind.notes &&
        (toKind.hosted || (toKind.type == typeNames::voice && !toKind.notes && !toKind.global));
    const bool allowed = sameSection || notesIntoPlayers || outputType == PortType::Visual || fromKind.any ||
                         toKind.any;
    if (!allowed) {
        const bool touchesNotes = fromKind.notes || toKind.notes;
        // The message points to the voices as the way in when a note kind is at either end.
        recordError(SE_LOAD_SECTION_MISMATCH, toNode, id,
                    touchesNotes ? loadText::notesReachVoicesThroughVoice : loadText::sectionsMeetAtVoices);
        return false;
    }
    link.toInput = input;
    links.push_back(std::move(link));
    return true;
}

} // namespace se::graph
