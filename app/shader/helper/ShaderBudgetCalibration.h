// The frame budget on this computer. On a GPU the designed limit stands. A software renderer
// (Mesa's llvmpipe) is tens of times slower than a phone's GPU at the designed frame size, so there
// the limit is calibrated from a reference scene: its fastest of three full-size frames times a
// factor, never below a floor. Frames there are timed in processor time, which the machine's other
// work moves far less than the wall clock. The reference is six octaves of noise; the heaviest
// built-in visuals (the ray-marched Melt and Party) take 6 to 7 times as long, so the factor of 10
// accepts every built-in with room to spare and still refuses the scenes the budget is for, which
// take seconds a frame there. Helper process only.
#pragma once

#include "app/shader/gl/GlShaderRunner.h"

namespace vl {

struct BudgetCalibration {
    double limitMilliseconds = 0;
    double referenceMilliseconds = 0; // 0 on a GPU
    std::optional<ShaderError> error;
};

inline constexpr double softwareBudgetFactor = 10;
inline constexpr double softwareBudgetFloorMilliseconds = 250;

// The reference scene: six octaves of 2-D noise and a palette, toned, for every pixel.
extern const char* const budgetReferenceScene;

BudgetCalibration calibrateBudget(GlShaderRunner& runner, const ShaderBudget& designed);

} // namespace vl
