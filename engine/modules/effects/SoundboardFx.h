// The soundboard effect: a bank of resonant modes and a set of sympathetic strings that colour the
// summed voices the way a piano's board and its undamped strings do.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modules/Module.h"
#include "modules/dsp/RecycledBlocks.h"

namespace se::graph {

// "soundboard@1". 464 two-pole modes from 42 Hz to 6 kHz, placed by a fixed pseudo-random walk,
// colour the mono sum in stereo; 68 tuned delay-line strings (C2..B5 chromatic, then F6..C8) ring
// along with it and lose 60 dB in about 8 s. "size" scales every mode frequency by 1 / size and "ring"
// the modes' decay; only those two rebuild the modes, on the next block. "resonance" lets strings
// C2..B5 take up the sound; at 0 they rest, neither read nor written, and resume where they stopped.
// The dry path is always high-passed at 300 Hz, and the strings sound also at mix 0.
class SoundboardFx : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Size, Ring, Mix, Resonance };

    static constexpr int32_t maxModes = 512;
    static constexpr int32_t stringCount = 68;
    static constexpr int32_t restingStrings = 48; // strings 0..47 follow "resonance"

    // One sympathetic string: a delay line with a two-point average, a loss and a DC blocker in its
    // loop. Without the blocker every string would also resonate at 0 Hz and raise an offset in its
    // input a few hundred times; its phase lead and its loss at the string's pitch are made up for in
    // the delay and the loop gain, so the tuning and the decay stay those of the string.
    struct SympatheticString {
        dsp::RecycledVector<float> buffer; // a power of two long
        uint32_t mask = 0;         // length - 1
        uint32_t write = 0;        // the write index
        double delay = 2;          // read delay in samples
        float previous = 0;        // the last sample read, averaged with the next
        float loopGain = 0.999f;   // per round trip
        uint32_t readBack = 2;     // whole samples back from the write index to the older read point
        float fraction = 0;        // weight of the newer read point
        float blockIn = 0;         // the DC blocker's last input
        float blockOut = 0;        // and its last output
    };

    // The tuning of string i (0..67) in Hz.
    static double stringFrequency(int32_t i);
    // Bytes one instance holds once prepared at a sample rate: the object and its string buffers.
    static uint64_t bytesFor(double sampleRate);

    // Loading thread: tunes and clears the strings, builds the modes for size 1 and ring 1, and
    // clears every state.
    void prepare(double sampleRate) override;
    // Audio thread. A block of 0 frames still takes the settings (and may rebuild the modes).
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the whole resonator state, strings and cached settings included.
    void swapState(Module& other) override;

    // ---- Readings -------------------------------------------------------------------------------
    int32_t modeCount() const { return modeCount_; }
    // The frequency mode j was built for, in Hz.
    double modeFrequency(int32_t j) const { return modeHz_[size_t(j)]; }
    // Mode j's last output.
    float modeState(int32_t j) const { return y1_[size_t(j)]; }
    const SympatheticString& string(int32_t i) const { return strings_[size_t(i)]; }

private:
    void buildModes(double size, double ring);
    // The modes' stereo sums for each frame of the block, from the mono input.
    void renderModes(const float* mono, float* sumLeft, float* sumRight, int32_t frames);

    double sampleRate_ = 48000;
    float lowLeft_[2] = {};  // dry high-pass states (first, second integrator), left
    float lowRight_[2] = {}; // and right
    float a1_ = 1, a2_ = 0, a3_ = 0, k_ = 1.667f;
    int32_t modeCount_ = 0;
    alignas(32) std::array<float, maxModes> c1_{};
    alignas(32) std::array<float, maxModes> c2_{};
    alignas(32) std::array<float, maxModes> c3_{};
    alignas(32) std::array<float, maxModes> gainLeft_{};
    alignas(32) std::array<float, maxModes> gainRight_{};
    alignas(32) std::array<float, maxModes> y1_{};
    alignas(32) std::array<float, maxModes> y2_{};
    std::array<double, maxModes> modeHz_{};
    float x1_ = 0; // the previous mono input
    std::array<SympatheticString, stringCount> strings_;
    float cached_[4] = {-1, -1, -1, -1}; // size, ring, mix, resonance of the last block
    float blockPole_ = 0.99935f;         // the strings' DC blocker: its pole, for 5 Hz
};

} // namespace se::graph
