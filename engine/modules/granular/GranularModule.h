// The per-voice granular module: each voice records its input and replays it as a cloud of grains.
#pragma once

#include <cstdint>

#include "modules/Module.h"
#include "modules/granular/GrainCloud.h"

namespace se::graph {

// "granular@1". Each voice has a grain cloud of its own (a ring of about four seconds, up to 64
// grains). The freeze holds the ring only while the note is held; releasing the note resumes the
// recording. Every note number seeds the voice's random state, so a note repeats its grain pattern.
// Keeps its voice sounding for up to 2.5 s after the gate falls while grains still sound.
class GranularModule : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { In };
    enum Output { Out };
    enum Setting { Grain, Density, Position, Spray, Pitch, PitchSpray, Shimmer, Window, Freeze, Mix };

    // Bytes one instance holds once prepared at a sample rate: the object and its recording ring
    // (about 0.78 MB at 48 kHz).
    static uint64_t bytesFor(double sampleRate);

    // Loading thread: sizes and clears the cloud; the voice lingers up to 2.5 s of that rate.
    void prepare(double sampleRate) override;
    // Audio thread: a note from silence clears the grains and the history; every note counts the
    // history for a freeze again and reseeds the grain pattern from its note number.
    void start(int32_t flags) override;
    // Audio thread: after the gate fell, true for up to 2.5 s while input arrives or output sounds.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the whole state, the ring included.
    void swapState(Module& other) override;

    const dsp::GrainCloud& cloud() const { return cloud_; }

private:
    dsp::GrainCloud cloud_;
    double holdTime_ = 120000;   // frames a voice may linger after its gate fell: 2.5 s
    double quietFrames_ = 0;     // frames since the input was last present
    double closedFrames_ = 0;    // frames since the gate fell
    bool gate_ = false;
    bool audible_ = false;       // the last block's output exceeded 1e-5
    bool seedPending_ = true;
};

} // namespace se::graph
