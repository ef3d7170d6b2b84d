/*
 * A stereo reverb. The two inputs are cross-blended, and each channel goes through a one-pole
 * high-pass, an interpolated predelay and a chain of all-pass diffuser stages. The result feeds
 * twelve parallel feedback lines, each with its own all-pass stages and a damping shelf in its
 * loop, and their outputs are summed. takeSettings remaps parameters only when a clamped setting
 * changes. mapParameters derives every delay, depth and rate from fixed-seed draws, so the sound
 * is repeatable. The twelve lines are stored side by side in lanes and run by a vector kernel.
 * Scalar views of each line can be taken from those lanes. prepare sizes the buffers, reset clears
 * them and reseeds the sway phases, and the first process call resets again.
 */
#include "modules/effects/Reverb2Fx.h"

#include "modules/dsp/Flush.h"
#include "modules/dsp/SineOfCycles.h"
#include "modules/dsp/Vectorize.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

namespace {

// Scales a 32-bit value onto [0, 1].
constexpr float twoToMinus32 = 2.3283064e-10f;

// The reverb's random source: a 32-bit linear congruential generator.
inline uint32_t next(uint32_t x) { return 22695477u * x + 1u; }

// Thirty-six values in [0, 1] drawn from a seed; the left channel draws from its complement.
std::array<float, 36> sequence(uint32_t seed, int32_t channel) {
    uint32_t x = channel == 0 ? ~seed : seed;
    std::array<float, 36> values{};
    for (float& v : values) {
        // Each value is one further generator step, scaled.
        x = next(x);
        v = float(x) * twoToMinus32;
    }
    return values;
}

// A generator value mapped onto a sway phase in [0.01, 0.99]: 0 gives 0.01 and the largest value
// about 0.99.
inline float phaseOf(uint32_t x) { return float(x) * 0.98f * twoToMinus32 + 0.01f; }

// A setting held to its range; NaN reads as the low end.
inline float held(float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; }

// Adds the length only once, so the index must be at least −length.
inline int32_t wrapped(int32_t index, int32_t length) { return index < 0 ? index + length : index; }

// ---- The twelve lines side by side --------------------------------------------------------------

// The lines run in three groups of four lanes: four floats, the same four in double precision for the
// shelf, four indices or comparison results, and the two neighbours an interpolated read takes. Every
// lane does its line's arithmetic in the order one line alone would, so the sound does not depend on
// the lanes. Vectors pass between the helpers by reference only, and every helper is inlined into
// each instruction set's copy of the kernel.
using HallFloats = dsp::SampleVector;
using HallDoubles = dsp::PhaseVector;
using HallInts = int32_t __attribute__((vector_size(16)));
using HallPair = float __attribute__((vector_size(8)));
// Four lanes a vector; the static_assert requires the line count to be a whole number of groups.
constexpr int hallWidth = 4;
constexpr int hallGroups = Reverb2Fx::lineCount / hallWidth;
static_assert(hallGroups * hallWidth == Reverb2Fx::lineCount);

// dsp::flushed on every lane.
[[gnu::always_inline]] inline HallFloats hallFlushed(const HallFloats& v) {
    // Masking off the sign bit gives each lane's magnitude; lanes below 1e-15 become 0 and the
    // others keep their value.
    const auto size = __builtin_bit_cast(HallFloats, __builtin_bit_cast(HallInts, v) & 0x7fffffff);
    return size < 1e-15f ? HallFloats{} : v;
}

// An index below 0 moved up by the ring's length, on every lane.
[[gnu::always_inline]] inline HallInts hallWrapped(const HallInts& index, int32_t length) {
    // A vector comparison yields all bits set where true, so the & gives length on the negative
    // lanes and 0 on the others.
    return index + ((index < 0) & length);
}

// SwayingDelay::update's arithmetic for lanes at..at+3, every lane at once.
[[gnu::always_inline]] inline void hallSway(Reverb2Fx::SwayLanes& d, int at) {
    HallFloats phase, rate, depth;
    HallInts base;
    dsp::loadVector(phase, d.phase + at);
    dsp::loadVector(rate, d.rate + at);
    dsp::loadVector(depth, d.depth + at);
    dsp::loadVector(base, d.base + at);
    // The phase moves eight frames' worth at once, because the sway is updated only every eighth
    // frame.
    phase = phase + 8.0f * rate;
    // floor(phase) for the phases of 1 or more: truncated below 2^23, where every float is whole.
    const HallFloats truncated =
        __builtin_convertvector(__builtin_convertvector(phase, HallInts), HallFloats);
    const HallFloats floored = phase < 0x1p23f ? truncated : phase;
    phase = phase >= 1.0f ? phase - floored : phase;
    const HallFloats sine = dsp::sineHalfATurnOnLanes(phase);
    // The delay is base − depth·sine, held between 0 and longest: base 1000, depth 20 and sine 0.5
    // give 990.
    const HallFloats swayed = __builtin_convertvector(base, HallFloats) - depth * sine;
    const HallFloats positive = 0.0f < swayed ? swayed : HallFloats{};
    const float longest = float(d.longest);
    const HallFloats delay = longest < positive ? HallFloats{longest, longest, longest, longest} : positive;
    const HallInts whole = __builtin_convertvector(delay, HallInts);
    const HallFloats fraction = delay - __builtin_convertvector(whole, HallFloats);
    dsp::storeVector(d.phase + at, phase);
    dsp::storeVector(d.whole + at, whole);
    dsp::storeVector(d.fraction + at, fraction);
    dsp::storeVector(d.rest + at, 1.0f - fraction);
}

// Lanes' samples at ring positions p: `from` is the first lane's ring (its copied last sample first),
// `stride` the floats from one lane's ring to the next.
[[gnu::always_inline]] inline HallFloats hallSamples(const float* from, int32_t stride, const HallInts& p) {
    // Offset 1 skips slot 0, which holds the copy of the ring's last sample.
    return HallFloats{from[1 + p[0]], from[stride + 1 + p[1]], from[2 * stride + 1 + p[2]],
                      from[3 * stride + 1 + p[3]]};
}

// The samples at positions p and p − 1 (the ring's last sample where p is 0), read as pairs.
[[gnu::always_inline]] inline void hallNeighbours(const float* from, int32_t stride, const HallInts& p,
                                                  HallFloats& at, HallFloats& before) {
    HallPair a, b, c, d;
    // Each pair holds slots p and p+1, which are ring positions p−1 and p. At p = 0 the earlier
    // one is the copy in slot 0, so the read wraps with no branch.
    dsp::loadVector(a, from + p[0]);
    dsp::loadVector(b, from + stride + p[1]);
    dsp::loadVector(c, from + 2 * stride + p[2]);
    dsp::loadVector(d, from + 3 * stride + p[3]);
    // ab holds a0 a1 b0 b1 and cd holds c0 c1 d0 d1; the even elements are the samples before and
    // the odd ones the samples at p.
    const HallFloats ab = __builtin_shufflevector(a, b, 0, 1, 2, 3);
    const HallFloats cd = __builtin_shufflevector(c, d, 0, 1, 2, 3);
    before = __builtin_shufflevector(ab, cd, 0, 2, 4, 6);
    at = __builtin_shufflevector(ab, cd, 1, 3, 5, 7);
}

// A delay's interpolated read for lanes at..at+3 at position p − whole: the sample there times 1 −
// fraction plus the one before times the fraction.
[[gnu::always_inline]] inline HallFloats hallInterpolated(const float* from, int32_t stride,
                                                          const HallInts& p, const Reverb2Fx::SwayLanes& d,
                                                          int at) {
    HallFloats rest, fraction, sample, before;
    dsp::loadVector(rest, d.rest + at);
    dsp::loadVector(fraction, d.fraction + at);
    hallNeighbours(from, stride, p, sample, before);
    return sample * rest + before * fraction;
}

// Writes lanes' values at ring position `write`, and as the copy of the last sample where it is the last.
[[gnu::always_inline]] inline void hallWrite(float* from, int32_t stride, int32_t write, int32_t length,
                                             const HallFloats& v) {
    // Slot 1 + write is the ring position. When write is the last position, slot 0 gets the same
    // value so that later paired reads at position 0 find it.
    for (int i = 0; i < hallWidth; ++i) from[i * stride + 1 + write] = v[i];
    if (write == length - 1) [[unlikely]]
        for (int i = 0; i < hallWidth; ++i) from[i * stride] = v[i];
}

// One block of the twelve lines fed by `x`, their outputs summed in line order into `sum`. The loops
// over the groups and the stages are unrolled, so that each group's vectors stay in registers.
template <bool Swaying>
[[gnu::always_inline]] inline void hallLines(Reverb2Fx::Lines& lines, const float* x, int32_t frames,
                                             double* sum) {
    constexpr int G = hallGroups, W = hallWidth, stageCount = Reverb2Fx::stageCount;
    // Each line's ring takes length + 1 floats for the copy slot.
    const int32_t length = lines.length, stride = length + 1;
    const int32_t stageLength = lines.stageLength, stageStride = stageLength + 1;
    float* const ring = lines.buffer.data();
    float* stageRing[stageCount];
    // The stage gains are loaded once a block and stay in registers through the frame loop.
    HallFloats gain[stageCount][G];
#pragma GCC unroll 12
    for (int s = 0; s < stageCount; ++s) {
        stageRing[s] = lines.stages[size_t(s)].buffer.data();
#pragma GCC unroll 12
        for (int g = 0; g < G; ++g) dsp::loadVector(gain[s][g], lines.stages[size_t(s)].gain + W * g);
    }
    HallFloats last[G], feedback[G];
    HallDoubles x1[G], x2[G], y1[G], y2[G];
#pragma GCC unroll 12
    for (int g = 0; g < G; ++g) {
        dsp::loadVector(last[g], lines.last + W * g);
        dsp::loadVector(feedback[g], lines.feedback + W * g);
        dsp::loadVector(x1[g], lines.x1 + W * g);
        dsp::loadVector(x2[g], lines.x2 + W * g);
        dsp::loadVector(y1[g], lines.y1 + W * g);
        dsp::loadVector(y2[g], lines.y2 + W * g);
    }
    const double b0 = lines.b0, b1 = lines.b1, b2 = lines.b2, a1 = lines.a1, a2 = lines.a2;
    int32_t write = lines.write, counter = lines.counter;
    int32_t stageWrite = lines.stageWrite, stageCounter = lines.stageCounter;

    for (int32_t j = 0; j < frames; ++j) {
        // The counter runs 1..8 and the sways update only when it reaches 8. reset sets it to 8,
        // so the first frame computes the delays.
        if (counter < 8) {
            ++counter;
        } else {
            counter = 1;
#pragma GCC unroll 12
            for (int g = 0; g < G; ++g) hallSway(lines.delay, W * g);
            // The lines' rings are too many streams for the processor to foresee: ask for the memory
            // each line writes and reads a few cache lines ahead.
            const int32_t ahead = (write + 64) % length;
            for (int k = 0; k < Reverb2Fx::lineCount; ++k) {
                __builtin_prefetch(ring + k * stride + 1 + ahead, 1);
                // The second argument 1 of __builtin_prefetch marks the write address as about to
                // be written.
                const int32_t read = ahead - lines.delay.whole[k];
                __builtin_prefetch(ring + k * stride + 1 + (read < 0 ? read + length : read));
            }
        }
        HallFloats r[G];
#pragma GCC unroll 12
        for (int g = 0; g < G; ++g) {
            // Each line's input is the diffused sample plus its feedback times the line's filtered
            // output from the previous frame.
            const HallFloats in = last[g] * feedback[g] + x[j];
            hallWrite(ring + W * g * stride, stride, write, length, in);
        }
        // write is advanced before reading, so p = write − 1 − whole. For example, with write now
        // 11 and whole 5, p is 5; whole 0 would read the sample just written.
        if (++write == length) write = 0;
#pragma GCC unroll 12
        for (int g = 0; g < G; ++g) {
            HallInts whole;
            dsp::loadVector(whole, lines.delay.whole + W * g);
            const HallInts p = hallWrapped(write - 1 - whole, length);
            r[g] = hallInterpolated(ring + W * g * stride, stride, p, lines.delay, W * g);
        }

        if constexpr (Swaying) {
            // Stage sways keep their own eight-frame counter, which runs only when the lines sway.
            if (stageCounter < 8) {
                ++stageCounter;
            } else {
                stageCounter = 1;
#pragma GCC unroll 12
                for (int s = 0; s < stageCount; ++s)
#pragma GCC unroll 12
                    for (int g = 0; g < G; ++g) hallSway(lines.stages[size_t(s)].delay, W * g);
            }
        }
#pragma GCC unroll 12
        for (int s = 0; s < stageCount; ++s) {
            const Reverb2Fx::SwayLanes& delay = lines.stages[size_t(s)].delay;
#pragma GCC unroll 12
            for (int g = 0; g < G; ++g) {
                float* const from = stageRing[s] + W * g * stageStride;
                HallFloats q;
                if constexpr (Swaying) {
                    HallInts whole;
                    dsp::loadVector(whole, delay.whole + W * g);
                    // The lag stays at least 1, as in Stage::run. The stage write position has not
                    // advanced yet, so lag 0 would read the slot about to be overwritten.
                    const HallInts lag = whole < 1 ? HallInts{1, 1, 1, 1} : whole;
                    q = hallInterpolated(from, stageStride, hallWrapped(stageWrite - lag, stageLength), delay,
                                         W * g);
                } else {
                    HallInts base;
                    dsp::loadVector(base, delay.base + W * g);
                    // Non-swaying stages read at their fixed integer delay with no interpolation.
                    q = hallSamples(from, stageStride, hallWrapped(stageWrite - base, stageLength));
                }
                // An all-pass step: t = g·q + r is stored, and q − g·t goes on to the next stage.
                const HallFloats t = hallFlushed(gain[s][g] * q + r[g]);
                hallWrite(from, stageStride, stageWrite, stageLength, t);
                r[g] = q - gain[s][g] * t;
            }
        }
        if (++stageWrite == stageLength) stageWrite = 0;

        double y[Reverb2Fx::lineCount];
#pragma GCC unroll 12
        for (int g = 0; g < G; ++g) {
            const HallDoubles in = __builtin_convertvector(r[g], HallDoubles);
            // The damping shelf as a direct-form biquad in double precision. y1 takes the
            // float-rounded, flushed output, so the state matches the value fed back.
            const HallDoubles out = b0 * in + b1 * x1[g] + b2 * x2[g] - a1 * y1[g] - a2 * y2[g];
            x2[g] = x1[g];
            x1[g] = in;
            y2[g] = y1[g];
            last[g] = hallFlushed(__builtin_convertvector(out, HallFloats));
            y1[g] = __builtin_convertvector(last[g], HallDoubles);
            dsp::storeVector(y + W * g, out);
        }
        double total = 0;
#pragma GCC unroll 12
        // The twelve outputs are added in line order in double precision, the same order a
        // line-by-line loop would use.
        for (int k = 0; k < Reverb2Fx::lineCount; ++k) total += y[k];
        sum[j] = total;
    }

#pragma GCC unroll 12

    // The vector state goes back into the lanes for the next block.
    for (int g = 0; g < G; ++g) {
        dsp::storeVector(lines.last + W * g, last[g]);
        dsp::storeVector(lines.x1 + W * g, x1[g]);
        dsp::storeVector(lines.x2 + W * g, x2[g]);
        dsp::storeVector(lines.y1 + W * g, y1[g]);
        dsp::storeVector(lines.y2 + W * g, y2[g]);
    }
    lines.write = write;
    lines.counter = counter;
    lines.stageWrite = stageWrite;
    lines.stageCounter = stageCounter;
}

// Picks the kernel by lines.swaying, so static lines skip all stage sway and interpolation work.
SE_VECTOR_CLONES void renderHallLines(Reverb2Fx::Lines& lines, const float* x, int32_t frames, double* sum) {
    if (lines.swaying)
        hallLines<true>(lines, x, frames, sum);
    else
        hallLines<false>(lines, x, frames, sum);
}

} // namespace

