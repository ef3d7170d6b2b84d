// The stereo echo of the effect section: a time in milliseconds or a note length of the song's
// tempo, feedback, ping-pong, and a clean or a tape character.
#pragma once

#include <cstdint>

#include "modules/Module.h"
#include "modules/dsp/DelayLine.h"
#include "modules/dsp/Smoother.h"

namespace se::graph {

// "fx.delay@1". Both lines hold five seconds. "sync" 1..15 picks a note length of the song clock (120
// BPM in 4/4 without one) and overrides "time". In "Tape" the echo pitch wobbles with wow and flutter
// and every repeat passes a tone filter (1.5 to 12 kHz, minus what lies under 90 Hz) and a soft
// saturation; switching the character crossfades over 20 ms. In ping-pong the new sound enters the
// left line as a mono sum and each line is fed from the other's echo. Echoes ring on across notes and,
// through `swapState`, across patch edits; an instance added to a playing patch starts silent.
class DelayFx : public ClockedModule {
public:
    // Port and setting indices, in registry order.
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Time, Feedback, Mix, PingPong, Sync, Mode, Wow, Flutter, Drive, Tone };

    // The capacity of each line at a rate: five seconds and a little.
    static uint64_t lineCapacity(double sampleRate);
    // Bytes one instance holds once prepared at a sample rate: the object and its two lines.
    static uint64_t bytesFor(double sampleRate);

    // Loading thread: sizes and clears both lines, snaps every glide to the stored settings.
    void prepare(double sampleRate) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges all running state except the transport record, which stays this one's.
    void swapState(Module& other) override;

    // ---- Readings -------------------------------------------------------------------------------
    // The echo time of the last block, in milliseconds, and its delay target in samples.
    double milliseconds() const { return milliseconds_; }
    double delayTarget() const { return delay_.target; }
    const dsp::DelayLine& leftLine() const { return left_; }
    double tapeAmount() const { return tape_.value; }
    uint32_t noiseState() const { return noiseState_; }

private:
    void updateTargets(const float* settings);
    void toneCoefficient();
    void snap();

    double sampleRate_ = 48000;
    double milliseconds_ = 375;
    dsp::DelayLine left_, right_;
    dsp::Smoother delay_, follower_, feedback_, mix_, pingPong_, tape_;
    double tone_ = 0.5;
    float wow_ = 0.5f, flutter_ = 0.4f, driveGain_ = 2.2f;
    float toneCoefficient_ = 0, lowCoefficient_ = 0, noiseCoefficient_ = 0;
    float lp1_[2] = {}, lp2_[2] = {}, lp3_[2] = {};
    float noise_ = 0;
    uint32_t noiseState_ = 625341585u;
    double wow1_ = 0, wow2_ = 0, flutterPhase_ = 0;
    bool started_ = false;
};

} // namespace se::graph
