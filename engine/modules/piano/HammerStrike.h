// One strike of a piano hammer: a mass with a nonlinear felt colliding with the strings, simulated at
// four times the sample rate against two travelling-wave lines, then stored as the signals the
// hammer plays back: the velocity wave into the strings (shaped by the strike position) and the raw
// contact force for the knock.
#pragma once

#include <cstdint>
#include <vector>
#include "modules/dsp/RecycledBlocks.h"

namespace se::dsp {

struct HammerStrikeParams {
    double fundamental = 261.63; // Hz, the string's
    double speed = 2;            // m/s, the hammer's at contact
    double mass = 0.003;         // kg
    double exponent = 2.5;       // p of the felt's force law F = K compression^p
    double stiffness = 4.5e9;    // K of that law
    double impedance = 6.75;     // all the key's strings together
    double position = 0.125;     // strike point as a fraction of the string, 0.02..0.5
    double cutoff = 6000;        // Hz, of the output's smoothing
};

class HammerStrike {
public:
    // Loading thread: sizes and clears every buffer for the rate.
    void prepare(double sampleRate);
    // Audio thread: runs the collision (at most 0.064 x rate steps) and replaces what is left of the
    // previous strike's signals.
    void simulate(const HammerStrikeParams& params);
    // Audio thread: the next `frames` samples of the output signal, 0 once it has ended.
    void playOutput(float* out, int32_t frames);
    // Audio thread: adds the next samples of the raw force times `gain` while it lasts.
    void addKnock(float* out, int32_t frames, float gain);
    // The largest magnitude of the stored output signal.
    float outputPeak() const;
    // Whether the output signal still plays.
    bool playing() const { return outputRead_ < outputLength_; }
    // Bytes of the buffers for a rate.
    static uint64_t bytesFor(double sampleRate);

    int64_t outputLength() const { return outputLength_; }
    int64_t knockLength() const { return knockLength_; }
    int64_t lineLength() const { return int64_t(left_.size()); }
    int64_t forceLength() const { return int64_t(force_.size()); }

    void swap(HammerStrike& other) noexcept;

private:
    double sampleRate_ = 48000;
    dsp::RecycledVector<double> left_, right_;
    uint64_t mask_ = 0;
    uint64_t written_ = 0; // the lines' entries 0 .. written_ - 1 may hold a strike's waves; the rest are 0
    dsp::RecycledVector<float> force_;
    dsp::RecycledVector<float> output_;
    dsp::RecycledVector<float> knock_;
    int64_t knockRead_ = 0, knockLength_ = 0;
    int64_t combLimit_ = 0;
    int64_t outputRead_ = 0, outputLength_ = 0;
};

} // namespace se::dsp
