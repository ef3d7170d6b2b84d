/*
 * Gives the FM operator its rate constants and a feedback limit, and drives a one-lane
 * FmOperatorLanes core from the module interface. prepare must run before process uses the core.
 */
#include "modules/fm/FmOperatorModule.h"

#include <cmath>

namespace se::dsp {

bool wideVectorsNative() {
    // In a build without copies for each instruction set, the build's own set decides.
    return nativeVectorTarget() == VectorTarget::v4;
}

// Interpolates the ceiling linearly in log frequency between table points. For example, x =
// 0.001623, midway between 0.00115 and 0.00229 geometrically, gives 0.265.
double feedbackCeiling(double x) {
    static constexpr double frequencies[9] = {0.00115, 0.00229, 0.00545, 0.00917, 0.0218,
                                              0.0436,  0.0872,  0.174,   0.349};
    static constexpr double ceilings[9] = {0.27, 0.26, 0.24, 0.23, 0.2, 0.15, 0.1, 0.04, 0};
    if (x <= frequencies[0]) return ceilings[0];
    // Written negated so a NaN x also gives 0.
    if (!(x < frequencies[8])) return 0;
    int j = 1;
    while (frequencies[j] < x) ++j;
    return ceilings[j - 1] + (ceilings[j] - ceilings[j - 1]) * std::log(x / frequencies[j - 1]) /
                                 std::log(frequencies[j] / frequencies[j - 1]);
}

void FmRates::prepare(double sampleRate) {
    rate = sampleRate;
    inverseRate = 1 / sampleRate;
    // Decays over a 30 ms time constant; the one-pole steps below use 1, 20, 3 and 5 ms.
    peakFall = std::exp(-1 / (0.03 * sampleRate));
    depthFall = 1 - std::exp(-1 / (0.001 * sampleRate));
    depthRise = 1 - std::exp(-1 / (0.02 * sampleRate));
    glide = 1 - std::exp(-1 / (0.003 * sampleRate));
    meanGlide = 1 - std::exp(-1 / (0.005 * sampleRate));
    // 4 ms truncated to whole frames, e.g. 192 at 48000.
    hold = double(int64_t(0.004 * sampleRate));
}

} // namespace se::dsp

namespace se::graph {

void FmOperatorModule::prepare(double sampleRate) {
    core_.prepare(sampleRate);
}

void FmOperatorModule::start(int32_t flags) {
    core_.start(0, flags);
}

void FmOperatorModule::process(const ProcessBlock& block) {
    // Velocity and note go in as one-element arrays for the single lane.
    core_.render<1>(block.inputs, block.outputs[Core::Out], block.settings, block.frames, 1u,
                    &block.section->velocity, &block.section->note, block.sampleTime, block.eventPlayed);
}

void FmOperatorModule::swapState(Module& other) {
    // other must be an FmOperatorModule.
    core_.swap(static_cast<FmOperatorModule&>(other).core_);
}

} // namespace se::graph
