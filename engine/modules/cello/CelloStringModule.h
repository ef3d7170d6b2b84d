// The bowed cello string of one voice: which string plays, whether a finger stops it, the pitch with
// its slides, and the string core that renders it.
#pragma once

#include <cstdint>

#include "modules/Module.h"
#include "modules/cello/CelloStringCore.h"

namespace se::graph {

// "string.cello@1". Once per chunk of up to 32 frames (chunks end on the 32-sample grid of the
// engine's sample clock, so block cuts change nothing) the module layer decides the string, whether
// the note is stopped and the pitch; the core renders the chunk sample by sample.
//
// "string" Auto plays a note on the highest string whose open pitch × 1.012 it reaches (an open
// string's own pitch is taken on the next lower string, stopped); C, G, D or A force one. Within a
// note the string stays while the pitch keeps between 1.012 and 1.54 times its open pitch. A slur (a
// start on a sounding voice) waits for the bow to turn, at most 0.09 s, then crosses strings, jumps,
// or slides over "shift" seconds (longer when louder) on a stopped string when it moves 0.24 octave or
// more; crossings, jumps and the end of a slide add a short noise. The "pitch" input (octaves, the
// vibrato) moves stopped notes only. After the key is up the string rings out over "release" (2.5
// times that for an open string).
class CelloStringModule : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { Freq, Pitch, SpeedIn, ForceIn, PositionIn };
    enum Output { Out };
    enum Setting { StringSetting, Rosin, Brightness, Decay, ReleaseSetting, Shift };

    // Bytes one instance holds once prepared at a rate: the object and its four lines.
    static uint64_t bytesFor(double sampleRate);
    // The string Auto chooses for a frequency: 0 C, 1 G, 2 D, 3 A.
    static int32_t autoString(double frequency);

    // Loading thread: sizes the lines; the string is silent.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence clears the string; every start makes the next chunk choose.
    void start(int32_t flags) override;
    // Audio thread: while the chunk peaks, falling by 0.9 a chunk, stay above 0.0001.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges every field (the lines moved, not copied) with the other string.
    void swapState(Module& other) override;

    CelloStringCore& core() { return core_; }

    // ---- Readings -------------------------------------------------------------------------------
    int32_t stringIndex() const { return stringIndex_; }
    bool stopped() const { return stopped_; }
    bool shifting() const { return shifting_; }
    bool pending() const { return pending_; }
    double pitchNow() const { return pitchNow_; }
    const CelloStringCore& core() const { return core_; }

private:
    // A pitch change of d octaves to `target` on the string `previous` was on: a crossing or a jump
    // (with a noise) or a slide of `slide` seconds.
    void movePitch(double target, int32_t previous, double slide);
    // The module layer's decisions for the chunk that begins now (chunkLeft_ frames long).
    void decideChunk(float freq, float speed, int32_t fixedString, double release, double shift,
                     double slideScale, bool gate);

    CelloStringCore core_;
    int32_t stringIndex_ = 2;
    bool stopped_ = true;
    double choiceFreq_ = 0;
    float freqBuf_[CelloStringCore::maxChunk] = {};
    double pitchBuf_[CelloStringCore::maxChunk] = {}; // the chunk's pitch in octaves, frame by frame
    CelloStringCore::ChunkParameters chunk_;
    int32_t chunkLeft_ = 0, chunkDone_ = 0;
    double pitchNow_ = 0, pitchTarget_ = 0;
    double shiftFrom_ = 0, shiftTime_ = 0.1, shiftElapsed_ = 0;
    bool shifting_ = false;
    bool pending_ = false;
    double pendingTime_ = 0;
    int32_t pendingString_ = 2;
    bool pendingStopped_ = true;
    double pendingSign_ = 1;
    uint32_t noteCounter_ = 0;
    bool startPending_ = true;
    int32_t startFlags_ = 1;
    double dt_ = 1.0 / 48000;
    cello::SlowExp2 frequency_; // 2^pitch
};

} // namespace se::graph
