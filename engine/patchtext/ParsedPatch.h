// The patch as the patch text sees it: title, modules with their settings, and links. One record for
// both directions: the reader fills it from text, the writer turns it into text.
#pragma once

#include "modules/ModuleInfo.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace se::patchtext {

// One module of the patch.
struct ParsedNode {
    std::string name;                                   // the module's name; the node id of the line form
    std::string type;                                   // registered type name, such as "voice@1"
    std::map<std::string, float, std::less<>> settings; // by registry setting name; absent = default
    const se::graph::ModuleInfo* info = nullptr;        // the kind's registry entry; null when unregistered
};

// One link, from an output port to an input port (or to a setting a wire may drive).
struct ParsedLink {
    std::string fromNode;
    std::string fromPort;
    std::string toNode;
    std::string toPort;
};

// A whole patch: modules in order (module lines first, then implicit modules), links in order.
struct ParsedPatch {
    std::string title; // empty when the text has no header
    std::vector<ParsedNode> nodes;
    std::vector<ParsedLink> links;
};

// Why the reader refused a text: the line (counted from 1 over the whole text) and a message for the
// person who wrote it.
struct TextProblem {
    int32_t line = 0;
    std::string message;
};

} // namespace se::patchtext
