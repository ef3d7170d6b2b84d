/*
 * Turns the colour and text-style names a face uses into QColor and QFont values. faceColor()
 * searches the fixed RGB table first, then three names backed by the theme, and otherwise gives
 * transparent black. faceTextStyle() matches the theme's style names except body, and faceFont()
 * falls back to the body style for anything unmatched.
 */
#include "app/ui/FaceLook.h"

#include <array>
#include <utility>

namespace vl {
namespace {

struct FaceColourName {
    std::string_view name;
    QRgb rgb;
};

// The standard colours in the dark appearance; the text colours and the accent come from the theme.
constexpr std::array<FaceColourName, 15> faceStandardColours = {{
    {"red", qRgb(255, 69, 58)},
    {"orange", qRgb(255, 159, 10)},
    {"yellow", qRgb(255, 214, 10)},
    {"green", qRgb(48, 209, 88)},
    {"mint", qRgb(99, 230, 226)},
    {"teal", qRgb(64, 200, 224)},
    {"cyan", qRgb(100, 210, 255)},
    {"blue", qRgb(10, 132, 255)},
    {"indigo", qRgb(94, 92, 230)},
    {"purple", qRgb(191, 90, 242)},
    {"pink", qRgb(255, 55, 95)},
    {"brown", qRgb(172, 142, 104)},
    {"white", qRgb(255, 255, 255)},
    {"gray", qRgb(142, 142, 147)},
    {"black", qRgb(0, 0, 0)},
}};

} // namespace

// The table is searched before the theme names, and matching is exact, so "Red" finds nothing and
// comes out as QColor(0, 0, 0, 0).
QColor faceColor(std::string_view name) {
    for (const FaceColourName& entry : faceStandardColours)
        if (entry.name == name) return QColor(entry.rgb);
    if (name == "primary") return Theme::primaryText();
    if (name == "secondary") return Theme::secondaryText();
    if (name == "accentColor") return Theme::accent();
    return QColor(0, 0, 0, 0);
}

// Body is skipped, so "body" itself yields no style; faceFont() still gives the body font for it
// through its fallback.
std::optional<TextStyle> faceTextStyle(std::string_view name) {
    for (const TextStyle style : Theme::allTextStyles)
        if (style != TextStyle::body && name == Theme::textStyleName(style)) return style;
    return std::nullopt;
}

QFont faceFont(std::string_view name) {
    return Theme::font(faceTextStyle(name).value_or(TextStyle::body));
}

} // namespace vl
