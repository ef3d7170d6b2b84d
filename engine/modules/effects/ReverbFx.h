// The classic reverb of the effect section: four diffusers into an eight-line feedback network.
#pragma once

#include <array>
#include <cstdint>

#include "modules/Module.h"
#include "modules/dsp/DelayLine.h"
#include "modules/dsp/Smoother.h"
#include "modules/dsp/Vectorize.h"

namespace se::graph {

// "fx.reverb@1". The mono sum passes four Schroeder all-pass diffusers and feeds eight delay lines
// of prime lengths (31.7 to 73.9 ms), mixed by a normalised 8 × 8 Hadamard matrix and damped by a
// one-pole low-pass each; two differently signed sums of the lines give the left and right wet
// signals. "size" sets the decay time from 0.3 s to 12 s (0.3 × 40^size), "damping" makes the top
// die up to 6.7 times faster than the bass, "mix" sets the wet share. The decay and damping move in
// steps at every 32 frames of the engine's sample clock. Every value written into a line or a
// filter state is flushed to 0 below 1e-15, so a dying tail leaves no denormal numbers.
class ReverbFx : public Module {
public:
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Size, Damping, Mix };
    static constexpr int32_t lines = 8;
    static constexpr int32_t diffusers = 4;
    static constexpr uint64_t segment = 32;

    // The smallest prime that is at least 2 and at least x rounded to the nearest integer.
    static int32_t primeAtLeast(double x);
    // The eight line lengths, then the four diffuser lengths, in samples at a sample rate.
    static std::array<int32_t, lines + diffusers> lengths(double sampleRate);
    // Bytes one instance holds once prepared at a sample rate: the object and its twelve lines.
    static uint64_t bytesFor(double sampleRate);

    void prepare(double sampleRate) override;
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges all running state, the started flag included.
    void swapState(Module& other) override;

    double decaySeconds() const { return decay_.value; }
    float lineGain(int32_t line) const { return gain_[line]; }
    float linePole(int32_t line) const { return pole_[line]; }

private:
    void reset();
    void coefficients();
    SE_VECTOR_CLONES void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);

    double sampleRate_ = 48000;
    dsp::DelayLine line_[lines];
    int32_t lineLength_[lines] = {};
    dsp::DelayLine diffuser_[diffusers];
    int32_t diffuserLength_[diffusers] = {};
    int32_t shortest_ = int32_t(segment); // the most frames one run may take: no delay is shorter
    float z_[lines] = {};
    float pole_[lines] = {};
    float gain_[lines] = {};
    dsp::Smoother decay_{1, 2.0, 2.0};
    dsp::Smoother damping_{1, 0.3, 0.3};
    dsp::Smoother mix_{1, 0.25, 0.25};
    bool started_ = false;
};

} // namespace se::graph
