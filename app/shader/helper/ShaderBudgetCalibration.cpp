/*
 * Sets the frame limit for this computer's renderer. A hardware renderer gets the designed limit
 * back unchanged. A software one compiles the reference scene, draws it three times at the
 * designed size with the sample uniforms, and keeps the largest of the designed limit, the floor
 * and the factor times the fastest frame.
 */
#include "app/shader/helper/ShaderBudgetCalibration.h"

#include <algorithm>
#include <limits>

namespace vl {

const char* const budgetReferenceScene = R"glsl(vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u) * 3.0;
    float n = fbm(p + vec2(u.time * 0.1, 0.0), 6);
    vec3 c = palette(n + u.beat * 0.05) * (0.5 + noteEnergy(u) * 0.2);
    return vec4(toneMap(c * 1.5), 1.0);
}
)glsl";

BudgetCalibration calibrateBudget(GlShaderRunner& runner, const ShaderBudget& designed) {
    BudgetCalibration result;
    result.limitMilliseconds = designed.limitMilliseconds;
    if (!runner.isSoftware()) return result;
    if (auto error = runner.compile(budgetReferenceScene)) {
        result.error = error;
        return result;
    }
    runner.setUniforms(VisualUniforms::sample());
    double fastest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        auto time = runner.frame(designed.width, designed.height);
        if (auto* error = std::get_if<ShaderError>(&time)) {
            result.error = *error;
            return result;
        }
        fastest = std::min(fastest, std::get<double>(time));
    }
    result.referenceMilliseconds = fastest;
    // For example, a designed 8 ms and a fastest frame of 40 ms give max(8, 250, 400) = 400 ms,
    // while a fastest frame of 20 ms gives the 250 ms floor.
    result.limitMilliseconds =
        std::max({designed.limitMilliseconds, softwareBudgetFloorMilliseconds, softwareBudgetFactor * fastest});
    return result;
}

} // namespace vl
