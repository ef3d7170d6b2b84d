#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace se {

// The circle's constants in double precision, as the modules' filters and oscillators use them.
inline constexpr double pi = std::numbers::pi;
inline constexpr double twoPi = 2 * std::numbers::pi;

// A setting brought into its range; not-a-number takes the low end.
inline double clamped(double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

} // namespace se
