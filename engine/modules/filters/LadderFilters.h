// The four-pole low-pass ladder filters in the zero-delay-feedback form: the classic ladder with a
// drive stage in front, and the oversampled ladder with a saturating stage in every pole.
#pragma once

#include "modules/Module.h"
#include "modules/dsp/Smoother.h"
#include "modules/dsp/Vectorize.h"

#include <cstdint>

namespace se::graph {

// What both ladders share: settings and ports, the cutoff's glide in octaves, the coefficient g
// computed once per 8-frame step of the sample clock (from the step's first frame on, no ramp), the
// per-frame cutoff shift and the restart.
class LadderBase : public Module {
public:
    enum Input { In, Env, Mod };
    enum Output { Out };
    enum Setting { Cutoff, Resonance, EnvAmount, Drive, KeyTrack };

    // Coefficients change only at steps of this many frames of the engine's sample clock.
    static constexpr int32_t step = 8;

    void start(int32_t flags) override;

    double feedback() const { return k_; }
    double drive() const { return drive_; }
    double g() const { return g_; }

protected:
    // What shifts the cutoff in one call, frame by frame: env × envAmount + mod + keyTrack octaves. It
    // lives on the stack of the call, not in every voice.
    struct Shift {
        const float* env;
        const float* mod;
        float envAmount;
        float keyTrack;
    };

    // Stores the rate and the glide coefficient; the glide lands on its target.
    void prepareFront(double sampleRate);
    // The settings of a call: k up to `maxFeedback` at full resonance, the drive, the glide's target,
    // what shifts the cutoff in this call (with `keyTrack` octaves added), and whether the caller must
    // restart.
    bool front(const ProcessBlock& block, double maxFeedback, float keyTrack, Shift& shift);
    // Whether a chunk starting at `done` needs g (a step start, or a pending recompute), gliding at
    // step starts; then computes g with the stages' rate `rateScale` × the sample rate and the call's
    // shift at frame `done`.
    void stepFront(bool stepStart, int32_t done, double rateScale, const Shift& shift);
    void swapFront(LadderBase& other);

    double sampleRate_ = 48000;
    dsp::Smoother cutoff_{1.0, 9.965784284662087, 9.965784284662087};
    double k_ = 0;
    double drive_ = 1;
    double g_ = 0;
    bool recompute_ = true;
    bool restart_ = true;
};

// "filter.ladder@1": one linear one-pole cascade at the sample rate, a tanh drive stage in front and
// a feedback path that saturates softly. Resonance 1 gives k = 4.
class LadderFilter : public LadderBase {
public:
    void prepare(double sampleRate) override;
    void process(const ProcessBlock& block) override;
    void swapState(Module& other) override;

    const double* stages() const { return s_; }

private:
    void clear();

    double s_[4] = {};
};

// "filter.ladder@2": a ladder with a saturating gain in every stage and in the feedback sum, run at
// twice the sample rate between polyphase half-band allpass resamplers; it follows the voice's note
// with `keyTrack` octaves per octave above middle C. Resonance 1 gives k = 4.25. The lane runtime runs
// it voice by voice through its per-lane adapter.
class VintageLadderFilter : public LadderBase {
public:
    void prepare(double sampleRate) override;
    void process(const ProcessBlock& block) override;
    void swapState(Module& other) override;

    // Every filter state, for tests: resampler sections, delayed sample, stages and stage outputs.
    template <class F>
    void forEachState(F&& f) const {
        for (const Chain* chain : {&up_[0], &up_[1], &down_[0], &down_[1]}) {
            f(chain->in);
            for (double out : chain->out) f(out);
        }
        f(delayed_);
        for (double s : s_) f(s);
        for (double y : y_) f(y);
    }

private:
    // A half-band chain of four first-order allpass sections, each feeding the next: the chain's
    // previous input and each section's previous output (which is the next section's previous input).
    struct Chain {
        double in = 0;
        double out[4] = {};
    };

    void clear();
    // The body of process, compiled for more than one instruction set.
    SE_VECTOR_CLONES void renderVectorized(const ProcessBlock& block);
    [[gnu::always_inline]] inline double core(double x);

    Chain up_[2];        // upsampler: chain A, chain B
    Chain down_[2];      // downsampler: chain A, chain B
    double delayed_ = 0; // the second oversampled output of the previous frame
    double s_[4] = {};
    double y_[5] = {}; // ladder input after feedback and the four stage outputs of the last sample
};

} // namespace se::graph
