/*
 * Builds the transcript values that need code: object schemas from property lists, and tool
 * outputs whose id and tool name share one string. It packs metadata into one NUL-separated block
 * that is read back by linear scans, and joins the text of segments.
 */
#include "SynthAI/Transcript.h"

#include <stdexcept>

namespace vl {

GenerationSchema GenerationSchema::object(std::string name, std::string description,
                                          const std::vector<Property>& properties) {
    JSONValue::Object members;
    JSONValue::Array required;
    JSONValue::Array order;
    for (const Property& property : properties) {
        // A described property gets "description" added to its schema object. A schema that is not
        // a JSON object is replaced by an object holding only the description.
        JSONValue schema = property.schema;
        if (!property.description.empty()) {
            JSONValue::Object described = schema.objectValue() ? *schema.objectValue() : JSONValue::Object{};
            described["description"] = property.description;
            schema = std::move(described);
        }
        members[property.name] = std::move(schema);
        order.emplace_back(property.name);
        if (!property.isOptional) required.emplace_back(property.name);
    }
    JSONValue::Object document{{"type", "object"},
                               {"properties", std::move(members)},
                               {"required", std::move(required)},
                               {"x-order", std::move(order)},
                               {"additionalProperties", false}};
    if (!description.empty()) document["description"] = std::move(description);
    return {std::move(name), JSONValue(std::move(document))};
}

Transcript::ToolOutput::ToolOutput(std::string_view id, std::string_view toolName, TranscriptSegments segments)
    : segments(std::move(segments)), idLength_(static_cast<std::uint32_t>(id.size())) {
    names_.reserve(id.size() + toolName.size());
    names_.append(id).append(toolName);
}

TranscriptMetadata::TranscriptMetadata(const std::map<std::string, std::string>& values) {
    std::size_t size = 0;
    // Each pair needs its two texts plus two NUL terminators, so the block is reserved once.
    for (const auto& [name, value] : values) size += name.size() + value.size() + 2;
    packed_.reserve(size);
    for (const auto& [name, value] : values) {
        // Appending c_str stops at the first NUL, which is how an embedded NUL ends a name or
        // value.
        packed_.append(name.c_str()).push_back('\0');
        packed_.append(value.c_str()).push_back('\0');
    }
}

std::optional<std::string_view> TranscriptMetadata::find(std::string_view name) const {
    const std::string_view packed = packed_;
    // {model: m, provider: p} packs as "model\0m\0provider\0p\0". Finding "provider" skips the
    // first pair to at = 8, then nameEnd = 16 and valueEnd = 18 give "p".
    for (std::size_t at = 0; at < packed.size();) {
        const std::size_t nameEnd = packed.find('\0', at);
        const std::size_t valueEnd = packed.find('\0', nameEnd + 1);
        if (packed.substr(at, nameEnd - at) == name) return packed.substr(nameEnd + 1, valueEnd - nameEnd - 1);
        at = valueEnd + 1;
    }
    return std::nullopt;
}

std::string_view TranscriptMetadata::at(std::string_view name) const {
    if (const auto value = find(name)) return *value;
    throw std::out_of_range("no metadata named " + std::string(name));
}

// Scans the block the same way as find, rebuilding the map in stored name order.
std::map<std::string, std::string> TranscriptMetadata::values() const {
    std::map<std::string, std::string> values;
    const std::string_view packed = packed_;
    for (std::size_t at = 0; at < packed.size();) {
        const std::size_t nameEnd = packed.find('\0', at);
        const std::size_t valueEnd = packed.find('\0', nameEnd + 1);
        values.emplace(packed.substr(at, nameEnd - at), packed.substr(nameEnd + 1, valueEnd - nameEnd - 1));
        at = valueEnd + 1;
    }
    return values;
}

std::string segmentsText(const TranscriptSegments& segments) {
    std::string text;
    bool first = true;
    for (const TranscriptSegment& segment : segments) {
        const std::string* piece = nullptr;
        if (const auto* plain = std::get_if<TextSegment>(&segment)) piece = &plain->content;
        else if (const auto* structured = std::get_if<StructuredSegment>(&segment)) piece = &structured->content.jsonString;
        // Attachments are skipped without touching first, so [text "a", attachment, structured
        // "{}"] gives "a\n{}" with no empty line.
        if (piece == nullptr) continue;
        if (!first) text += '\n';
        text += *piece;
        first = false;
    }
    return text;
}

} // namespace vl
