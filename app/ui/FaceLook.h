// The colour and text-style names a face of a module of your own uses in its modifiers
// (`.background("blue")`, `.foregroundStyle("secondary")`, `.font("title")`), turned into the look
// they give. Names are compared exactly, letter case counting: a colour name this table does not hold
// is fully transparent, a font name it does not hold is the body style. The values are fixed RGB
// colours and the theme's text styles on the bundled font, so a face looks the same on every machine.
// Main thread (fonts need the application object).
#pragma once

#include "app/ui/Theme.h"

#include <QColor>
#include <QFont>
#include <optional>
#include <string_view>

namespace vl {

// The colour a face names: "red" … "black" as the platform's standard colours for a dark interface,
// "primary" and "secondary" as the text colours, "accentColor" as the accent; any other name clear
// (alpha 0).
QColor faceColor(std::string_view name);
// The text style a face names, from "largeTitle" to "caption2"; none for any other name.
std::optional<TextStyle> faceTextStyle(std::string_view name);
// The font of the text style a face names; the body font for any other name.
QFont faceFont(std::string_view name);

} // namespace vl
