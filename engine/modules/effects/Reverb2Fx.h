// The hall reverb of the effect section: twelve modulated feedback lines a channel, each with its
// own diffuser and damping shelf.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modules/Module.h"
#include "modules/dsp/RecycledBlocks.h"

namespace se::graph {

// "fx.reverb@2". Per channel the input passes a one-pole low cut, a pre-delay of up to 250 ms and a
// diffuser of four modulated all-pass stages, then feeds twelve parallel feedback lines; each line
// has a slowly modulated delay, four modulated all-pass stages of its own and a high shelf at
// 4517 Hz in its loop (−14 dB at "tone" 0, flat at 1). "size" sets the line lengths (20 to 520 ms
// around which they spread), "decay" the time to −60 dB, "modulation" the depth of every sweep (0
// fixes every delay). All lengths, rates, depths and phases come from fixed seeds, different for the
// two channels, so the reverb sounds the same on every run and a mono input comes out wide. A mix
// change ramps linearly over one block; the parameters are worked out again only when a setting
// changes, and never clear the tail.
class Reverb2Fx : public Module {
public:
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Size, Decay, Predelay, Tone, Modulation, LowCut, Mix };
    static constexpr int32_t lineCount = 12;
    static constexpr int32_t stageCount = 4; // all-pass stages a diffuser runs

    // A delay whose length sways on a slow sine, worked out every 8 samples.
    struct SwayingDelay {
        float phase = 0.5f;  // cycles
        float rate = 0;      // cycles a sample
        float depth = 0;     // samples
        int32_t counter = 8; // samples since the last update
        int32_t whole = 0;   // whole samples of the current delay
        float rest = 1;      // 1 − fraction
        float fraction = 0;
        int32_t base = 0;    // samples
        int32_t longest = 0; // the longest delay the buffer can give

        [[gnu::always_inline]] inline void update();
    };
    struct Stage {
        dsp::RecycledVector<float> buffer;
        int32_t write = 0;
        SwayingDelay delay;
        float gain = 0.5f;
        bool swaying = false;

        [[gnu::always_inline]] inline float run(float x);
    };
    // Twelve swaying delays side by side, lane k being line k's, all worked out at the same samples.
    struct SwayLanes {
        float phase[lineCount] = {}; // cycles
        float rate[lineCount] = {};  // cycles a sample
        float depth[lineCount] = {}; // samples
        float rest[lineCount] = {};  // 1 − fraction
        float fraction[lineCount] = {};
        int32_t whole[lineCount] = {}; // whole samples of the current delay
        int32_t base[lineCount] = {};  // samples
        int32_t longest = 0;           // the longest delay the buffers can give

        // Lane k as one delay, with the counter of its kind.
        SwayingDelay lane(int32_t k, int32_t counter) const;
    };
    // All-pass stage j of every line: line k's ring in lane k.
    struct StageLanes {
        dsp::RecycledVector<float> buffer; // lineCount rings of `length + 1` floats (see Lines)
        SwayLanes delay;
        float gain[lineCount] = {};
    };
    // A line as its lanes hold it, a copy for tests: its delay, its stages and its feedback and shelf.
    struct StageView {
        SwayingDelay delay;
        float gain = 0.5f;
        bool swaying = false;
    };
    struct Line {
        SwayingDelay delay;
        std::array<StageView, stageCount> stages;
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float feedback = 0;
    };
    // The twelve feedback lines of a channel side by side, lane k of every array being line k, so that
    // one sample of all twelve runs as a few vectors. The lines of a kind have rings of one length
    // written at one position, and their delays are worked out at the same samples, so one write
    // position and one counter serve all lanes of a kind. Lane k's ring is the `length + 1` floats from
    // k × (length + 1): a copy of its last sample, then its samples 0 .. length − 1, so that the two
    // neighbours an interpolated read takes always lie side by side.
    struct Lines {
        dsp::RecycledVector<float> buffer;
        int32_t length = 0; // samples of each line's ring (one fewer than the floats it holds)
        int32_t write = 0;
        int32_t counter = 8; // samples since the line delays' last update
        SwayLanes delay;
        std::array<StageLanes, stageCount> stages;
        int32_t stageLength = 0; // samples of each stage's ring (likewise)
        int32_t stageWrite = 0;
        int32_t stageCounter = 8; // samples since the stages' last update (they count only while swaying)
        bool swaying = false;     // whether the stages' delays sway
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // the damping shelf, the same for every line
        // Per line: the shelf's last inputs and outputs (single-precision values), its feedback gain
        // and its last output, kept.
        double x1[lineCount] = {}, x2[lineCount] = {}, y1[lineCount] = {}, y2[lineCount] = {};
        float feedback[lineCount] = {};
        float last[lineCount] = {};

        // Line k as one line, and all twelve so (copies, for tests).
        Line line(int32_t k) const;
        std::array<Line, lineCount> views() const;
    };
    struct Channel {
        float a = 1, b = 0, z = 0;
        dsp::RecycledVector<float> predelay;
        int32_t write = 0;
        SwayingDelay delay;
        std::array<Stage, stageCount> diffuser;
        Lines lines;
    };

    // Buffer lengths in samples at a sample rate.
    static int32_t predelayLength(double sampleRate);
    static int32_t inputStageLength(double sampleRate);
    static int32_t lineLength(double sampleRate);
    static int32_t lineStageLength(double sampleRate);
    // Bytes one instance holds once prepared at a sample rate: the object and all its buffers.
    static uint64_t bytesFor(double sampleRate);

    void prepare(double sampleRate) override;
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges everything, the cached settings and the started flag included.
    void swapState(Module& other) override;

    const Channel& channel(int32_t c) const { return channel_[c]; }

private:
    void reset();
    bool takeSettings(const float* settings);
    void mapParameters();
    void process(Channel& channel, const float* x, int32_t frames, double* sum);

    double sampleRate_ = 48000;
    Channel channel_[2];
    // Size, decay, predelay, lowCut, tone, modulation, mix, clamped.
    float size_ = 0.6f, decay_ = 3.5f, predelay_ = 20, lowCut_ = 250, tone_ = 0.65f, modulation_ = 0.5f,
          mix_ = 0.3f;
    bool cacheValid_ = false;
    float currentMix_ = 0.3f;
    bool started_ = false;
    // Scratch of one block.
    static constexpr int32_t maxFrames = 512;
    float crossLeft_[maxFrames] = {}, crossRight_[maxFrames] = {}, diffused_[maxFrames] = {};
    double sumLeft_[maxFrames] = {}, sumRight_[maxFrames] = {};
};

} // namespace se::graph
