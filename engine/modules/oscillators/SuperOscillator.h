// Seven detuned saws, and six inharmonic squares.
#pragma once

#include "modules/Module.h"
#include "modules/dsp/BandLimitedOscillator.h"

#include <cstdint>

namespace se::graph {

// "osc.super@1": a saw on the note and six around it at fixed uneven shares of `detune` (up to 50
// cents), `mix` bringing the six up against the centre at constant power. A note that starts a silent
// voice gives the seven new pseudo-random phases. The seven band-limited cores run side by side as lanes
// 0..6 of one eight-lane core, which computes each lane as a core of its own would; 12 samples late.
class SuperOscillator : public Module {
public:
    enum Input { Freq, Pitch };
    enum Output { Out };
    enum Setting { Detune, Mix, Octave };

    static constexpr int saws = 7;
    static constexpr double detuneShares[saws] = {-1, -0.5716, -0.1775, 0, 0.181, 0.565, 0.9767};

    // Loading thread: the shared tables, the rate; every core a saw.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence gives the saws new phases at the next block.
    void start(int32_t flags) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges everything.
    void swapState(Module& other) override;

    const dsp::BandLimitedLanes<8>& cores() const { return cores_; }

private:
    dsp::BandLimitedLanes<8> cores_;
    float scratch_[16 * 8] = {};
    double base_ = 440;
    uint32_t generator_ = 0x1234567u;
    uint8_t restart_ = 1;
};

// "osc.metal@1": six band-limited squares at 205.3, 304.4, 369.6, 522.7, 540 and 800 Hz, each at 1/6,
// moved together in octaves by `tune` and the `pitch` input; the note plays no part. A start from silence
// restarts them at phases 0, 1/6 … 5/6. Lanes 0..5 of one eight-lane core; 12 samples late.
class MetalOscillator : public Module {
public:
    enum Input { Pitch };
    enum Output { Out };
    enum Setting { Tune };

    static constexpr int squares = 6;
    static constexpr double frequencies[squares] = {205.3, 304.4, 369.6, 522.7, 540, 800};

    void prepare(double sampleRate) override;
    void start(int32_t flags) override;
    void process(const ProcessBlock& block) override;
    void swapState(Module& other) override;

    const dsp::BandLimitedLanes<8>& cores() const { return cores_; }

private:
    dsp::BandLimitedLanes<8> cores_;
    float scratch_[16 * 8] = {};
    uint8_t restart_ = 1;
};

} // namespace se::graph