// The scalar form of hallSway for one delay, also run every eighth call.
void Reverb2Fx::SwayingDelay::update() {
    if (counter < 8) {
        ++counter;
        return;
    }
    counter = 1;
    phase += 8 * rate;
    // floor is taken only once the phase reaches 1, as in hallSway.
    if (phase >= 1) phase -= std::floor(phase);
    const float sine = dsp::sineHalfATurnOn(phase);
    const float delay = std::min(std::max(0.0f, float(base) - depth * sine), float(longest));
    whole = int32_t(delay);
    fraction = delay - float(whole);
    rest = 1 - fraction;
}

// One all-pass stage on one sample. The read uses the write position before it advances, so the
// lag is held at 1 or more, and the stage returns r − gain·t.
float Reverb2Fx::Stage::run(float x) {
    const auto length = int32_t(buffer.size());
    const float* buf = buffer.data();
    float r;
    if (swaying) {
        delay.update();
        const int32_t p = wrapped(write - std::max(delay.whole, 1), length);
        // wrapped(p − 1) covers p = 0, where the sample before is the ring's last.
        r = buf[p] * delay.rest + buf[wrapped(p - 1, length)] * delay.fraction;
    } else {
        r = buf[wrapped(write - delay.base, length)];
    }
    const float t = dsp::flushed(gain * r + x);
    buffer[size_t(write)] = t;
    if (++write == length) write = 0;
    return r - gain * t;
}

