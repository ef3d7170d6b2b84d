/*
 * Converts a face modifier to and from a JSON object with a single key naming its kind: toJson
 * writes that one key with its value, and fromJson takes the first kind key it finds, so a
 * modifier written and read back comes out the same.
 */
#include "SynthEngine/faces/PanelModifier.h"

#include "SynthEngine/json/JsonDocument.h"

namespace vl {

PanelModifier PanelModifier::fromJson(const JsonField& field) {
    // Keys are tried in this fixed order and the first present wins; an object with both padding
    // and opacity reads as padding, and one with no known key reaches fail.
    if (const auto value = field.optional("padding")) return padding(value->float32());
    if (const auto value = field.optional("frame")) {
        // Width and height are each optional, so an empty frame object is a frame with neither
        // set.
        Size size;
        if (const auto width = value->optional("width")) size.width = width->float32();
        if (const auto height = value->optional("height")) size.height = height->float32();
        return frame(size);
    }
    if (const auto value = field.optional("background")) return background(value->string());
    if (const auto value = field.optional("foregroundStyle")) return foregroundStyle(value->string());
    if (const auto value = field.optional("font")) return font(value->string());
    if (const auto value = field.optional("opacity")) return opacity(value->float32());
    if (const auto value = field.optional("backgroundImage")) return backgroundImage(value->string());
    field.fail("unknown modifier");
}

Json PanelModifier::toJson() const {
    switch (kind_) {
    case Kind::padding:
        return Json::object({{"padding", float(number_)}});
    case Kind::frame: {
        Json size = Json::object();
        if (size_.width) size["width"] = float(*size_.width);
        if (size_.height) size["height"] = float(*size_.height);
        return Json::object({{"frame", std::move(size)}});
    }
    case Kind::background:
        return Json::object({{"background", text_}});
    case Kind::foregroundStyle:
        return Json::object({{"foregroundStyle", text_}});
    case Kind::font:
        return Json::object({{"font", text_}});
    case Kind::opacity:
        return Json::object({{"opacity", float(number_)}});
    case Kind::backgroundImage:
        return Json::object({{"backgroundImage", text_}});
    }
    return Json::object();
}

} // namespace vl
