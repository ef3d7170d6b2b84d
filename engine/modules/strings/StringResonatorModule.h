// A waveguide string driven by its audio input, tuned and damped by a loop filter designed every
// 32 samples.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include "modules/Module.h"
#include "modules/dsp/RecycledBlocks.h"

namespace se::graph {

// "resonator.string@1". The input enters a delay-line loop minus its own copy one pick delay later
// (the pick position's comb). The loop reads the line through a four-point Lagrange curve, up to four
// first-order allpasses ("stiffness": the partials stretch sharp as on a stiff string) and a one-pole
// loss filter. The filter is designed so that the fundamental falls 60 dB in "decay" seconds (in
// min("release", "decay") after key up) and the treble 10^(2.5 × "damping") times faster, while no
// frequency below the fundamental rings longer than eight decays; the loop delay is corrected for
// the phase delay of every filter in it and of the interpolator itself, so the string sounds at the
// requested pitch. A soft limit at magnitude 4 keeps a hard-driven loop bounded; a DC blocker cleans
// the output.
//
// Like string@1 it works on the 32-sample grid of the engine's sample clock: the frequency
// (freq × 2^pitch) is read at a grid point, after a start from silence, or at the first frame of a
// block that follows an event, and the loop is designed afresh at the start of every chunk, so block
// cuts change nothing. A chunk in which the loop turns into a non-number clears the whole string and
// plays silence.
class StringResonatorModule : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { In, Freq, Pitch };
    enum Output { Out };
    enum Setting { Decay, Damping, Stiffness, Pick, Release };

    static constexpr int32_t controlBlock = 32;

    // One chunk's loop, worked out in double precision from the frequency and the settings.
    struct LoopDesign {
        double interpolationDelay = 2.05; // samples read back through the Lagrange curve
        float loopGain = 0;
        float lossPole = 0;
        float allpassCoefficient = 0;
        bool dispersion = false;
        int64_t pickDelay = 1;
        float inputGain = 0;
        double period = 0; // samples per cycle of the (clamped) frequency
    };

    // Length of both lines at a sample rate: the smallest power of two not below rate / 20 + 16.
    static uint32_t lineLength(double sampleRate);
    // Bytes one instance holds once prepared at a sample rate: the object and its two lines.
    static uint64_t bytesFor(double sampleRate);
    // Frequency response of the four-point Lagrange read `delay` samples back, at angular frequency w.
    static std::complex<double> lagrangeResponse(double delay, double w);

    // Loading thread: sizes and clears the lines and every state.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence clears the string and reads the new frequency at once; a
    // retriggered sounding voice changes nothing (its pitch arrives at the next grid point).
    void start(int32_t flags) override;
    // Audio thread: true while the peak-hold level is above 0.0001.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges every field with the other resonator.
    void swapState(Module& other) override;

    // The loop for a frequency (Hz) and the settings, at the prepared rate.
    LoopDesign design(double frequency, double decay, double damping, double stiffness, double pick) const;

    // ---- Readings -------------------------------------------------------------------------------
    const dsp::RecycledVector<float>& loopLine() const { return loopLine_; }
    const dsp::RecycledVector<float>& inputLine() const { return inputLine_; }
    uint64_t writeIndex() const { return writeIndex_; }
    float level() const { return level_; }
    double frequency() const { return frequency_; }

private:
    void renderLoop(const float* in, float* out, int32_t count, const LoopDesign& d, bool endsControlBlock);
    void clear();

    double sampleRate_ = 48000;
    dsp::RecycledVector<float> loopLine_;
    dsp::RecycledVector<float> inputLine_;
    uint64_t mask_ = 0;
    uint64_t writeIndex_ = 0;
    float lossState_ = 0;
    float allpassStates_[4] = {0, 0, 0, 0};
    float dcCoefficient_ = 0.999f;
    float dcIn_ = 0;
    float dcOut_ = 0;
    float level_ = 0;
    float blockPeak_ = 0;
    double frequency_ = 440;
    bool refreshPending_ = true;

    // The last design and what it was made from: a chunk whose frequency and settings are those of
    // the previous one reuses it (the design depends on nothing else, so the sound is the same).
    struct DesignInputs {
        double frequency = std::numeric_limits<double>::quiet_NaN(), decay = 0, damping = 0, stiffness = 0, pick = 0;
        bool operator==(const DesignInputs&) const = default;
    };
    DesignInputs designedFor_;
    LoopDesign designed_;
};

} // namespace se::graph