// Copies lane k into a scalar delay; counter is shared by all lanes, so the caller passes it in.
Reverb2Fx::SwayingDelay Reverb2Fx::SwayLanes::lane(int32_t k, int32_t counter) const {
    SwayingDelay d;
    d.phase = phase[k];
    d.rate = rate[k];
    d.depth = depth[k];
    d.counter = counter;
    d.whole = whole[k];
    d.rest = rest[k];
    d.fraction = fraction[k];
    d.base = base[k];
    d.longest = longest;
    return d;
}

// Assembles line k from the lanes: its delay, each stage's delay and gain, the shared shelf
// coefficients and its own feedback.
Reverb2Fx::Line Reverb2Fx::Lines::line(int32_t k) const {
    Line view;
    view.delay = delay.lane(k, counter);
    for (int32_t j = 0; j < stageCount; ++j)
        view.stages[size_t(j)] = {stages[size_t(j)].delay.lane(k, stageCounter), stages[size_t(j)].gain[k],
                                  swaying};
    view.b0 = b0;
    view.b1 = b1;
    view.b2 = b2;
    view.a1 = a1;
    view.a2 = a2;
    view.feedback = feedback[k];
    return view;
}

std::array<Reverb2Fx::Line, Reverb2Fx::lineCount> Reverb2Fx::Lines::views() const {
    std::array<Line, lineCount> all;
    for (int32_t k = 0; k < lineCount; ++k) all[size_t(k)] = line(k);
    return all;
}

