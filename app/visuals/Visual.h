// A visual: the full-screen picture that plays along with a sound. A shader (a scene function with up
// to eight knobs), the knob values, the id of the built-in visual it was made from, and bindings that
// move knobs with the music. Every visual is made normalised: one value a knob, each inside its
// knob's range, and at most eight bindings, none to a knob the shader lacks. Values with their JSON
// form (in the visual file and inside songs). Any thread.
#pragma once

#include "SynthEngine/json/JsonField.h"
#include "app/visuals/VisualBinding.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vl {

// One knob of a shader.
struct VisualParam {
    std::string name; // as people and the language model see it
    float min = 0;
    float max = 0;
    float defaultValue = 0; // the value when none is given

    bool operator==(const VisualParam&) const = default;

    // "name", "min", "max", "defaultValue", all required; others ignored. Throws JsonReadError.
    static VisualParam fromJson(const JsonField& field);
    Json toJson() const;
};

// The shader of a visual.
struct VisualShader {
    std::string name;                // display name, such as "Pulse"
    std::string source;              // the scene function's text
    std::vector<VisualParam> params; // the knobs; a knob's index is its number in the shader

    bool operator==(const VisualShader&) const = default;

    // "name", "source", "params", all required; others ignored. Throws JsonReadError.
    static VisualShader fromJson(const JsonField& field);
    Json toJson() const;
};

class Visual {
public:
    // The most bindings a visual keeps, and the knob values the shader receives.
    static constexpr std::size_t maxBindings = 8;
    static constexpr std::size_t uniformParamCount = 8;

    // A normalised visual. Without values, every knob's default (clamped); with values, each clamped
    // to its knob's range (a range whose min is above its max gives the max), values past the last
    // knob dropped and missing ones filled with the knobs' defaults as they are. Bindings to knobs the
    // shader lacks are dropped, and only the first eight of the rest kept.
    explicit Visual(VisualShader shader, std::optional<std::vector<float>> values = std::nullopt,
                    std::optional<std::string> builtIn = std::nullopt,
                    std::vector<VisualBinding> bindings = {});

    const VisualShader& shader() const { return shader_; }
    const std::vector<float>& values() const { return values_; }
    // The id of the built-in visual it was made from; none for a generated shader.
    const std::optional<std::string>& builtIn() const { return builtIn_; }
    const std::vector<VisualBinding>& bindings() const { return bindings_; }

    // One value for each index below both lengths, clamped to that knob's range.
    static std::vector<float> clampValues(const std::vector<VisualParam>& params,
                                          const std::vector<float>& values);
    // The eight knob values the shader receives: the values in order, then zeros.
    std::array<float, uniformParamCount> uniformParams() const;

    bool operator==(const Visual&) const = default;

    // {"shader", "values" (optional: the defaults), "builtIn" (optional), "bindings" (optional: none)},
    // read through the normalising constructor. Throws JsonReadError.
    static Visual fromJson(const JsonField& field);
    // Every key but "builtIn" always; "builtIn" when there is one. The visual as it is.
    Json toJson() const;

private:
    VisualShader shader_;
    std::vector<float> values_;
    std::optional<std::string> builtIn_;
    std::vector<VisualBinding> bindings_;
};

} // namespace vl
