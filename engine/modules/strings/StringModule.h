// A self-contained plucked string: every note plucks a delay-line loop with a shaped noise burst, and
// the loop rings at the note's pitch.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "modules/Module.h"
#include "modules/dsp/RecycledBlocks.h"

namespace se::graph {

// "string@1". The pluck is one period of white noise smoothed by a one-pole low-pass ("brightness"),
// minus itself rotated by `pick` of the period (the pick position's comb), normalised and softly
// saturated, and added to whatever the line still holds. The loop reads the line one period back through a four-point
// Lagrange curve and a two-tap loss filter ("damping"); its gain makes the fundamental fall 60 dB in
// "decay" seconds while the key is held and in min("release", "decay") after key up.
//
// The loop works on the 32-sample grid of the engine's sample clock: the frequency (freq × 2^pitch) is
// read only at a grid point, at a pending pluck or at the first frame of a block that follows an event,
// so the way a render is cut into blocks changes nothing. Frequencies are held to 20 Hz .. 0.45 × rate,
// and the loop delay to at least 3 samples (the four read points must lie behind the write index).
class StringModule : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { Freq, Pitch };
    enum Output { Out };
    enum Setting { Decay, Brightness, Damping, Pick, Release };

    static constexpr int32_t controlBlock = 32;

    // Length of the line (and of the pluck's two work buffers) at a sample rate: rate / 20 + 8.
    static uint32_t lineLength(double sampleRate);
    // Bytes one instance holds once prepared at a sample rate: the object and its three buffers.
    static uint64_t bytesFor(double sampleRate);

    // Loading thread: sizes and clears the buffers; the noise state carries on.
    void prepare(double sampleRate) override;
    // Audio thread: the next block plucks at its frame 0, on top of what the string still holds.
    void start(int32_t flags) override;
    // Audio thread: true while the peak-hold level is above 0.0001.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges every field with the other string.
    void swapState(Module& other) override;

    // ---- Readings -------------------------------------------------------------------------------
    const dsp::RecycledVector<float>& line() const { return line_; }
    uint64_t writeIndex() const { return writeIndex_; }
    float level() const { return level_; }
    double frequency() const { return frequency_; }

private:
    void pluck(double frequency, double brightness, double pick, double amplitude);
    void renderString(float* out, int32_t count, bool endsControlBlock, double frequency, double decay,
                      double damping);

    double sampleRate_ = 48000;
    dsp::RecycledVector<float> line_;
    dsp::RecycledVector<float> burst_;
    dsp::RecycledVector<float> comb_;
    uint64_t writeIndex_ = 0;
    float lossMemory_ = 0;
    float level_ = 0;
    float blockPeak_ = 0;
    uint32_t noise_ = 625341585u;
    bool pluckPending_ = false;
    double frequency_ = 440;
    // The loop gain and the frequency and decay it was worked out for: a chunk with the same two
    // reuses it rather than raising 10 to a power again.
    double gainFrequency_ = std::numeric_limits<double>::quiet_NaN();
    double gainDecay_ = 0;
    float loopGain_ = 0;
};

} // namespace se::graph
