#include "patchtext/PatchTextWriter.h"

#include "modules/TypeNames.h"
#include "patchtext/PatchTextFormat.h"
#include "patchtext/SettingValues.h"
#include "patchtext/WireWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace se::patchtext {
namespace {

using se::graph::ModuleInfo;
using se::graph::ParamInfo;

// True when no stored setting that the kind lists differs from its default.
bool storesOnlyDefaults(const ParsedNode& node) {
    for (const auto& [name, value] : node.settings) {
        const int32_t index = node.info->findSetting(name);
        if (index >= 0 && differsFromDefault(node.info->params[size_t(index)], value)) return false;
    }
    return true;
}

// The names of the nodes with a link that does not go to the notes input of a voice, found in one
// pass over the links.
NameSet feedingBeyondVoices(const ParsedPatch& patch, const NodeIndex& nodes) {
    NameSet names;
    for (const ParsedLink& link : patch.links) {
        const ParsedNode* to = nodes.find(link.toNode);
        if (to == nullptr || to->type != graph::typeNames::voice || link.toPort != "notes") names.insert(link.fromNode);
    }
    return names;
}

// False for the modules the reader makes up, or the voices do without (a note input whose links all
// go to the notes input of voices: the voices take notes from the track without it).
bool getsModuleLine(const ParsedNode& node, const NameSet& feedsBeyondVoices) {
    if (node.type == graph::typeNames::output && node.name == "out") return false;
    if (node.type == graph::typeNames::voices && node.name == "voices") return false;
    if (node.type == graph::typeNames::master && node.name == "master" && node.info != nullptr && storesOnlyDefaults(node))
        return false;
    if (node.type == graph::typeNames::trackNotes && !feedsBeyondVoices.contains(node.name)) return false;
    return true;
}

// What goes between the parentheses: the changed settings in registry order, or an unknown type.
std::string arguments(const ParsedNode& node) {
    std::string text;
    if (node.info == nullptr) {
        if (node.type != groupType) {
            text += '"';
            text += node.type;
            text += '"';
        }
        return text;
    }
    for (const ParamInfo& setting : node.info->params) {
        const auto stored = node.settings.find(setting.name);
        if (stored == node.settings.end() || !differsFromDefault(setting, stored->second)) continue;
        if (!text.empty()) text += ", ";
        text += setting.name;
        text += ": ";
        text += formatValue(*node.info, setting, stored->second);
    }
    return text;
}

void writeModuleLine(std::string& out, const ParsedNode& node, size_t nameWidth) {
    out += node.name;
    out.append(nameWidth - node.name.size(), ' ');
    out += " = ";
    out += moduleWord(node.type, node.info);
    out += '(';
    out += arguments(node);
    out += ")\n";
}

} // namespace

bool differsFromDefault(const ParamInfo& setting, float value) {
    return std::fabs(value - setting.defaultValue) > 1e-6f;
}

void write(std::string& out, const ParsedPatch& patch) {
    out.clear();
    out += headerPrefix;
    out += patch.title.empty() ? untitled : std::string_view(patch.title);
    out += '\n';

    const NodeIndex nodes(patch);
    const NameSet feedsBeyondVoices = feedingBeyondVoices(patch, nodes);
    NameSet written;
    size_t nameWidth = 0;
    constexpr size_t partCount = 3;
    std::array<std::vector<const ParsedNode*>, partCount> partNodes;
    for (const ParsedNode& node : patch.nodes) {
        if (!getsModuleLine(node, feedsBeyondVoices)) continue;
        written.insert(node.name);
        nameWidth = std::max(nameWidth, node.name.size());
        partNodes[size_t(partOf(node.info))].push_back(&node);
    }
    std::array<NameSet, partCount> partSources;
    for (const ParsedLink& link : patch.links)
        if (const ParsedNode* from = nodes.find(link.fromNode))
            partSources[size_t(partOf(from->info))].insert(link.fromNode);

    bool firstPart = true;
    for (size_t part = 0; part < partCount; ++part) {
        if (partNodes[part].empty() && partSources[part].empty()) continue;
        const std::vector<std::string> wires = writeWires(patch, nodes, written, partSources[part]);
        if (partNodes[part].empty() && wires.empty()) continue;

        if (!firstPart) out += '\n';
        firstPart = false;
        const std::string_view heading = partHeading(TextPart(part));
        if (!heading.empty()) {
            out += heading;
            out += '\n';
        }
        for (const ParsedNode* node : partNodes[part]) writeModuleLine(out, *node, nameWidth);
        if (!wires.empty() && !partNodes[part].empty()) out += '\n';
        for (const std::string& wire : wires) {
            out += wire;
            out += '\n';
        }
    }
}

} // namespace se::patchtext
