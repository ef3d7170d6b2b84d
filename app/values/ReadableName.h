// A setting's or port's identifier as the title shown under a knob or beside a port. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// Every capital after the first character becomes a blank and the letter in lower case, and the
// first character is upper-cased: "lowCut" reads "Low cut", "LFO" reads "L f o", "" stays "".
std::string readableName(std::string_view identifier);

} // namespace vl
