// Timing a compiled scene against a frame budget: first a quarter-size frame (a sixteenth of the
// pixels), refused at once when sixteen times its time exceeds twice the limit; else three full-size
// frames, of which the fastest must be within the limit. The frames come from a ShaderFrameTiming, the
// GPU in the shader helper or a fake in tests. Any thread.
#pragma once

#include "app/shader/ShaderError.h"

#include <variant>

namespace vl {

class ShaderFrameTiming {
public:
    virtual ~ShaderFrameTiming() = default;
    // The time of one frame of width × height pixels in milliseconds, or why there is none (kinds
    // unavailable and gpu).
    virtual std::variant<double, ShaderError> frame(int width, int height) = 0;
};

// The accepted time in milliseconds, or the refusal: tooSlow, or a frame's own failure unchanged.
std::variant<double, ShaderError> timeAgainstBudget(ShaderFrameTiming& timing, const ShaderBudget& budget);

} // namespace vl
