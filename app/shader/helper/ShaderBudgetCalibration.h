// The frame budget on this computer. On a GPU the designed limit stands. A software renderer
// (Mesa's llvmpipe) is tens of times slower than a phone's GPU at the designed frame size, so there
// the limit is calibrated from a reference scene as heavy as the heavier built-in visuals: its fastest
// of three full-size frames times a factor, never below a floor: a software renderer shares the
// processor with everything else, so its frame times swing with the machine's load by more than the
// factor covers (a plain gradient has measured 4 to 29 ms, the reference 2 to 32 ms). The floor still
// refuses the scenes the budget is for, which take seconds a frame there. Helper process only.
#pragma once

#include "app/shader/gl/GlShaderRunner.h"

namespace vl {

struct BudgetCalibration {
    double limitMilliseconds = 0;
    double referenceMilliseconds = 0; // 0 on a GPU
    std::optional<ShaderError> error;
};

inline constexpr double softwareBudgetFactor = 6;
inline constexpr double softwareBudgetFloorMilliseconds = 250;

// The reference scene: six octaves of 2-D noise and a palette, toned, for every pixel.
extern const char* const budgetReferenceScene;

BudgetCalibration calibrateBudget(GlShaderRunner& runner, const ShaderBudget& designed);

} // namespace vl
