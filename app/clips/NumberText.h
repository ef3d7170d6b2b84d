// Numbers as they appear in the texts of clips (messages, summaries): whole values without a
// decimal point, others as printf's "%g". Independent of the process locale. Any thread.
#pragma once

#include <string>

namespace vl {

// "124", "16", "-2" for whole values; "12.5", "0.333333", "1e-05" for others; "inf", "-inf",
// "nan". Whole values beyond the 64-bit integer range are written as "%g" ("1e+20").
std::string numberText(double value);

} // namespace vl
