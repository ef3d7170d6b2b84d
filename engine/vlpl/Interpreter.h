// The module-language interpreter: a patch of VLPL modules run sample by sample for a group of lanes
// (voices) side by side, in 64-bit floating point, rounded to 32-bit floats exactly where a value's
// precision is single. The WebAssembly compiler must play every patch exactly as this does; the rules
// below are the contract between the two.
//
// One sample j, for every lane:
//   1. the seven voice signals are read at index j * lanes + lane (32-bit floats widened);
//   2. instance by instance, in patch order:
//      a. settings take their instance's value rounded to a 32-bit float (read once per render call;
//         the patch is not changed during one), `rate` the sample rate, voice names the lane's signal;
//      b. each input takes its default rounded to 32 bits when no wire ends there; the one wire's
//         source value unrounded; or, from several wires, their sum in 32-bit float arithmetic, in the
//         order the wires were made, starting from the first (each source rounded first). A source is
//         the voice's signal when the wire starts at the voice (a ' mark there changes nothing), the
//         source's value of the sample before for a wire with a ' mark, else the source instance's
//         current output;
//      c. statement by statement, the value is computed and stored, rounded to 32 bits when the target
//         is single;
//   3. the output is the 32-bit float sum of the wires to out, in wire order from the first (each
//      source rounded; a ' mark is not looked at), 0 without one;
//   4. every history shifts by one sample (x'' takes x', x' the current value);
//   5. every wire with a ' mark from an instance takes its source's current value;
//   6. every delay line stores the current value, rounded to 32 bits, at position sampleCount.
// After all lanes sampleCount grows by 1 (wrapping at 2^32); after the call the timeline grows by the
// frames and the event flag is cleared.
//
// Values: every operand is computed, left to right, both branches of an if included (a noise call in
// the branch not taken still advances). Each node computes in doubles and is rounded to 32 bits when
// its precision is single; sin, cos, tan, asin, exp, exp2, log and log2 of a single node are the C
// library's 32-bit functions of the operand rounded to 32 bits, of a full node its 64-bit functions.
// Comparisons, not, and, or give 1 or 0; a NaN is "not 0" in and, or and if; not NaN is 0. The
// built-in functions, with a, b, c, d their arguments:
//   sqrt, abs, floor  the 64-bit functions          wrap(a)        a - floor(a)
//   min(a, b)         b < a ? b : a                  max(a, b)      b > a ? b : a
//   clamp(a, b, c)    a < b ? b : (c < a ? c : a)    single(a)      a, rounded to 32 bits
//   noise()           the call's own 32-bit xorshift per lane (x ^= x << 13, x ^= x >> 17,
//                     x ^= x << 5; every lane starts at 0x9E3779B9), the state read as a signed
//                     32-bit integer, made a 32-bit float and times 2^-31: a value in [-1, 1)
//   synced(a, b)      both rounded to 32 bits; s = the whole part of b + 0.5; s from 1 to 15 picks a
//                     note length in beats (1/32, 1/16 triplet, 1/16, dotted 1/16, 1/8 triplet, 1/8,
//                     dotted 1/8, 1/4 triplet, 1/4, dotted 1/4, 1/2 triplet, 1/2, dotted 1/2, one bar,
//                     two bars) and gives float(beats * 60 / tempo) seconds when that is above 0;
//                     any other s gives a. The tempo is the tempo source's when it is set and above 0
//                     (beats per bar below 2 count as 1), else 120 BPM and 4 beats a bar
//   longest(w)        w's ring length minus 7
//   block(n), rest(n) with t the timeline sample and p = t & (n - 1): block is 1 when p is 0;
//                     rest is n - p (n, n - 1, ..., 1)
//   event()           1 on the first sample of a render call while the event flag is set, else 0
//   glide(a, b, c, d) n = the whole part of d, at most glideStepLimit: when n < 1 or a == b, a.
//                     Else eps = (|b| + 0.001) * 1e-9 and up to n times: h = a + (b - a) * c, then
//                     a = b when |b - h| <= eps, else a = h; it stops once a equals b (or stays put)
//   w@d               readDelayLine (DelayLine.h) on the lane's ring
// Busy lines are computed with the same operator rules in 64 bits (their nodes are full); a power in
// a busy line gives 0 (the resolver admits none).
//
// A value that depends only on numbers, settings and the sample rate (and on other such values), and
// on no noise, timeline or delay line, is the same on every sample of a render call: it is computed
// once, before the call's first sample, exactly as every sample would compute it.
//
// Allocation happens only in the constructor: every array, every delay line and the state of every
// noise call are made there. startVoice, render and busy never allocate, lock or throw. One thread
// uses an interpreter at a time.
#pragma once

#include "vlpl/Expr.h"
#include "vlpl/ModulePatch.h"

#include <array>
#include <cstdint>
#include <vector>

namespace se::dsp_level {

// The seven voice signals of a render call, in the order of voiceSignalNames (freq, gate, velocity,
// touch, note, bend, mod): sample j of lane k at index j * lanes + k of each array.
struct VoiceInputs {
    std::array<const float*, 7> signals{};
};

// A song's tempo as synced() reads it.
struct TempoSource {
    double beatsPerMinute = 120; // used when above 0
    int32_t beatsPerBar = 4;     // below 2 counts as 1
};

class Interpreter {
public:
    // glide(a, b, c, d) takes at most this many steps, however large d is (the longest block), so that
    // one sample's work stays bounded whatever a text asks.
    static constexpr int64_t glideStepLimit = 65536;
    // The state every lane of every noise call starts from.
    static constexpr uint32_t noiseSeed = 0x9E3779B9u;

