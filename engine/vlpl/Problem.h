// The one error report of every module-language operation: where the first fault is and what it is,
// in the words of the person who wrote the text.
#pragma once

#include <cstdint>
#include <string>

namespace se::dsp_level {

struct Problem {
    int32_t line = 0;    // 1-based line of the text the fault is in; 0 when it has no line
    std::string message; // lower-case sentence without a final full stop; empty while there is none
};

} // namespace se::dsp_level