int32_t Reverb2Fx::predelayLength(double sampleRate) { return int32_t(std::ceil(0.25 * sampleRate)) + 6; }
int32_t Reverb2Fx::inputStageLength(double sampleRate) { return int32_t(std::ceil(0.0426 * sampleRate)) + 8; }
int32_t Reverb2Fx::lineLength(double sampleRate) { return int32_t(std::ceil(0.785 * sampleRate)) + 8; }
int32_t Reverb2Fx::lineStageLength(double sampleRate) { return int32_t(std::ceil(0.0366 * sampleRate)) + 8; }

uint64_t Reverb2Fx::bytesFor(double sampleRate) {
    // The floats of one channel: predelay, diffuser stages, and every line's ring with its stages.
    // Doubled for the two channels.
    const uint64_t floats = uint64_t(predelayLength(sampleRate)) + stageCount * uint64_t(inputStageLength(sampleRate)) +
                            lineCount * (uint64_t(lineLength(sampleRate)) +
                                         stageCount * uint64_t(lineStageLength(sampleRate)));
    return sizeof(Reverb2Fx) + 2 * floats * sizeof(float);
}

void Reverb2Fx::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    // longest leaves `spare` slots of the buffer unused by the delay, room for the interpolation
    // neighbour and the wrap.
    auto size = [](dsp::RecycledVector<float>& buffer, int32_t length, SwayingDelay& delay, int32_t spare) {
        buffer.assign(size_t(length), 0.0f);
        delay.longest = length - spare;
    };
    for (Channel& ch : channel_) {
        size(ch.predelay, predelayLength(sampleRate), ch.delay, 3);
        for (Stage& stage : ch.diffuser) size(stage.buffer, inputStageLength(sampleRate), stage.delay, 2);
        // A line's floats hold its ring and the copy of its last sample; the delays keep the limits of a
        // ring as long as all of them, which a ring one shorter still serves.
        Lines& lines = ch.lines;
        lines.length = lineLength(sampleRate) - 1;
        lines.buffer.assign(size_t(lineCount) * size_t(lines.length + 1), 0.0f);
        lines.delay.longest = lines.length + 1 - 3;
        lines.stageLength = lineStageLength(sampleRate) - 1;
        for (StageLanes& stage : lines.stages) {
            stage.buffer.assign(size_t(lineCount) * size_t(lines.stageLength + 1), 0.0f);
            stage.delay.longest = lines.stageLength + 1 - 2;
        }
    }
    reset();
    cacheValid_ = false;
}

