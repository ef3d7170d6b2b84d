// The strings of one piano key: one to three slightly detuned unison strings, each two delay-line
// loops (its polarizations: the first at the key's decay, the second fed weakly and decaying up to
// four times slower), with stiff-string dispersion, a damper below the top keys, release noise and
// a pan by key.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modules/Module.h"
#include "modules/piano/PianoNoteDesign.h"
#include "modules/dsp/RecycledBlocks.h"

namespace se::graph {

// What one loop is designed from.
struct PolarizationParams {
    double fundamental = 261.63; // Hz
    double inharmonicity = 0;
    double decay = 10;           // s, of the fundamental
    double trebleDecay = 1;      // s, of the upper partials
};

// The loops of one key side by side, one to a vector lane, for a chunk (defined with the render).
struct PolarizationLanes;

// One polarization of one string: a delay line with a tuning allpass, up to 24 dispersion allpasses
// and a one-pole loss filter.
class PianoStringPolarization {
public:
    static constexpr int maxStages = 24;
    // Loading thread: sizes and clears the line for the rate.
    void prepare(double sampleRate);
    // Audio thread: silences the loop.
    void clear();
    // Audio thread: designs the loop's filters and delay for the parameters.
    void design(const PolarizationParams& p);
    // Audio thread: a chunk of the loop runs in a lane beside the key's other loops. `enter`
    // redesigns when the parameters changed and puts the loop into the lane, with its input gain gIn
    // and output gain gOut; after the chunk `leave` takes it back, clears a loop that produced a
    // non-number and, when `end` marks the end of a control block, updates the level.
    void enter(PolarizationLanes& lanes, int lane, const PolarizationParams& p, float gIn, float gOut);
    void leave(const PolarizationLanes& lanes, int lane, bool end);
    float level() const { return level_; }
    int32_t stages() const { return stages_; }
    float coefficient() const { return dispersion_; }
    static uint64_t lineLength(double sampleRate);

private:
    double sampleRate_ = 48000;
    dsp::RecycledVector<float> line_;
    uint64_t mask_ = 0;
    uint64_t write_ = 0;
    int64_t delay_ = 2;
    float eta_ = 0, tuning_ = 0;
    int32_t stages_ = 0;
    float dispersion_ = 0;
    float b0_ = 0, pole_ = 0, loss_ = 0;
    std::array<float, maxStages> states_{};
    float level_ = 0, blockPeak_ = 0;
    PolarizationParams key_{-1, -1, -1, -1};
    bool cleared_ = false; // nothing has run since the last clear
};

// "strings.piano@1".
class PianoStringsModule : public Module {
public:
    enum Input { In, Freq, Pitch };
    enum Output { Out, Pan };
    enum Setting { Strings, Detune, Stiffness, Ring, Brightness, Aftersound, Release };

    struct StringParams {
        double fundamental = 261.63;
        int strings = 3;
        double detune = 1.0;
        double inharmonicity = 0;
        double decay = 10;
        double trebleDecay = 1;
        double aftersound = 0.3;
        int note = 60;
    };

    // Loading thread: sizes the six loops and fills the rate's dispersion table.
    void prepare(double sampleRate) override;
    // Audio thread: from silence every loop is cleared; the damper lifts and the next chunk updates.
    void start(int32_t flags) override;
    // Audio thread: while any loop still sounds or the release noise plays.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges every field with the other strings.
    void swapState(Module& other) override;

    static uint64_t bytesFor(double sampleRate);

    // ---- Readings -------------------------------------------------------------------------------
    const StringParams& params() const { return params_; }
    const PianoStringPolarization& polarization(int i) const { return polarizations_[size_t(i)]; }

private:
    void update(const ProcessBlock& block, int32_t frame, uint32_t phase);
    void renderUnison(const float* input, float* output, int32_t count, const StringParams& p, bool end);

    se::dsp::PianoNoteDesign key_{};
    StringParams params_{};
    float outputLevel_ = 1, pan_ = 0;
    bool refreshPending_ = true;
    std::array<PianoStringPolarization, 6> polarizations_;
    double sampleRate_ = 48000;
    double damperMix_ = 0;
    bool damperDown_ = false;
    int32_t releaseCount_ = 1 << 30;
    float releaseAmplitude_ = 0;
    float releaseState1_ = 0, releaseState2_ = 0;
    uint32_t noise_ = 3567497701u;
};

} // namespace se::graph
