// The per-voice delay line.
#pragma once

#include "modules/Module.h"

#include <cstdint>
#include <vector>
#include "modules/dsp/RecycledBlocks.h"

namespace se::graph {

// "delay@1": a line of about a second and a third, read `time` ms (plus the `time` input in seconds)
// back, or exactly one period of the `freq` input when that is above 0, plus `trim` samples; cubic
// between samples, linear below two. The voice stays busy while the line still holds its input.
class DelayModule : public Module {
public:
    enum Input { In, TimeInput, Freq };
    enum Output { Out };
    enum Setting { Time, Trim };

    // Loading thread: a zeroed line of the smallest power of two not below the rate + 8 samples.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence empties the line.
    void start(int32_t flags) override;
    // Audio thread: true until the last input above 1e-5 has left the line, plus 4 frames.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges lines, positions and counts; each keeps its rate.
    void swapState(Module& other) override;

    static uint64_t bytesFor(double sampleRate);
    uint32_t length() const { return uint32_t(line_.size()); }
    int64_t span() const { return span_; }

    static constexpr int64_t longQuiet = int64_t(1) << 40;

private:
    dsp::RecycledVector<float> line_;
    uint32_t mask_ = 0;
    uint32_t write_ = 0;
    uint32_t readLimit_ = 0;
    double sampleRate_ = 48000;
    int64_t quiet_ = longQuiet; // frames since the input last passed 1e-5
    int64_t span_ = 0;          // the last frame's whole delay + 1
};

} // namespace se::graph
