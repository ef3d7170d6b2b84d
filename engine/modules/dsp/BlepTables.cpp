#include "modules/dsp/BlepTables.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace se::dsp {
namespace {

constexpr double besselI0Of6_5 = 106.29285824399558;
constexpr double pi = 3.141592653589793;
constexpr double cutoffTimesPi = 2.638937829015426; // 0.84 pi
constexpr int pointsPerSample = 4096;
constexpr int pointsPerColumn = 16;
constexpr int lastPoint = blepTaps * pointsPerSample; // the point x = 12

// The modified Bessel function of the first kind, order 0, as the first 40 terms of its series.
double besselI0(double y) {
    double sum = 0, term = 1; // (y/2)^k / k!
    for (int k = 0; k < 40; ++k) {
        if (k > 0) term *= (y / 2) / k;
        sum += term * term;
    }
    return sum;
}

// The windowed sinc at x samples from the centre.
double windowedSinc(double x) {
    const double r = x / 12;
    const double window = besselI0(6.5 * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0Of6_5;
    const double sinc = x == 0 ? 0.84 : std::sin(cutoffTimesPi * x) / (pi * x);
    return window * sinc;
}

double pointX(int i) {
    return double(i) / pointsPerSample - 12;
}

} // namespace

void buildBlepTables(float* tables) {
    float* step = tables;
    float* ramp = tables + blepTableFloats;

    std::vector<double> s(size_t(lastPoint) + 1);
    for (int i = 0; i <= lastPoint; ++i) s[size_t(i)] = windowedSinc(pointX(i));
    // The value at x = 12 is written out: the window's edge is I0(0) / I0(6.5).
    s[size_t(lastPoint)] = 0.0065967041398753215 / besselI0Of6_5;

    double total = 0;
    for (int i = 1; i <= lastPoint; ++i) total += (s[size_t(i) - 1] + s[size_t(i)]) / 2 / pointsPerSample;

    double running = 0, integral = 0; // the band-limited step and its integral at the current point
    step[0] = ramp[0] = 0;
    for (int i = 1; i < lastPoint; ++i) {
        const double previous = running;
        running += (s[size_t(i) - 1] + s[size_t(i)]) / 2 / pointsPerSample / total;
        integral += (previous + running) / 2 / pointsPerSample;
        if (i % pointsPerColumn != 0) continue;
        const double x = pointX(i);
        const int tap = i / pointsPerSample, column = (i / pointsPerColumn) % 256;
        step[tap * blepColumns + column] = float(running - (x >= 0 ? 1 : 0));
        ramp[tap * blepColumns + column] = float(integral - std::max(x, 0.0));
        if (column == 0) {
            // The same instant closes the previous tap, with that tap's side of the ideal step.
            step[(tap - 1) * blepColumns + 256] = float(running - (tap - 1 >= 12 ? 1 : 0));
            ramp[(tap - 1) * blepColumns + 256] = float(integral - std::max(x, 0.0));
        }
    }
    const double end =
        running + (s[size_t(lastPoint) - 1] + s[size_t(lastPoint)]) / 2 / pointsPerSample / total;
    step[(blepTaps - 1) * blepColumns + 256] = float(end - 1);
    ramp[(blepTaps - 1) * blepColumns + 256] = float(integral + (running + end) / 2 / pointsPerSample - 12);
}

namespace {

// The tap-major tables and their column-major copy.
struct SharedTables {
    float tables[blepTablesFloats];
    float columns[blepTablesFloats];

    SharedTables() {
        buildBlepTables(tables);
        for (int table = 0; table < 2; ++table)
            for (int tap = 0; tap < blepTaps; ++tap)
                for (int column = 0; column < blepColumns; ++column)
                    columns[table * blepTableFloats + column * blepTaps + tap] =
                        tables[table * blepTableFloats + tap * blepColumns + column];
    }
};

const SharedTables& sharedTables() {
    // The initialisation of a function-local static runs once; concurrent first callers wait for it.
    static const SharedTables shared;
    return shared;
}

} // namespace

const float* sharedBlepTables() {
    return sharedTables().tables;
}

const float* sharedBlepColumns() {
    return sharedTables().columns;
}

} // namespace se::dsp