void Reverb2Fx::reset() {
    // Counters are set to 8 so each delay is computed on the first frame after a reset.
    auto clear = [](dsp::RecycledVector<float>& buffer, int32_t& write, SwayingDelay& delay) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        write = 0;
        delay.counter = 8;
    };
    // Each diffuser stage takes the next generator step as its phase: the left channel starts from
    // seed 1000 and the right from 1001.
    auto seedStages = [&](std::array<Stage, stageCount>& stages, uint32_t seed) {
        uint32_t x = seed;
        for (Stage& stage : stages) {
            x = next(x);
            stage.delay.phase = phaseOf(x);
            clear(stage.buffer, stage.write, stage.delay);
        }
    };
    for (int32_t c = 0; c < 2; ++c) {
        Channel& ch = channel_[c];
        ch.z = 0;
        clear(ch.predelay, ch.write, ch.delay);
        // The predelay never sways, since mapParameters gives it rate and depth 0, so its phase is
        // just zeroed.
        ch.delay.phase = 0;
        seedStages(ch.diffuser, c == 0 ? 1000u : 1001u);
        Lines& lines = ch.lines;
        std::fill(lines.buffer.begin(), lines.buffer.end(), 0.0f);
        for (StageLanes& stage : lines.stages) std::fill(stage.buffer.begin(), stage.buffer.end(), 0.0f);
        lines.write = lines.stageWrite = 0;
        lines.counter = lines.stageCounter = 8;
        // Line k's own phase comes from a per-channel offset plus 703559787·k. Its stages' phases
        // come from a generator seeded per channel and line, so every lane starts at a different,
        // repeatable point.
        for (uint32_t k = 0; k < uint32_t(lineCount); ++k) {
            lines.delay.phase[k] = phaseOf((c == 0 ? 385823110u : 1606463630u) + 703559787u * k);
            uint32_t x = (c == 0 ? 134636u : 8053636u) + 245489u * k;
            for (StageLanes& stage : lines.stages) {
                x = next(x);
                stage.delay.phase[k] = phaseOf(x);
            }
            lines.x1[k] = lines.x2[k] = lines.y1[k] = lines.y2[k] = 0;
            lines.last[k] = 0;
        }
    }
    // After a reset the mix starts at its value rather than ramping from an old one.
    currentMix_ = mix_;
}

