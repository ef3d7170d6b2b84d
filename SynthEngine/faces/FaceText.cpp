// The face as declarative view text: stacks with braces, one view a line, modifiers on the lines
// below their view. Generated for people to read and copy, never read back.
#include "SynthEngine/faces/FaceText.h"

#include "SynthEngine/faces/PanelModifier.h"
#include "SynthEngine/faces/PanelView.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vl {

namespace {

// Each nesting level adds this to the indent above it; a stack's children sit one step in, and so
// do the modifier lines of every view that is not a stack.
constexpr std::string_view step = "    "; // one level of indent

// The name shown for a picture id: that of the first picture with the id, else the id itself.
std::string pictureName(const std::string& id, const std::vector<PanelImage>& pictures) {
    // A linear search: when two pictures share an id the first one's name is shown, and an id no
    // picture has is shown as it stands.
    for (const PanelImage& picture : pictures)
        if (picture.id == id) return picture.name;
    return id;
}

// Null for an unset id as well as for one no picture has, so callers test a single pointer.
const PanelImage* pictureWithId(const std::optional<std::string>& id, const std::vector<PanelImage>& pictures) {
    if (!id) return nullptr;
    for (const PanelImage& picture : pictures)
        if (picture.id == *id) return &picture;
    return nullptr;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// The settings a knob or switch turns, as node.param, or "nothing".
std::string targetsText(const PanelView& view) {
    // An absent list and an empty one read the same; otherwise targets are listed in order, comma
    // separated, e.g. "osc.pitch, filter.cutoff".
    if (!view.targets || view.targets->empty()) return "nothing";
    std::vector<std::string> parts;
    for (const MacroTarget& target : *view.targets) parts.push_back(target.node + "." + target.param);
    return joined(parts, ", ");
}

std::string head(const PanelView& view, const std::vector<PanelImage>& pictures) {
    using Kind = PanelView::Kind;
    switch (view.kind) {
    case Kind::vStack:
    case Kind::hStack:
    case Kind::zStack: {
        std::vector<std::string> arguments;
        // With neither alignment nor spacing the stack is written as its kind's raw value and an
        // opening brace, with no parentheses.
        if (view.alignment) arguments.push_back("alignment: ." + *view.alignment);
        if (view.spacing) arguments.push_back("spacing: " + faceNumberText(*view.spacing));
        std::string out(PanelView::rawValue(view.kind));
        if (!arguments.empty()) out += "(" + joined(arguments, ", ") + ")";
        return out + " {";
    }
    case Kind::text:
        return "Text(" + faceQuotedText(view.text) + ")";
    case Kind::spacer:
        return view.spacing ? "Spacer(minLength: " + faceNumberText(*view.spacing) + ")" : "Spacer()";
    case Kind::divider:
        return "Divider()";
    case Kind::knob:
        return "Knob(" + faceQuotedText(view.text) + ", value: " + targetsText(view) + ")";
    case Kind::switch_:
        return "Switch(" + faceQuotedText(view.text) + ", value: " + targetsText(view) +
               ", states: " + std::to_string(view.states.value_or(2)) + ")";
    case Kind::image:
        // An unset image gives Image(""), since faceQuotedText writes none as two quotes.
        return "Image(" +
               faceQuotedText(view.image ? std::optional(pictureName(*view.image, pictures)) : std::nullopt) + ")";
    }
    return {};
}

// The line that draws a knob or switch with its filmstrip, such as
// .knobStyle(.filmstrip("Brass", frames: 64, size: 48)).
std::string filmstripStyle(const PanelView& view, const std::vector<PanelImage>& pictures) {
    // Called only for a view whose image is set. When no picture has the id, the id stands in for
    // the name and frames is left out, e.g. .knobStyle(.filmstrip("3fa2…", size: 48)).
    std::vector<std::string> arguments{faceQuotedText(pictureName(*view.image, pictures))};
    if (const PanelImage* picture = pictureWithId(view.image, pictures))
        arguments.push_back("frames: " + std::to_string(picture->frames));
    if (view.size) arguments.push_back("size: " + faceNumberText(*view.size));
    return std::string(view.kind == PanelView::Kind::knob ? ".knobStyle" : ".switchStyle") + "(.filmstrip(" +
           joined(arguments, ", ") + "))";
}

void appendLines(const PanelView& view, const std::string& indent, const std::vector<PanelImage>& pictures,
                 std::string& out) {
    // Puts a newline before every line but the first, so the text ends without a newline and an
    // empty out gets no leading one.
    const auto line = [&out](const std::string& text) {
        if (!out.empty()) out += '\n';
        out += text;
    };
    line(indent + head(view, pictures));
    const bool stack = PanelView::isContainer(view.kind);
    if (stack) {
        // Children share pictures and out, each one step further in; the closing brace goes back
        // to the stack's own indent.
        for (const PanelView& child : view.children) appendLines(child, indent + std::string(step), pictures, out);
        line(indent + "}");
    }
    const std::string inner = indent + std::string(step);
    // Images always get these two lines, ahead of their own modifiers.
    if (view.kind == PanelView::Kind::image) {
        line(inner + ".resizable()");
        line(inner + ".scaledToFit()");
    }
    if (PanelView::isControl(view.kind) && view.image) line(inner + filmstripStyle(view, pictures));
    // A stack's modifiers follow its closing brace; every other view's stand below it, one level in.
    for (const PanelModifier& modifier : view.modifiers)
        line((stack ? indent : inner) + modifier.backgroundImageCode(pictures));
}

} // namespace

std::string faceNumberText(float value) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    const double wide = value;
    // The range check keeps the cast to int64 defined; 2^63 itself is excluded since it has no
    // int64 form. Example: 3.0f gives "3", 2.5f "2.5", and 0.1f, widened to 0.100000001490116…,
    // still comes out "0.1" at six significant digits.
    if (std::isfinite(wide) && std::trunc(wide) == wide && std::fabs(wide) < limit)
        return std::to_string(std::int64_t(wide)); // -0.0 becomes 0
    char buffer[32];
    // General format with precision 6 matches "%g" without a locale; 32 characters hold any such
    // result.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, wide, std::chars_format::general, 6);
    return std::string(buffer, written.ptr);
}

