// Small builders of patch records for the patch-text tests, and the host's two-call use of the C entries.
#pragma once

#include "patchtext/ParsedPatch.h"
#include "synthengine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patchtext_test {

using se::patchtext::ParsedLink;
using se::patchtext::ParsedNode;
using se::patchtext::ParsedPatch;

// A node of a type, with its registry entry (null for an unregistered type) and stored settings.
inline ParsedNode node(std::string name, std::string type,
                       std::vector<std::pair<std::string, float>> settings = {}) {
    ParsedNode made;
    made.name = std::move(name);
    made.info = se::graph::findModuleInfo(type);
    made.type = std::move(type);
    for (auto& [setting, value] : settings) made.settings[setting] = value;
    return made;
}

// A link from "module.port" to "module.port".
inline ParsedLink wire(std::string_view from, std::string_view to) {
    const size_t fromDot = from.find('.');
    const size_t toDot = to.find('.');
    return {std::string(from.substr(0, fromDot)), std::string(from.substr(fromDot + 1)),
            std::string(to.substr(0, toDot)), std::string(to.substr(toDot + 1))};
}

// Links as "from.port>to.port".
inline std::vector<std::string> linkTexts(const ParsedPatch& patch) {
    std::vector<std::string> texts;
    for (const ParsedLink& each : patch.links)
        texts.push_back(each.fromNode + "." + each.fromPort + ">" + each.toNode + "." + each.toPort);
    return texts;
}

// What a C entry returns, taken the way the host takes it: ask for the length, then fill n + 1 bytes.
struct EntryResult {
    int64_t length = 0;
    std::string text;
};

inline EntryResult callEntry(int64_t (*entry)(const char*, char*, size_t), const char* input) {
    EntryResult result;
    result.length = entry(input, nullptr, 0);
    if (result.length < 0) return result;
    std::string buffer(size_t(result.length) + 1, '\0');
    entry(input, buffer.data(), buffer.size());
    result.text = buffer.c_str();
    return result;
}

inline std::string patchToText(const std::string& lineForm) {
    return callEntry(se_patch_to_text, lineForm.c_str()).text;
}

inline std::string patchFromText(const std::string& text) {
    return callEntry(se_patch_from_text, text.c_str()).text;
}

// The text of a header line for a title.
inline std::string header(std::string_view title) {
    return "# Vellora \xC2\xB7 " + std::string(title) + "\n";
}

} // namespace patchtext_test