// Clamps the settings and, when they differ from the ones in use, works the parameters out again.
// Returns whether they changed.
bool Reverb2Fx::takeSettings(const float* s) {
    const float size = held(s[Size], 0, 1), decay = held(s[Decay], 0.2f, 30), predelay = held(s[Predelay], 0, 250),
                lowCut = held(s[LowCut], 20, 1000), tone = held(s[Tone], 0, 1),
                modulation = held(s[Modulation], 0, 1), mix = held(s[Mix], 0, 1);
    // Comparing the clamped values lets small changes outside a range count as no change.
    // cacheValid_ false forces a remap after prepare.
    if (cacheValid_ && size == size_ && decay == decay_ && predelay == predelay_ && lowCut == lowCut_ &&
        tone == tone_ && modulation == modulation_ && mix == mix_)
        return false;
    size_ = size;
    decay_ = decay;
    predelay_ = predelay;
    lowCut_ = lowCut;
    tone_ = tone;
    modulation_ = modulation;
    mix_ = mix;
    const bool wasValid = cacheValid_;
    cacheValid_ = true;
    mapParameters();
    // On the first mapping the mix starts at its value; later changes ramp across a block in
    // process.
    if (!wasValid) currentMix_ = mix_;
    return true;
}

void Reverb2Fx::mapParameters() {
    const double fs = sampleRate_;
    const double ms = 0.001 * fs;
    const double m2 = 2.0 * double(modulation_);
    // Line scale in milliseconds: size 0 gives 20, size 0.5 about 65.45 and size 1 about 520.
    const double scale = double(float((std::pow(10.0, 2.0 * double(size_)) - 1) * 1.010101 * 0.01)) * 500 + 20;
    // The diffuser gain of the line stages: decay 0.2 s gives about 0.026 and decay 1 s about
    // 0.483. Long decays reach the 0.8507 cap.
    const double gd = std::min(std::pow(10.0, -0.0948 / (0.3 * double(decay_))), 0.8507);

    // The corner is held below half the rate so the cosine formula stays valid.
    const double corner = std::min(double(lowCut_), 0.499 * fs);
    const double c = std::cos(2 * 3.14159265358979323846 * corner / fs);
    // The one-pole pole for the corner: 20 Hz at 48000 Hz gives h ≈ 0.9974. The channel smooths
    // with z = (1 − h)·x + h·z and keeps x − z as its high-pass output.
    const double h = (2 - c) - std::sqrt((2 - c) * (2 - c) - 1);

    // The damping shelf: a second-order high shelf at 4517 Hz, G dB above 4517 Hz.
    const double gainDb = 14.0 * double(tone_) - 14.0;
    // Tone 0 means −14 dB and v ≈ 5.01; tone 1 means 0 dB and v = 1.
    const double v = std::pow(10.0, std::fabs(gainDb) / 20);
    const double k = std::tan(14190.574016265096 / fs);
    const double root2 = std::sqrt(2.0), root2v = std::sqrt(2 * v);
    double b0, b1, b2, a1, a2;
    // Tone is held to 0..1, so gainDb ≥ 0 only at tone 1. There v = 1 makes numerator and
    // denominator equal and the shelf flat.
    if (gainDb < 0) {
        const double n = v + root2v * k + k * k;
        b0 = (1 + root2 * k + k * k) / n;
        b1 = 2 * (k * k - 1) / n;
        b2 = (1 - root2 * k + k * k) / n;
        a1 = 2 * (k * k - v) / n;
        a2 = (v - root2v * k + k * k) / n;
    } else {
        const double n = 1 + root2 * k + k * k;
        b0 = (v + root2v * k + k * k) / n;
        b1 = 2 * (k * k - v) / n;
        b2 = (v - root2v * k + k * k) / n;
        a1 = 2 * (k * k - 1) / n;
        a2 = (1 - root2 * k + k * k) / n;
    }

    // One stage of a ring of `length` from its draws: its delay (returned before the clamp to the ring),
    // gain, whether it sways, depth and rate.
    struct StageParts {
        int32_t& base;
        float& gain;
        bool& swaying;
        float& depth;
        float& rate;
    };
    auto configure = [&](StageParts stage, int32_t length, float u, float dv, float w, float span,
                         double gain, double sway, double speed) {
        // The delay in samples is 10^u · floor(span ms) · 0.1, so 0.1 to 1 times the span. For an
        // input stage at 48000 Hz, floor(1804.8) = 1804, so u = 0 gives 180 and u = 1 gives 1804.
        const auto d = int32_t(std::pow(10.0f, u) * std::floor(float(span * ms)) * 0.1f);
        // The base is kept between 1 and length − 5.
        stage.base = d <= 0 ? 1 : std::min(d, length - 5);
        stage.gain = float(gain);
        // The sway reach is 2·modulation·sway milliseconds in samples; at modulation 0 no stage
        // sways.
        const double reach = m2 * sway * ms;
        stage.swaying = reach > 0;
        stage.depth =
            stage.swaying ? float(std::min(double(stage.base - 1), (0.85 + 0.3 * double(dv)) * reach)) : 0.0f;
        // The rate is in cycles per sample: (0.85 to 1.15) times `speed` Hz, divided by the sample
        // rate.
        stage.rate = float((0.85 + 0.3 * double(w)) * speed / fs);
        // The unclamped delay is returned so a line's stage delays can be totalled.
        return d;
    };

    for (int32_t ch = 0; ch < 2; ++ch) {
        Channel& channel = channel_[ch];
        channel.a = float(1 - h);
        channel.b = float(h);
        // 250 ms at 48000 Hz is 12000 samples, within the 12002 allowed here.
        const int32_t longest = int32_t(channel.predelay.size()) - 4;
        channel.delay.base = std::clamp(int32_t(double(predelay_) * ms), 0, longest);
        channel.delay.rate = 0;
        channel.delay.depth = 0;

        // Seed 184 draws for the diffuser: stage j takes draws j, 12 + j and 24 + j for its delay,
        // depth and rate.
        const auto input = sequence(184, ch);
        for (int32_t j = 0; j < stageCount; ++j) {
            Stage& stage = channel.diffuser[size_t(j)];
            configure({stage.delay.base, stage.gain, stage.swaying, stage.delay.depth, stage.delay.rate},
                      int32_t(stage.buffer.size()), input[size_t(j)], input[size_t(12 + j)],
                      input[size_t(24 + j)], 37.6, 0.7707, 0.36, 0.107);
        }

        Lines& lines = channel.lines;
        const auto draws = sequence(217, ch);
        for (int32_t k2 = 0; k2 < lineCount; ++k2) {
            // Each line's stages draw from their own seed, 364·(k + 1).
            const auto stages = sequence(364u * uint32_t(k2 + 1), ch);
            double sum = 0;
            for (int32_t j = 0; j < stageCount; ++j) {
                StageLanes& stage = lines.stages[size_t(j)];
                // Every call writes the same lines.swaying, because the reach depends only on
                // modulation and the rate. sum totals the stage delays, each at least 1.
                sum += std::max(configure({stage.delay.base[k2], stage.gain[k2], lines.swaying,
                                           stage.delay.depth[k2], stage.delay.rate[k2]},
                                          lines.stageLength + 1, stages[size_t(j)], stages[size_t(12 + j)],
                                          stages[size_t(24 + j)], 31.6, gd, 0.367, 0.058),
                                1);
            }
            const double u = draws[size_t(k2)], dv = draws[size_t(12 + k2)], w = draws[size_t(24 + k2)];
            // Line depth is 0.7..1.0 times 1.36·modulation milliseconds, in samples.
            const double depth = (0.7 + 0.3 * u) * 0.68 * m2 * ms;
            // Line delay is 0.5..1.5 times the scale in milliseconds, and at least depth + 2
            // samples. Scale 65.45 with w = 0.5 gives 65.45 ms, about 3142 samples at 48000 Hz.
            const double length = std::max(depth + 2, (w + 0.5) * scale * ms);
            lines.delay.depth[k2] = float(depth);
            lines.delay.rate[k2] = float((0.7 + 0.3 * dv) * 0.0945 / fs);
            lines.feedback[k2] =
                float(std::pow(10.0, 0.05 * (-60 * 1.2 * (sum + length) / (double(decay_) * fs))));
            lines.delay.base[k2] =
                std::clamp(int32_t(length), 0, lines.length + 1 - int32_t(std::ceil(depth)) - 4);
        }
        lines.b0 = b0;
        lines.b1 = b1;
        lines.b2 = b2;
        lines.a1 = a1;
        lines.a2 = a2;
    }
}

