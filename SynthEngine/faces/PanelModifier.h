// One modifier of a face's view: padding, a fixed frame, colours, a font, opacity or a background
// picture. A view applies its modifiers in order, the first innermost. Value type, any thread.
#pragma once

#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/json/JsonField.h"
#include "SynthEngine/patch/FiniteFloat.h"

#include <optional>
#include <string>
#include <vector>

namespace vl {

class PanelModifier {
public:
    enum class Kind {
        padding,         // space added on all sides (number)
        frame,           // a fixed width, height or both (size)
        background,      // a colour name painted behind the view (text)
        foregroundStyle, // a colour or style name for the view's content (text)
        font,            // a text-style name (text)
        opacity,         // from 0 to 1 (number)
        backgroundImage, // the id of a picture of the same module drawn behind the view (text)
    };

    // The payload of a frame: either side may be left free.
    struct Size {
        std::optional<FiniteFloat> width;
        std::optional<FiniteFloat> height;
        bool operator==(const Size&) const = default;
    };

    static PanelModifier padding(float amount) { return {Kind::padding, amount, {}, {}}; }
    static PanelModifier frame(Size size) { return {Kind::frame, 0.0f, {}, size}; }
    static PanelModifier background(std::string colour) {
        return {Kind::background, 0.0f, std::move(colour), {}};
    }
    static PanelModifier foregroundStyle(std::string style) {
        return {Kind::foregroundStyle, 0.0f, std::move(style), {}};
    }
    static PanelModifier font(std::string textStyle) { return {Kind::font, 0.0f, std::move(textStyle), {}}; }
    static PanelModifier opacity(float amount) { return {Kind::opacity, amount, {}, {}}; }
    static PanelModifier backgroundImage(std::string pictureId) {
        return {Kind::backgroundImage, 0.0f, std::move(pictureId), {}};
    }

    Kind kind() const { return kind_; }
    float number() const { return number_; }          // padding and opacity; 0 for the others
    const std::string& text() const { return text_; } // background, foregroundStyle, font, backgroundImage
    const Size& size() const { return size_; }        // frame

    bool operator==(const PanelModifier&) const = default;

    // The JSON object of one key: the kind's name with its payload. Reading takes the first of the
    // seven keys, in the order of Kind, that is present and not null, ignores any other key, and
    // fails with "unknown modifier" when there is none.
    static PanelModifier fromJson(const JsonField& field);
    Json toJson() const;

    // The modifier as view code, such as ".padding(12)" or ".frame(height: 40)"; a background
    // picture shows its id. The face editor also names a modifier by it.
    std::string codeText() const;
    // The same with the module's pictures at hand: a background picture shows the name of the
    // first picture with its id (quoted), or its id when none has it.
    std::string backgroundImageCode(const std::vector<PanelImage>& pictures) const;

private:
    PanelModifier(Kind kind, FiniteFloat number, std::string text, Size size)
        : kind_(kind), number_(number), text_(std::move(text)), size_(size) {}

    Kind kind_;
    FiniteFloat number_;
    std::string text_;
    Size size_;
};

} // namespace vl
