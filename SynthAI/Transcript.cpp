#include "SynthAI/Transcript.h"

namespace vl {

GenerationSchema GenerationSchema::object(std::string name, std::string description,
                                          const std::vector<Property>& properties) {
    JSONValue::Object members;
    JSONValue::Array required;
    JSONValue::Array order;
    for (const Property& property : properties) {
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

std::string segmentsText(const TranscriptSegments& segments) {
    std::string text;
    bool first = true;
    for (const TranscriptSegment& segment : segments) {
        const std::string* piece = nullptr;
        if (const auto* plain = std::get_if<TextSegment>(&segment)) piece = &plain->content;
        else if (const auto* structured = std::get_if<StructuredSegment>(&segment)) piece = &structured->content.jsonString;
        if (piece == nullptr) continue;
        if (!first) text += '\n';
        text += *piece;
        first = false;
    }
    return text;
}

} // namespace vl
