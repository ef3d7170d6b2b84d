// The resonant body of the cello, once per patch after the summed voices.
#pragma once

#include <cstdint>

#include "modules/Module.h"

namespace se::graph {

// "body.cello@1". The two inputs are summed to mono and pass three stages:
//  * a diffuse section: up to 320 synthetic resonances, three to a semitone from 500 Hz up, whose power
//    rises above a crossover of about 1.4 kHz, followed by a high shelf that takes the same power away
//    on average, so that the response gains density without changing its level (designed at prepare,
//    with three passes that even out the summed response);
//  * 154 fixed body modes (modeTable, made by make_body_modes.py beside it) heard by a left and a
//    right pickup: the wolf at 183.58 Hz and its neighbours, the main air and wood modes, and broad
//    modes up to 19 kHz;
//  * two peaking equalisers per channel (+6 dB at 370 Hz, −6 dB at 290 Hz).
// "size" scales the body (all fixed modes lower and longer for a bigger one), "wolf" damps the modes
// between 161.92 and 213.44 Hz up to four times faster; both rebuild the fixed modes only when they
// change. "width" narrows the pickups' stereo to mono; "mix" fades to the dry mono input.
class CelloBodyFx : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Size, Wolf, Mix, Width };

    static constexpr int32_t fixedModeCount = 154;
    static constexpr int32_t maxDiffuseModes = 320;

    // One fixed mode as built for 48000 Hz: pole radius and angle, left and right complex gains.
    struct ModeRow {
        double radius, angle, leftReal, leftImag, rightReal, rightImag;
    };
    static const ModeRow modeTable[fixedModeCount];

    // Bytes one instance holds (it allocates nothing beyond itself).
    static uint64_t bytesFor(double sampleRate);

    // Loading thread: designs the diffuse section, builds the fixed modes and equalisers for the rate
    // and clears every state.
    void prepare(double sampleRate) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges every field with the other body.
    void swapState(Module& other) override;

    // Rebuilds the fixed modes for a size and a wolf damping (limited to 0.5..2 and 0..1) unless they
    // are those already built.
    void setSizeAndWolf(double size, double wolf);

    // The diffuse section and its shelf alone: frames (≤ 512) of mono in, out. Audio thread.
    void diffuseStage(const float* x, float* v, int32_t frames);

    // ---- Readings -------------------------------------------------------------------------------
    int32_t diffuseCount() const { return diffuseCount_; }
    float directGain() const { return directGain_; }
    // The shelf's squared magnitude at a frequency.
    double shelfPower(double frequency) const;
    // A fixed mode's pole radius as built.
    float modeRadius(int32_t mode) const;
    // Whether every recursive state is zero.
    bool silent() const;

private:
    static constexpr int32_t fixedPadded = 160;
    static constexpr int32_t blockFrames = 512;

    void designDiffuse();
    void clearStates();
    void renderDiffuse(const float* x, float* y, int32_t frames);
    void renderFixed(const float* v, float* left, float* right, int32_t frames);

    struct Biquad {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };

    double sampleRate_ = 48000;
    double appliedSize_ = -1, appliedWolf_ = -1;
    Biquad eq1_, eq2_, shelf_;
    float eq1State_[2][2] = {}, eq2State_[2][2] = {}, shelfState_[2] = {};
    double shelfDesign_[5] = {1, 0, 0, 0, 0}; // the shelf in double precision: b0, b1, b2, a1, a2

    // Fixed modes, as separate arrays so that the per-frame loop vectorises; padded with silent modes.
    float fixedPoleRe_[fixedPadded] = {}, fixedPoleIm_[fixedPadded] = {};
    float g1_[fixedPadded] = {}, g2_[fixedPadded] = {}, g3_[fixedPadded] = {}, g4_[fixedPadded] = {};
    float fixedRe_[fixedPadded] = {}, fixedIm_[fixedPadded] = {};

    // Diffuse modes: pole, gain × 2, state.
    int32_t diffuseCount_ = 0;
    float directGain_ = 1;
    float diffusePoleRe_[maxDiffuseModes] = {}, diffusePoleIm_[maxDiffuseModes] = {};
    float diffuseGainRe_[maxDiffuseModes] = {}, diffuseGainIm_[maxDiffuseModes] = {};
    float diffuseRe_[maxDiffuseModes] = {}, diffuseIm_[maxDiffuseModes] = {};

    float mono_[blockFrames] = {}, wet_[blockFrames] = {}, wetLeft_[blockFrames] = {}, wetRight_[blockFrames] = {};
};

} // namespace se::graph
