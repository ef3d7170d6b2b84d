/*
 * Runs a per-voice oscillator whose phase climbs from 0 to 1 each cycle, drawing a new held random
 * value on every wrap. process reads the settings and the frequency, then, while the song plays,
 * either sets the phase from the song position (synced, not Note mode) or restarts it at bar lines
 * (Bar mode at a free rate) before run fills the output. prepare must run first to set the sample
 * rate and the first random value.
 */
#include "modules/modulators/LfoModule.h"

#include "modules/dsp/BandLimitedOscillator.h"
#include "modules/modulators/SongClock.h"

#include <algorithm>
#include <cmath>

namespace se::graph {

namespace {

// Cycle length in beats of sync option 1..10.
double cycleBeats(int32_t sync, double beatsPerBar) {
    // Options 2..7 are note lengths in beats; 1, 8, 9 and 10 (and any other value) are 1, 2, 4 and
    // 8 bars.
    switch (sync) {
    case 1:
        return beatsPerBar;
    case 2:
        return 2;
    case 3:
        return 1;
    case 4:
        return 0.5;
    case 5:
        return 0.25;
    case 6:
        return 1.0 / 3;
    case 7:
        return 1.0 / 6;
    case 8:
        return 2 * beatsPerBar;
    case 9:
        return 4 * beatsPerBar;
    default:
        return 8 * beatsPerBar;
    }
}

double limitedFrequency(double hz) {
    // Zero, negative and NaN rates give 0; anything above 1000 Hz is held at 1000.
    return hz > 0 ? std::min(hz, 1000.0) : 0.0;
}

} // namespace

void LfoModule::prepare(double sampleRate) {
    rate_ = sampleRate_ = sampleRate;
    depth_.prepare(sampleRate, 0.005);
    frequency_ = limitedFrequency(frequency_);
    increment_ = frequency_ / rate_;
    depth_.value = depth_.target;
    phase_ = 0;
    // A zero state would stay zero under xorshift, so seed 0 becomes 1.
    randomState_ = xorshift32(randomSeed_ == 0 ? 1u : randomSeed_);
    randomValue_ = bipolarOf(randomState_);
}

void LfoModule::draw() {
    randomState_ = xorshift32(randomState_);
    randomValue_ = bipolarOf(randomState_);
}

void LfoModule::start(int32_t flags) {
    // A flags value of 0 does nothing, and Free and Bar modes keep their phase.
    if (flags == 0 || mode_ != NoteMode) return;
    phase_ = 0;
    draw();
}

void LfoModule::run(float* out, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        const double p = phase_;
        float value;
        switch (shape_) {
        case 0:
            value = dsp::sineOfPhase(p);
            break;
        case 1:
            value = p < 0.25 ? float(4 * p) : p < 0.75 ? float(2 - 4 * p) : float(4 * p - 4);
            break;
        case 2:
            value = float(2 * p - 1);
            break;
        case 3:
            value = p < 0.5 ? 1.0f : -1.0f;
            break;
        default:
            value = randomValue_;
            break;
        }
        depth_.step();
        out[i] = value * float(depth_.value);
        phase_ += increment_;
        if (phase_ >= 1) {
            draw();
            phase_ -= 1;
        }
    }
}

void LfoModule::process(const ProcessBlock& block) {
    const float* settings = block.settings;
    shape_ = uint8_t(choiceOf(settings[Shape], 0, 4));
    depth_.target = settings[Depth];
    mode_ = choiceOf(settings[Retrigger], 0, 2);
    const int32_t sync = choiceOf(settings[Sync], 0, 10);
    if (block.frames <= 0) return;

    const SongClock song(transport);
    const bool synced = song.valid && sync >= 1;
    const double cycle = synced ? cycleBeats(sync, song.beatsPerBar) : 0.0;
    frequency_ = limitedFrequency(synced ? song.tempo / 60 / cycle : double(settings[Rate]));
    increment_ = frequency_ / rate_;

    float* out = block.outputs[Out];
    int32_t done = 0;
    if (song.valid && song.playing) {
        const double position = song.positionAt(block.sampleTime, sampleRate_);
        if (synced && mode_ != NoteMode) {
            double phase = position / cycle;
            phase -= std::floor(phase);
            // Catches NaN from a non-finite position, restarting the phase at 0.
            if (!(phase >= 0 && phase < 1)) phase = 0;
            // A stored phase more than half a cycle above the new one means the song crossed a
            // cycle boundary, so a new random value is drawn just as run does on wrapping.
            if (phase_ > phase + 0.5) draw();
            phase_ = phase;
        } else if (mode_ == BarMode && !synced) {
            const double bar = std::floor(position / song.beatsPerBar);
            if (bar != barCount_) {
                phase_ = 0;
                draw();
                barCount_ = bar;
            }
            // Frames until the next bar line: remaining beats × 60 / tempo × sample rate; e.g.
            // half a beat at 120 bpm and 48 kHz is 12000 frames.
            const double ahead = ((bar + 1) * song.beatsPerBar - position) * 60 / song.tempo * sampleRate_;
            // A bar line inside this block: run up to it, restart phase and random value, and
            // count the bar so the next block does not restart again.
            if (double(block.frames) > ahead) {
                // A bar line a hair past a whole frame (the rounding of the song position) is on that frame.
                done = int32_t(std::max(0.0, std::ceil(ahead - 1e-6)));
                run(out, done);
                phase_ = 0;
                draw();
                barCount_ += 1;
            }
        }
    }
    run(out + done, block.frames - done);
}

void LfoModule::swapState(Module& other) {
    const auto& that = static_cast<const LfoModule&>(other);
    // Copies the oscillator state; mode_ and sampleRate_ stay the module's own, and mode_ is
    // re-read every block anyway.
    rate_ = that.rate_;
    frequency_ = that.frequency_;
    increment_ = that.increment_;
    phase_ = that.phase_;
    randomValue_ = that.randomValue_;
    randomSeed_ = that.randomSeed_;
    depth_ = that.depth_;
    randomState_ = that.randomState_;
    shape_ = that.shape_;
    barCount_ = that.barCount_;
}

} // namespace se::graph
