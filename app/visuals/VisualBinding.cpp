/*
 * Reads and writes bindings as JSON. A source is an object with exactly one kind key, holding an
 * inner object. When writing, the key is chosen by the variant's alternative index into
 * sourceKeys.
 */
#include "app/visuals/VisualBinding.h"

#include "SynthEngine/json/JsonDocument.h"

#include <array>
#include <string_view>

namespace vl {

namespace {

// The order must match the alternatives of VisualBinding::Source, because sourceToJson indexes
// this array by source.index().
constexpr std::array<std::string_view, 5> sourceKeys = {"loudness", "notes", "track", "knob", "signal"};

// An object whose contents do not matter.
void requireObject(const JsonField& field) {
    if (!field.isObject()) field.fail("expected an object");
}

} // namespace

VisualBinding::Source VisualBinding::sourceFromJson(const JsonField& field) {
    requireObject(field);
    std::string_view found;
    int count = 0;
    for (const std::string_view key : sourceKeys)
        if (field.contains(key)) {
            found = key;
            ++count;
        }
    // Both no kind key and more than one are refused, for example {"loudness": {}, "notes": {}}.
    // Keys outside sourceKeys are not counted.
    if (count != 1) field.fail("Invalid number of keys found, expected one.");

    const JsonField inner = field.required(found);
    // For "loudness" and "notes" the inner object's contents are ignored, but it must still be an
    // object.
    requireObject(inner);
    if (found == "loudness") return Loudness{};
    if (found == "notes") return Notes{};
    if (found == "track") return Track{inner.required("_0").int64()};
    // "knob" and "signal" share the "track" and "node" keys and differ only in their last key.
    const std::int64_t track = inner.required("track").int64();
    std::string node = inner.required("node").string();
    if (found == "knob") return Knob{track, std::move(node), inner.required("param").string()};
    return Signal{track, std::move(node), inner.required("port").string()};
}

VisualBinding VisualBinding::fromJson(const JsonField& field) {
    VisualBinding binding;
    binding.source = sourceFromJson(field.required("source"));
    // The knob index is not range-checked here. The Visual constructor drops bindings whose knob
    // the shader lacks.
    binding.knob = field.required("knob").int64();
    binding.from = field.required("from").float32();
    binding.to = field.required("to").float32();
    binding.smoothing = field.required("smoothing").float32();
    return binding;
}

Json VisualBinding::sourceToJson(const Source& source) {
    Json inner = Json::object();
    std::string_view key = sourceKeys[source.index()];
    // Loudness and Notes match none of these branches and are written with an empty inner object,
    // which sourceFromJson reads back.
    if (const auto* track = std::get_if<Track>(&source)) {
        inner["_0"] = track->index;
    } else if (const auto* knob = std::get_if<Knob>(&source)) {
        inner["track"] = knob->track;
        inner["node"] = knob->node;
        inner["param"] = knob->param;
    } else if (const auto* signal = std::get_if<Signal>(&source)) {
        inner["track"] = signal->track;
        inner["node"] = signal->node;
        inner["port"] = signal->port;
    }
    Json object = Json::object();
    object[std::string(key)] = std::move(inner);
    return object;
}

Json VisualBinding::toJson() const {
    Json object = Json::object();
    object["source"] = sourceToJson(source);
    object["knob"] = knob;
    object["from"] = from;
    object["to"] = to;
    object["smoothing"] = smoothing;
    return object;
}

} // namespace vl