// One channel over a block: the input path frame by frame into the diffused signal, then the twelve
// lines side by side, frame by frame, their outputs added in line order.
void Reverb2Fx::process(Channel& ch, const float* x, int32_t frames, double* sum) {
    const auto predelayLength = int32_t(ch.predelay.size());
    float* diffused = diffused_;
    for (int32_t j = 0; j < frames; ++j) {
        // With silent input, a tiny smoother state is set to 0 rather than left to decay into
        // denormals.
        if (x[j] == 0 && std::fabs(ch.z) < 1e-7f) {
            ch.z = 0;
        } else {
            ch.z = ch.a * x[j] + ch.b * ch.z;
        }
        const float e = x[j] - ch.z;
        ch.delay.update();
        // Values with e² below 1e-9, that is |e| under about 3.2e-5, go into the predelay as 0.
        ch.predelay[size_t(ch.write)] = e * e < 1e-9f ? 0.0f : e;
        if (++ch.write == predelayLength) ch.write = 0;
        // The predelay is read after its write advances, so whole 0 reads the sample just written.
        const int32_t p = wrapped(ch.write - 1 - ch.delay.whole, predelayLength);
        float q = ch.predelay[size_t(p)] * ch.delay.rest +
                  ch.predelay[size_t(wrapped(p - 1, predelayLength))] * ch.delay.fraction;
        // The diffuser stages run in array order, each feeding the next.
        for (Stage& stage : ch.diffuser) q = stage.run(q);
        diffused[j] = q;
    }
    renderHallLines(ch.lines, diffused, frames, sum);
}