std::string faceQuotedText(const std::optional<std::string>& text) {
    // Example: say "hi" becomes "say \"hi\"".
    std::string out = "\"";
    if (text)
        for (const char c : *text) {
            if (c == '"') out += '\\';
            out += c;
        }
    return out + "\"";
}

std::string PanelView::codeText(std::string_view indent, const std::vector<PanelImage>& pictures) const {
    std::string out;
    appendLines(*this, std::string(indent), pictures, out);
    return out;
}

std::string PanelModifier::codeText() const {
    switch (kind_) {
    case Kind::padding:
        return ".padding(" + faceNumberText(number_) + ")";
    case Kind::frame: {
        std::vector<std::string> parts;
        if (size_.width) parts.push_back("width: " + faceNumberText(*size_.width));
        if (size_.height) parts.push_back("height: " + faceNumberText(*size_.height));
        return ".frame(" + joined(parts, ", ") + ")";
    }
    case Kind::background:
        return ".background(." + text_ + ")";
    case Kind::foregroundStyle:
        return ".foregroundStyle(." + text_ + ")";
    case Kind::font:
        return ".font(." + text_ + ")";
    case Kind::opacity:
        return ".opacity(" + faceNumberText(number_) + ")";
    case Kind::backgroundImage:
        // Writes the picture id raw; backgroundImageCode below writes the picture's quoted name
        // instead when the id is found.
        return ".background(Image(\"" + text_ + "\"))";
    }
    return {};
}

std::string PanelModifier::backgroundImageCode(const std::vector<PanelImage>& pictures) const {
    // Any other kind, or a background image whose id no picture has, falls back to codeText.
    if (kind_ == Kind::backgroundImage)
        if (const PanelImage* picture = pictureWithId(text_, pictures))
            return ".background(Image(" + faceQuotedText(picture->name) + "))";
    return codeText();
}

} // namespace vl
