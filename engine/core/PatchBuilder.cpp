#include "core/PatchBuilder.h"

#include <charconv>
#include <cmath>

namespace se::graph {
namespace {

// Section numbers of the link rules: 2 note modules, 1 global, 0 voice. Kinds flagged any are exempt.
int sectionNumber(const ModuleInfo& info) {
    if (info.notes) return 2;
    if (info.global) return 1;
    return 0;
}

std::string arrow(std::string_view fromPort, std::string_view toPort) {
    return std::string(fromPort) + " \u2192 " + std::string(toPort);
}

} // namespace

bool parseHostParamName(std::string_view name, uint64_t& address) {
    if (name.size() < 2 || name[0] != 'p') return false;
    const std::string_view digits = name.substr(1);
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), address, 10);
    return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
}

float clampAndSnap(const ParamInfo& param, float value) {
    float v = value < param.min ? param.min : std::min(value, param.max);
    if (param.step > 0) {
        v = param.min + param.step * std::trunc((v - param.min) / param.step + 0.5f);
        // A grid that does not end on the maximum must not carry the value past it.
        v = std::min(v, param.max);
    }
    return v;
}

int32_t PatchBuilder::findNode(std::string_view id) const {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id == id) return static_cast<int32_t>(i);
    return -1;
}

void PatchBuilder::recordError(int32_t code, std::string_view node, std::string_view item, std::string_view detail) {
    if (error.code != 0) return;
    error.code = code;
    error.node = node;
    error.item = item;
    error.detail = detail;
}

int32_t PatchBuilder::addNode(std::string_view id, std::string_view type) {
    if (findNode(id) >= 0) {
        recordError(6, id, "", "node id used twice");
        return -1;
    }
    const ModuleInfo* info = findModuleInfo(type);
    if (info == nullptr) {
        recordError(1, id, "", type);
        return -1;
    }
    Node node;
    node.id = id;
    node.info = info;
    node.values.reserve(info->params.size());
    for (const ParamInfo& param : info->params) node.values.push_back(param.defaultValue);
    nodes.push_back(std::move(node));
    return static_cast<int32_t>(nodes.size()) - 1;
}

bool PatchBuilder::setParam(int32_t node, std::string_view name, float value) {
    if (node < 0 || node >= static_cast<int32_t>(nodes.size())) {
        recordError(2, "", "", "bad index");
        return false;
    }
    Node& target = nodes[size_t(node)];
    const int32_t index = target.info->findSetting(name);
    if (index < 0) {
        recordError(8, target.id, "", name);
        return false;
    }
    const ParamInfo& param = target.info->params[size_t(index)];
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
    for (const Link& link : links) {
        if (link.id == id) {
            recordError(6, "", id, "link id used twice");
            return false;
        }
    }
    const int32_t from = findNode(fromNode);
    const int32_t to = findNode(toNode);
    if (from < 0) {
        recordError(2, fromNode, id, "link source does not exist");
        return false;
    }
    if (to < 0) {
        recordError(2, toNode, id, "link target does not exist");
        return false;
    }
    const ModuleInfo& fromKind = *nodes[size_t(from)].info;
    const ModuleInfo& toKind = *nodes[size_t(to)].info;
    const int32_t output = fromKind.findOutput(fromPort);
    if (output < 0) {
        recordError(3, fromNode, id, "no output '" + std::string(fromPort) + "'");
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
            recordError(3, toNode, id, "no input '" + std::string(toPort) + "'");
            return false;
        }
        if (outputType != PortType::Signal) {
            recordError(4, toNode, id, arrow(fromPort, toPort));
            return false;
        }
        if (!fromKind.global || fromKind.any) {
            recordError(10, toNode, id,
                        "a setting of a module played once per patch takes a Global LFO, not a module played per voice");
            return false;
        }
        link.toSetting = setting;
        links.push_back(std::move(link));
        return true;
    }

    const PortType inputType = toKind.inputs[size_t(input)].type;
    if (outputType != inputType) {
        recordError(4, toNode, id, arrow(fromPort, toPort));
        return false;
    }
    if (fromKind.type == "notes.in@1") {
        const bool reachesPlayer = toKind.type == "voice@1" || toKind.hosted || toKind.type == "perform@1";
        if (outputType != PortType::Notes || !reachesPlayer) {
            recordError(10, toNode, id, "the track's notes go into a Voice, a Plugin or the Player");
            return false;
        }
    }
    const bool sameSection = sectionNumber(fromKind) == sectionNumber(toKind);
    const bool notesIntoPlayers =
        outputType == PortType::Notes && fromKind.notes &&
        (toKind.hosted || (toKind.type == "voice@1" && !toKind.notes && !toKind.global));
    const bool allowed = sameSection || notesIntoPlayers || outputType == PortType::Visual || fromKind.any ||
                         toKind.any;
    if (!allowed) {
        const bool touchesNotes = fromKind.notes || toKind.notes;
        recordError(10, toNode, id,
                    touchesNotes ? "note modules reach the voices only through voice.notes"
                                 : "voice and effect sections connect only through the Voices module");
        return false;
    }
    link.toInput = input;
    links.push_back(std::move(link));
    return true;
}

} // namespace se::graph
