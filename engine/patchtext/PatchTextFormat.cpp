/*
 * Implements the grammar shared by reader and writer: the part and heading of each kind, comments
 * and header titles, Module words and implicit modules. moduleWord writes a word by upper-casing
 * word starts. findKindByWord reads it back by comparing lower case against a table built once
 * from lowerWordOf, so any casing of the writer's word finds the same kind.
 */
#include "patchtext/PatchTextFormat.h"

#include "modules/TypeNames.h"
#include "patchtext/TextUtilities.h"

#include <utility>
#include <vector>

namespace se::patchtext {
namespace {

using se::graph::ModuleInfo;

// The Module word of a registry kind as the reader matches it: lower case, blanks removed.
std::string lowerWordOf(const ModuleInfo& kind) {
    // Example: "String resonator" gives "stringresonator", the lower case of moduleWord's
    // "StringResonator".
    if (kind.type == groupType) return toLowerAscii(groupWord);
    std::string word;
    for (char c : kind.title)
        if (c != ' ') word += c;
    return toLowerAscii(word);
}

// Every kind's matched word, in registry order; built on first use and only read afterwards.
const std::vector<std::pair<std::string, const ModuleInfo*>>& kindWords() {
    // A function-local static's initializer runs once, even when first calls come from several
    // threads.
    static const std::vector<std::pair<std::string, const ModuleInfo*>> words = [] {
        std::vector<std::pair<std::string, const ModuleInfo*>> list;
        for (const ModuleInfo& kind : se::graph::moduleInfos()) list.emplace_back(lowerWordOf(kind), &kind);
        return list;
    }();
    return words;
}

} // namespace

TextPart partOf(const ModuleInfo* kind) {
    if (kind == nullptr) return TextPart::voice;
    // notes is tested before global, so a kind marked both belongs to the notes part.
    if (kind->notes) return TextPart::notes;
    return kind->global ? TextPart::effects : TextPart::voice;
}

std::string_view partHeading(TextPart part) {
    switch (part) {
    case TextPart::notes:
        return "notes";
    case TextPart::voice:
        return "";
    case TextPart::effects:
        return "effects";
    }
    return "";
}

bool isHeading(std::string_view content) {
    return equalsIgnoringCase(content, "notes") || equalsIgnoringCase(content, "voice") ||
           equalsIgnoringCase(content, "effects");
}

size_t findComment(std::string_view line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // Each double quote toggles. In x = Word(a: "b#c") # d the second # is found, and after an
        // unclosed quote no comment is found.
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted)
            return i;
    }
    return std::string_view::npos;
}

std::optional<std::string> headerTitle(std::string_view comment) {
    const std::string_view text = trim(comment);
    if (!text.starts_with(productWord)) return std::nullopt;
    std::string_view title = trim(text.substr(productWord.size()));
    // Example: the product word, then " · Soft pluck", gives "Soft pluck"; without a separator the
    // rest is kept as it is, trimmed.
    if (title.starts_with(middleDot))
        title.remove_prefix(middleDot.size());
    else if (title.starts_with('-') || title.starts_with(':'))
        title.remove_prefix(1);
    return std::string(trim(title));
}

std::string moduleWord(std::string_view type, const ModuleInfo* kind) {
    if (type == groupType) return std::string(groupWord);
    if (kind == nullptr) return std::string(unknownWord);
    std::string word;
    bool wordStart = true;
    for (char c : kind->title) {
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        // Only a to z is upper-cased; any other byte after a blank is copied unchanged.
        word += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return word;
}

const ModuleInfo* findKindByWord(std::string_view word) {
    const std::string wanted = toLowerAscii(word);
    // Linear search: when two titles give the same word, the first kind in registry order wins.
    for (const auto& [kindWord, kind] : kindWords())
        if (kindWord == wanted) return kind;
    return nullptr;
}

std::string_view implicitModuleType(std::string_view name) {
    if (name == "voices") return graph::typeNames::voices;
    if (name == "master") return graph::typeNames::master;
    if (name == "out") return graph::typeNames::output;
    return "";
}

ParsedNode* findOrAddModule(ParsedPatch& patch, std::string_view name) {
    // A declared node is found first, so a module line named out, master or voices shadows the
    // implicit module.
    for (ParsedNode& node : patch.nodes)
        if (node.name == name) return &node;
    const std::string_view type = implicitModuleType(name);
    if (type.empty()) return nullptr;
    ParsedNode& node = patch.nodes.emplace_back();
    node.name = name;
    node.type = type;
    node.info = se::graph::findModuleInfo(type);
    return &node;
}

} // namespace se::patchtext