    // Builds every array for `patch` (borrowed: it, and the modules its instances point to, must
    // outlive the interpreter; the instances' setting values may change between render calls),
    // `lanes` (at least 1) side by side at `rate` samples per second. Every value starts at 0, every
    // history at its symbol's start value, every delay line empty. May throw std::bad_alloc.
    Interpreter(const ModulePatch& patch, int32_t lanes, double rate);

    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    ~Interpreter();

    // A note on `lane`: the on-note actions of every instance, in order; from silence also the
    // on-start actions (a value action sets the name's x' for the next sample, clear empties the lane's
    // delay line of the name), and then every ' wire of the lane delivers 0. Nothing else is reset.
    void startVoice(int32_t lane, bool fromSilence);

    // Computes `frames` samples of every lane into `output` (sample j of lane k at j * lanes + k).
    // Nothing happens when frames is 0 or less.
    void render(const VoiceInputs& inputs, float* output, int32_t frames);

    // Whether any busy line of any instance is not 0 (NaN counts) for `lane`.
    bool busy(int32_t lane) const;

    // The tempo synced() reads (null: 120 BPM, 4 beats a bar); not owned.
    void setTempo(const TempoSource* tempo) { tempo_ = tempo; }
    // Set when an event plays in the coming render call: event() is 1 on its first sample. Every
    // render call of one frame or more clears it.
    void setEventFlag(bool flag) { eventFlag_ = flag; }

    int32_t lanes() const { return lanes_; }
    double rate() const { return rate_; }
    // Samples rendered since construction, wrapping at 2^32: the write position of every delay line.
    uint32_t sampleCount() const { return sampleCount_; }
    // Samples rendered by earlier render calls: the timeline block() and rest() count on.
    int64_t timelineSamples() const { return timelineSamples_; }

    // The bytes the delay lines of `patch` take for `lanes` at `rate`, without building anything.
    static uint64_t historyBytes(const ModulePatch& patch, int32_t lanes, double rate);

private:
    friend class InterpreterBuilder; // makes the program below from the patch (InterpreterBuilder.cpp)

    // What a step does to its rows: the program's own instruction set (InterpreterProgram.h).
    enum class Op : uint8_t;

    // One step of the program: an operation over whole rows of `lanes` doubles, `out` computed from
    // the rows a to d, then rounded to 32 bits when `round` is set.
    struct Step {
        Op op{};
        bool round = false;
        uint32_t out = 0;
        uint32_t a = 0, b = 0, c = 0, d = 0;
        uint32_t extra = 0; // block(n), rest(n): n; noise: its state; w@d: the ring
    };

    // One row copied to another, or a delay line written from a row.
    struct Copy {
        uint32_t to = 0;    // row, or ring
        uint32_t from = 0;  // row
        uint32_t depth = 0; // history shifts: the number of arrays, the first at `to`
    };

    // A setting's row, loaded from its instance's setting value.
    struct SettingLoad {
        uint32_t row = 0;
        uint32_t instance = 0;
        uint32_t setting = 0;
    };

    // A delay line: `length` floats (a power of two) per lane, lane after lane from `offset`.
    struct Ring {
        size_t offset = 0;
        uint32_t length = 0;
    };

    // Where the symbols of one instance live: per symbol, the row of its current value, the row of
    // its history array 0 (array d follows at + d), and its delay line (-1 for none).
    struct InstanceRows {
        std::vector<uint32_t> value;
        std::vector<uint32_t> history;
        std::vector<int32_t> ring;
    };

    const ModulePatch& patch_;
    int32_t lanes_;
    double rate_;

    // Every value the program reads or writes, row after row of `lanes` doubles: the voice signals
    // (rows 0 to 6), constants, settings, symbol values, histories, ' wire values and temporaries.
    std::vector<double> rows_;
    std::vector<Step> steadySteps_;       // before each render call: values no sample changes
    std::vector<Step> steps_;             // one sample of every instance, in order
    std::vector<InstanceRows> instances_; // where each instance's symbols live
    std::vector<Ring> rings_;             // one per delay line
    std::vector<float> ringData_;         // ring after ring
    std::vector<uint32_t> noiseStates_;   // per noise call, per lane
    std::vector<uint32_t> outputRows_;    // the sources of the wires to out, in wire order
    std::vector<Copy> historyShifts_;     // after each sample: history arrays shift by one
    std::vector<Copy> wireUpdates_;       // after each sample: ' wires take their sources
    std::vector<Copy> ringWrites_;        // after each sample: delay lines take their values
    std::vector<SettingLoad> settingLoads_; // before each render call: settings from the patch
    std::vector<uint32_t> wireRows_;      // the rows of ' wires, for startVoice

    uint32_t sampleCount_ = 0;
    int64_t timelineSamples_ = 0;
    int32_t blockPos_ = 0;
    bool eventFlag_ = false;
    const TempoSource* tempo_ = nullptr;

    double* row(uint32_t index) { return rows_.data() + size_t(index) * size_t(lanes_); }
    const double* row(uint32_t index) const { return rows_.data() + size_t(index) * size_t(lanes_); }
    void runStep(const Step& step);
    void endSample();
    double busyValue(const Expr& expr, size_t instance, int32_t lane) const;
};

} // namespace se::dsp_level
