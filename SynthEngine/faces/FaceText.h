// How the face text writes numbers and strings (PanelView::codeText). Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vl {

// A number of the face text: a whole number as a decimal integer (8, -3; negative zero as 0), any
// other value as printf's "%g" of the value widened to double (0.5, 2.25, 1.2e+07). Values with no
// 64-bit integer form (a magnitude of 2^63 or more, infinities, NaN) are written with "%g" too.
// The same text under every locale.
std::string faceNumberText(float value);

// A string of the face text in double quotes, each double quote inside preceded by a backslash;
// nothing else is escaped. None gives two double quotes.
std::string faceQuotedText(const std::optional<std::string>& text);

} // namespace vl
