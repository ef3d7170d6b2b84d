#include "modules/piano/PianoNoteDesign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace se::dsp {
namespace {

struct KeyValue {
    double note;
    double value;
};

// Fundamental decay in seconds, key by key.
constexpr std::array<KeyValue, 9> decayTable{{
    {21, 40}, {28, 30}, {36, 12}, {48, 10}, {60, 8.2}, {72, 7.5}, {84, 6}, {100, 4}, {108, 2.5}}};

// Felt stiffness K, key by key.
constexpr std::array<KeyValue, 5> stiffnessTable{{{21, 1.2e8}, {36, 4e8}, {60, 4.5e9}, {84, 1.5e13}, {108, 3e14}}};

// The natural logarithm of the value interpolated linearly in the note; the end values hold outside.
template <std::size_t N>
double logInterpolate(const std::array<KeyValue, N>& table, double note) {
    if (note <= table.front().note) return table.front().value;
    if (note >= table.back().note) return table.back().value;
    std::size_t i = 1;
    while (table[i].note < note) ++i;
    const KeyValue& low = table[i - 1];
    const KeyValue& high = table[i];
    const double t = (note - low.note) / (high.note - low.note);
    return std::exp(std::log(low.value) + t * (std::log(high.value) - std::log(low.value)));
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// Piecewise linear through (36, low), (60, middle), (84, high), flat outside.
double acrossMiddle(double n, double low, double middle, double high) {
    if (n <= 36) return low;
    if (n <= 60) return low + (middle - low) * (n - 36) / 24;
    if (n <= 84) return middle + (high - middle) * (n - 60) / 24;
    return high;
}

} // namespace

PianoNoteDesign pianoNoteDesign(double note) {
    // NaN counts as the lowest key rather than spreading through every field.
    const double n = std::isnan(note) ? 21.0 : std::clamp(note, 21.0, 108.0);
    PianoNoteDesign d;
    d.inharmonicity = std::exp(0.0926 * n - 13.64) + std::exp(-0.09 * n - 6);
    d.decay = logInterpolate(decayTable, n) * (1 - 0.38 * clamp01((n - 40) / 15) * clamp01((84 - n) / 12));
    d.trebleDecay = std::clamp(3 * std::exp(-0.012 * (n - 21)), 0.6, 3.0);
    d.strings = n < 31 ? 1 : n < 49 ? 2 : 3;
    d.hammerMass = acrossMiddle(n, 0.0049, 0.00297, 0.0022);
    d.feltExponent = acrossMiddle(n, 2.3, 2.5, 3.0);
    d.feltStiffness = logInterpolate(stiffnessTable, n);
    d.stringImpedance = n < 49 ? 9 - 4 * (n - 21) / 28 : 2.4 - 0.8 * (n - 49) / 59;
    d.hasDamper = n < 89;
    d.level = std::pow(10.0, (5 * clamp01((50 - n) / 29) - 6 * clamp01((n - 66) / 30)) / 20);
    return d;
}

double pianoNoteOfFrequency(double hz) { return 12 * std::log2(std::max(1.0, hz) / 440) + 69; }

} // namespace se::dsp
