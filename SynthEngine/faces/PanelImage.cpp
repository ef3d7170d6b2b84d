/*
 * Converts a face picture to and from its JSON object: fromJson reads each field through
 * JsonField's required and optional lookups, and toJson builds the matching object, so a picture
 * written and read back keeps every field.
 */
#include "SynthEngine/faces/PanelImage.h"

#include "SynthEngine/json/JsonDocument.h"

namespace vl {

PanelImage PanelImage::fromJson(const JsonField& field) {
    PanelImage image;
    image.id = field.required("id").string();
    image.name = field.required("name").string();
    // Values are only read here, not checked; size, frame and slice limits are enforced by
    // checkFacePictures.
    image.data = field.required("data").base64();
    image.width = field.required("width").int64();
    image.height = field.required("height").int64();
    image.frames = field.required("frames").int64();
    if (const auto slice = field.optional("slice"))
        image.slice = slice->list([](const JsonField& inset) { return inset.int64(); });
    if (const auto origin = field.optional("origin"))
        image.origin = Origin{origin->required("set").string(), origin->required("setName").string(),
                              origin->required("control").string()};
    return image;
}

Json PanelImage::toJson() const {
    Json out = Json::object({{"id", id},
                             {"name", name},
                             {"data", base64Text(data)},
                             {"width", width},
                             {"height", height},
                             {"frames", frames}});
    // Absent optional fields are left out rather than written as null.
    if (slice) out["slice"] = *slice;
    if (origin)
        out["origin"] =
            Json::object({{"set", origin->set}, {"setName", origin->setName}, {"control", origin->control}});
    return out;
}

} // namespace vl