void Reverb2Fx::process(const ProcessBlock& block) {
    takeSettings(block.settings);
    if (!started_) {
        reset();
        started_ = true;
    }
    // At most maxFrames frames are processed, the size of the scratch buffers.
    const int32_t n = std::min(block.frames, maxFrames);
    if (n < 1) {
        // An empty block moves the mix straight to its target.
        currentMix_ = mix_;
        return;
    }
    const float* inL = block.inputs[InLeft];
    const float* inR = block.inputs[InRight];
    float* outL = block.outputs[OutLeft];
    float* outR = block.outputs[OutRight];
    for (int32_t j = 0; j < n; ++j) {
        // Each channel feeds its reverb with 0.883 of its own input and 0.117 of the other.
        crossLeft_[j] = 0.883f * inL[j] + 0.117f * inR[j];
        crossRight_[j] = 0.883f * inR[j] + 0.117f * inL[j];
    }
    process(channel_[0], crossLeft_, n, sumLeft_);
    process(channel_[1], crossRight_, n, sumRight_);
    // The mix ramps linearly across the block and reaches the target on the last frame. From 0.2
    // to 0.6 over 4 frames, the frames use 0.3, 0.4, 0.5 and 0.6.
    const float step = (mix_ - currentMix_) / float(n);
    for (int32_t j = 0; j < n; ++j) {
        const auto wetL = float(sumLeft_[j] * 0.28867513), wetR = float(sumRight_[j] * 0.28867513);
        currentMix_ += step;
        outL[j] = inL[j] * (1 - currentMix_) + currentMix_ * wetL;
        outR[j] = inR[j] * (1 - currentMix_) + currentMix_ * wetR;
    }
    // Set exactly, so rounding in the summed steps does not build up between blocks.
    currentMix_ = mix_;
}

void Reverb2Fx::swapState(Module& other) {
    // The other module must be a Reverb2Fx; both channels are exchanged whole, buffers included.
    auto& that = static_cast<Reverb2Fx&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(channel_, that.channel_);
    std::swap(size_, that.size_);
    std::swap(decay_, that.decay_);
    std::swap(predelay_, that.predelay_);
    std::swap(lowCut_, that.lowCut_);
    std::swap(tone_, that.tone_);
    std::swap(modulation_, that.modulation_);
    std::swap(mix_, that.mix_);
    std::swap(cacheValid_, that.cacheValid_);
    std::swap(currentMix_, that.currentMix_);
    std::swap(started_, that.started_);
}

} // namespace se::graph
