// The four-pole low-pass ladder filters in the zero-delay-feedback form: the classic ladder with a
// drive stage in front, and the oversampled ladder with a saturating stage in every pole.
#pragma once

#include "modules/Module.h"
#include "modules/dsp/Smoother.h"
#include "modules/dsp/Vectorize.h"

#include <cstdint>

namespace se::graph {

// What a ladder voice keeps of its front from call to call: the cutoff's glide value in octaves, the
// coefficient g computed once per 8-frame step of the sample clock (from the step's first frame on, no
// ramp), and whether g must be computed again at the next chunk and whether the voice restarts.
struct LadderFront {
    double cutoff = 9.965784284662087; // log2 of 1000 Hz
    double g = 0;
    bool recompute = true;
    bool restart = true;
};

// What every voice of a ladder at one rate shares: the rate and the cutoff glide's coefficient.
struct LadderRate {
    double sampleRate = 48000;
    double glide = 1;

    void prepare(double rate);
};

// What a call gives the front: k up to the ladder's most feedback at full resonance, the drive, the
// glide's target in octaves, and what shifts the cutoff frame by frame (env × envAmount + mod +
// keyTrack octaves). It lives on the stack of the call, not in every voice.
struct LadderCall {
    double k;
    double drive;
    double target;
    const float* env;
    const float* mod;
    float envAmount;
    float keyTrack;

    // Reads the call's settings and inputs; restarts `front` when it was asked to (the caller then
    // clears its filter) and says so.
    bool begin(LadderFront& front, const ProcessBlock& block, double maxFeedback, float keyTrack);
    // Whether a chunk starting at `done` needs g (a step start, or a pending recompute), gliding at
    // step starts; then computes g with the stages' rate `rateScale` × the sample rate and the shift of
    // frame `done`. Inlined into the ladders' renderings (in their own file).
    [[gnu::always_inline]] inline void step(LadderFront& front, const LadderRate& rate, bool stepStart, int32_t done,
                                            double rateScale) const;
};

// What both ladders share as modules: settings and ports, the front and the rate, the restart.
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
    double g() const { return front_.g; }

protected:
    // Stores the rate and the glide coefficient; the glide lands on its target.
    void prepareFront(double sampleRate);
    // Begins a call (LadderCall::begin) and keeps what it read that the module shows.
    bool front(const ProcessBlock& block, double maxFeedback, float keyTrack, LadderCall& call);
    void swapFront(LadderBase& other);

    LadderRate rate_;
    LadderFront front_;
    double target_ = 9.965784284662087;
    double k_ = 0;
    double drive_ = 1;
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

// What one voice of "filter.ladder@2" keeps besides its front: the half-band resamplers' chains, the
// delayed sample, the stages and the stage outputs of the last sample.
class VintageLadderVoice {
public:
    // Renders one call of the voice (after `call.begin`) at its front and the ladder's rate.
    SE_VECTOR_CLONES void render(LadderFront& front, const LadderRate& rate, const LadderCall& call,
                                 const float* in, float* out, int32_t frames, uint64_t sampleTime);
    void clear();

    // Every filter state, for tests: resampler chains, delayed sample, stages and stage outputs.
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

    [[gnu::always_inline]] inline double core(double x, double g, double k);

    Chain up_[2];        // upsampler: chain A, chain B
    Chain down_[2];      // downsampler: chain A, chain B
    double delayed_ = 0; // the second oversampled output of the previous frame
    double s_[4] = {};
    double y_[5] = {}; // ladder input after feedback and the four stage outputs of the last sample
};

// "filter.ladder@2": a ladder with a saturating gain in every stage and in the feedback sum, run at
// twice the sample rate between polyphase half-band allpass resamplers; it follows the voice's note
// with `keyTrack` octaves per octave above middle C. Resonance 1 gives k = 4.25.
class VintageLadderFilter : public LadderBase {
public:
    void prepare(double sampleRate) override;
    void process(const ProcessBlock& block) override;
    void swapState(Module& other) override;

    // One call of a voice: its front, its filter and the rate; the call's settings.
    static LadderCall render(LadderFront& front, VintageLadderVoice& voice, const LadderRate& rate,
                             const ProcessBlock& block);

    template <class F>
    void forEachState(F&& f) const {
        voice_.forEachState(f);
    }

private:
    VintageLadderVoice voice_;
};

} // namespace se::graph
