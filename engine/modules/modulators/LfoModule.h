// The per-voice low-frequency oscillator.
#pragma once

#include "modules/Module.h"
#include "modules/dsp/Smoother.h"

#include <cstdint>

namespace se::graph {

// "lfo@1": sine, triangle, saw, square or a held random value, at a rate in Hz or synced to a note value
// of the song's tempo; restarted at each note, free running, or restarted at each bar line. Synced while
// the song plays, it follows the song position, so every voice shows the same phase.
class LfoModule : public ClockedModule {
public:
    enum Output { Out };
    enum Setting { Shape, Rate, Depth, Sync, Retrigger };
    enum Mode { NoteMode = 0, FreeMode = 1, BarMode = 2 };

    // Loading thread: rate, depth glide (5 ms), phase 0 and the first random value.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence in mode Note restarts the phase with a new random value.
    void start(int32_t flags) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: takes the other module's oscillator and bar count over (the other keeps them).
    void swapState(Module& other) override;

    double phase() const { return phase_; }

private:
    void draw();
    void run(float* out, int32_t frames);

    // The oscillator.
    double rate_ = 48000;
    double frequency_ = 1;
    double increment_ = 1.0 / 48000;
    double phase_ = 0;
    float randomValue_ = 0;
    uint32_t randomSeed_ = 0x2545f491u;
    dsp::Smoother depth_{1.0, 1.0, 1.0};
    uint32_t randomState_ = 0x9e3779b9u;
    uint8_t shape_ = 0;
    // The module's own.
    double sampleRate_ = 48000;
    double barCount_ = -1;
    int32_t mode_ = NoteMode;
};

} // namespace se::graph
