/*
 * Checks a frame time against a budget, spending three full-size frames only on scenes that a
 * quarter-size trial does not already rule out.
 */
#include "app/shader/ShaderFrameBudget.h"

#include <algorithm>
#include <limits>

namespace vl {

std::variant<double, ShaderError> timeAgainstBudget(ShaderFrameTiming& timing, const ShaderBudget& budget) {
    // Sizes under 4 fall back to 1 pixel; at 1206 × 2622 the trial is 301 × 655.
    const int quarterWidth = budget.width >= 4 ? budget.width / 4 : 1;
    const int quarterHeight = budget.height >= 4 ? budget.height / 4 : 1;
    auto quarter = timing.frame(quarterWidth, quarterHeight);
    if (auto* error = std::get_if<ShaderError>(&quarter)) return std::move(*error);
    const double estimate = std::get<double>(quarter) * 16;
    // The refusal reports the estimate: with an 8 ms limit, a 1.1 ms quarter frame estimates 17.6
    // ms, which is over 16.
    if (estimate > 2 * budget.limitMilliseconds)
        return ShaderError::tooSlow(budget.width, budget.height, estimate, budget.limitMilliseconds);

    double fastest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        auto full = timing.frame(budget.width, budget.height);
        if (auto* error = std::get_if<ShaderError>(&full)) return std::move(*error);
        fastest = std::min(fastest, std::get<double>(full));
    }
    // A fastest frame equal to the limit is accepted.
    if (fastest <= budget.limitMilliseconds) return fastest;
    return ShaderError::tooSlow(budget.width, budget.height, fastest, budget.limitMilliseconds);
}

} // namespace vl
