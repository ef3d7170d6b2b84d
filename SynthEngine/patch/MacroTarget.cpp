/*
 * Reads and writes a MacroTarget as a JSON object: fromJson asks for all four keys as required,
 * and toJson writes from and to as plain floats.
 */
#include "SynthEngine/patch/MacroTarget.h"

#include "SynthEngine/json/JsonDocument.h"

namespace vl {

MacroTarget MacroTarget::fromJson(const JsonField& field) {
    return {field.required("node").string(), field.required("param").string(),
            field.required("from").float32(), field.required("to").float32()};
}

Json MacroTarget::toJson() const {
    return Json::object({{"node", node}, {"param", param}, {"from", float(from)}, {"to", float(to)}});
}

} // namespace vl
