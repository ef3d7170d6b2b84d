#include "app/ui/TimingCurve.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// One coordinate of the curve at the parameter s, with its ends at 0 and 1.
double bezier(double s, double p1, double p2) {
    const double r = 1 - s;
    return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
}

} // namespace

double TimingCurve::value(double time) const {
    if (!(time > 0)) return 0;
    if (time >= 1) return 1;
    const double x = time;
    // x rises with s for control points inside 0…1: halve the interval until it is found.
    double low = 0, high = 1;
    for (int i = 0; i < 48; ++i) {
        const double middle = (low + high) / 2;
        (bezier(middle, x1_, x2_) < x ? low : high) = middle;
    }
    return bezier((low + high) / 2, y1_, y2_);
}

} // namespace vl
