// A pattern of up to 16 step levels played on the song's grid.
#pragma once

#include "modules/Module.h"

#include <cstdint>

namespace se::graph {

// "mod.steps@1": step k holds `s(k)` for the `length` share of its duration and 0 for the rest, scaled
// into 1 − depth .. 1 and slewed by `attack` and `release`. While the song plays every voice follows the
// song position, so all voices show the same step; stopped, the pattern runs on from where it was (from
// step 1 after a note).
class StepsModule : public ClockedModule {
public:
    enum Output { Out };
    enum Setting { Steps, Rate, S1, Length = S1 + 16, Attack, Release, Depth };

    // Loading thread.
    void prepare(double sampleRate) override;
    // Audio thread: every note returns to step 1; one from silence jumps to its level at once.
    void start(int32_t flags) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the running state; each module keeps its own transport.
    void swapState(Module& other) override;

    double position() const { return position_; }

private:
    double sampleRate_ = 48000;
    double position_ = 0;           // in steps
    double lastSampleTime_ = -1;    // the transport's sample time last followed
    float level_ = 1;
    uint8_t startFlag_ = 1;
};

} // namespace se::graph
