/*
 * Solves the damped spring in closed form for the distance from the target. It picks the
 * underdamped, critical or overdamped solution by the damping fraction.
 */
#include "app/ui/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vl {

Spring::Motion Spring::motion(double t, double from, double velocity, double target) const {
    // Unit mass: stiffness (2π / response)², damping 2 ζ ω₀. y is the distance from the target.
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    const double zeta = std::max(dampingFraction, 0.0);
    const double y0 = from - target, v0 = velocity;
    double y, v;
    if (zeta < 1) {
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        // The coefficients are chosen so that y(0) = y0 and y′(0) = v0, and wd is the slower,
        // damped swing frequency.
        const double a = y0, b = (v0 + zeta * omega * y0) / wd;
        const double decay = std::exp(-zeta * omega * t), c = std::cos(wd * t), s = std::sin(wd * t);
        y = decay * (a * c + b * s);
        v = decay * ((b * wd - zeta * omega * a) * c - (a * wd + zeta * omega * b) * s);
    } else if (zeta == 1) {
        const double b = v0 + omega * y0, decay = std::exp(-omega * t);
        y = decay * (y0 + b * t);
        v = decay * (b - omega * (y0 + b * t));
    } else {
        const double root = std::sqrt(zeta * zeta - 1);
        const double r1 = -omega * (zeta - root), r2 = -omega * (zeta + root);
        // Two real decay rates, r1 (slower) and r2 (faster), with c1 + c2 = y0 and c1 r1 + c2 r2 =
        // v0.
        const double c2 = (v0 - r1 * y0) / (r2 - r1), c1 = y0 - c2;
        y = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        v = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
    }
    return {target + y, v};
}

} // namespace vl
