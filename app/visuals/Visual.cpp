/*
 * Reads and writes the JSON form of knobs, shaders and visuals, and normalises visuals in the
 * constructor. Visual::fromJson always goes through that constructor, so every visual read from a
 * file is normalised. toJson writes the stored state as it is.
 */
#include "app/visuals/Visual.h"

#include "SynthEngine/json/JsonDocument.h"

#include <algorithm>

namespace vl {

// Members of a braced list are evaluated left to right, so when several keys are missing the error
// names "name" first.
VisualParam VisualParam::fromJson(const JsonField& field) {
    return {field.required("name").string(), field.required("min").float32(), field.required("max").float32(),
            field.required("defaultValue").float32()};
}

Json VisualParam::toJson() const {
    Json object = Json::object();
    object["name"] = name;
    object["min"] = min;
    object["max"] = max;
    object["defaultValue"] = defaultValue;
    return object;
}

VisualShader VisualShader::fromJson(const JsonField& field) {
    VisualShader shader;
    shader.name = field.required("name").string();
    shader.source = field.required("source").string();
    shader.params = field.required("params").list(VisualParam::fromJson);
    return shader;
}

Json VisualShader::toJson() const {
    Json list = Json::array();
    for (const VisualParam& param : params) list.push_back(param.toJson());
    Json object = Json::object();
    object["name"] = name;
    object["source"] = source;
    object["params"] = std::move(list);
    return object;
}

Visual::Visual(VisualShader shader, std::optional<std::vector<float>> values,
               std::optional<std::string> builtIn, std::vector<VisualBinding> bindings)
    : shader_(std::move(shader)), builtIn_(std::move(builtIn)) {
    const std::vector<VisualParam>& params = shader_.params;
    // The defaults filled in here still go through clampValues below, so a default outside its own
    // range is clamped.
    if (!values) {
        values.emplace();
        for (const VisualParam& param : params) values->push_back(param.defaultValue);
    }
    // clampValues keeps only indices below both lengths, and the loop after it adds unclamped
    // defaults for the rest. For example, three knobs with values {5}, where knob 0 ranges from 0
    // to 2, give {2, default1, default2}.
    values_ = clampValues(params, *values);
    for (std::size_t i = values_.size(); i < params.size(); ++i) values_.push_back(params[i].defaultValue);

    for (VisualBinding& binding : bindings) {
        // The cap is checked before validity, so rejected bindings do not use up any of the eight
        // places. Once eight are kept, the rest are ignored.
        if (bindings_.size() == maxBindings) break;
        // The sign test comes before the unsigned cast, so a negative knob is dropped instead of
        // wrapping to a huge index.
        if (binding.knob >= 0 && std::size_t(binding.knob) < params.size())
            bindings_.push_back(std::move(binding));
    }
}

std::vector<float> Visual::clampValues(const std::vector<VisualParam>& params,
                                       const std::vector<float>& values) {
    std::vector<float> clamped;
    const std::size_t count = std::min(params.size(), values.size());
    clamped.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        clamped.push_back(std::min(std::max(values[i], params[i].min), params[i].max));
    return clamped;
}

std::array<float, Visual::uniformParamCount> Visual::uniformParams() const {
    std::array<float, uniformParamCount> params{};
    // values_ has one entry per knob, so a shader with more than eight knobs sends only the first
    // eight. A shader with fewer knobs leaves the value-initialised zeros in the remaining slots.
    std::copy_n(values_.begin(), std::min(values_.size(), params.size()), params.begin());
    return params;
}

Visual Visual::fromJson(const JsonField& field) {
    VisualShader shader = VisualShader::fromJson(field.required("shader"));
    std::optional<std::vector<float>> values;
    // An absent "values" key and an empty list end the same way: the constructor fills every knob
    // with its default.
    if (const auto stored = field.optional("values"))
        values = stored->list([](const JsonField& value) { return value.float32(); });
    std::optional<std::string> builtIn;
    if (const auto stored = field.optional("builtIn")) builtIn = stored->string();
    std::vector<VisualBinding> bindings;
    if (const auto stored = field.optional("bindings")) bindings = stored->list(VisualBinding::fromJson);
    return Visual(std::move(shader), std::move(values), std::move(builtIn), std::move(bindings));
}

Json Visual::toJson() const {
    Json valueList = Json::array();
    for (const float value : values_) valueList.push_back(value);
    Json bindingList = Json::array();
    for (const VisualBinding& binding : bindings_) bindingList.push_back(binding.toJson());
    Json object = Json::object();
    object["shader"] = shader_.toJson();
    object["values"] = std::move(valueList);
    // Leaving out the key when there is no builtIn keeps that absence the same after a write and a
    // read.
    if (builtIn_) object["builtIn"] = *builtIn_;
    object["bindings"] = std::move(bindingList);
    return object;
}

} // namespace vl
