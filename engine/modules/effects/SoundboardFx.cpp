/*
 * Colours a stereo block with three paths summed at the end: two-pole resonant modes fed by the
 * mono sum, sympathetic delay-line strings driven by that sum and the modes, and the dry signal
 * high-passed at 300 Hz. prepare sizes and tunes the strings and builds modes for size 1 and ring
 * 1. process rebuilds the modes only when size or ring changed. All filter and string states are
 * members, so consecutive blocks continue one sound, and swapState moves that sound whole to
 * another instance.
 */
#include "modules/effects/SoundboardFx.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "modules/ModuleMath.h"
#include "modules/dsp/Vectorize.h"

namespace se::graph {
namespace {

// The most frames one process call renders, and the length of its stack buffers.
constexpr int32_t blockFrames = 512;
// Magnitudes below this are flushed to 0, so decaying filter and string states do not sink into
// denormal numbers.
constexpr float tiny = 1e-15f;

// x limited to lo..hi; NaN gives lo.
double limit(double x, double lo, double hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }

float flushed(float x) { return std::fabs(x) < tiny ? 0.0f : x; }

// A sample rate the strings can be sized for.
double sizingRate(double sampleRate) { return limit(sampleRate, 1, 1e7); }

// The pole of the strings' DC blocker, y = x - x1 + pole y1, for a corner of 5 Hz.
double blockerPole(double sampleRate) { return std::exp(-2 * pi * 5 / sizingRate(sampleRate)); }

// What the DC blocker does to a string's pitch f: how many samples it leads by, and its gain.
struct Blocking {
    double lead;
    double gain;
};
// Evaluates the blocker H(z) = (1 - z^-1) / (1 - p z^-1) at the pitch. Its phase divided by omega
// is the lead in samples, and its magnitude is the gain. That phase lies between 0 and pi/2, so
// the lead is under a quarter period.
Blocking blockingAt(double f, double sampleRate) {
    const double omega = 2 * pi * f / sizingRate(sampleRate);
    const std::complex<double> late = std::polar(1.0, -omega);
    const std::complex<double> response = (1.0 - late) / (1.0 - blockerPole(sampleRate) * late);
    return {std::arg(response) / omega, std::abs(response)};
}

// The buffer of string i at a rate: the smallest power of two not below floor(rate / f + lead) + 4,
// so that it holds the read delay with the blocker's lead made up for.
uint32_t stringLength(int32_t i, double sampleRate) {
    const double f = SoundboardFx::stringFrequency(i);
    // At 48 kHz, string 0 (65.41 Hz) needs floor(733.8 + lead) + 4. That lies between 737 and 921,
    // because the lead is under a quarter period of 183.5 samples, so the buffer is 1024 floats.
    const auto needed = uint64_t(std::floor(sizingRate(sampleRate) / f + blockingAt(f, sampleRate).lead)) + 4;
    uint32_t length = 1;
    while (length < needed) length <<= 1;
    return length;
}

// The mode walk's random source: a 64-bit xorshift (13, 7, 17) from a fixed seed.
struct Walk {
    uint64_t state = 0x5EEDB0A8Dull;
    double draw() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return double(state >> 11) * 0x1p-53;
    }
};

} // namespace

double SoundboardFx::stringFrequency(int32_t i) {
    const int32_t semitones = i < restingStrings ? i - 33 : i - 28;
    return 440 * std::exp2(semitones / 12.0);
}

uint64_t SoundboardFx::bytesFor(double sampleRate) {
    uint64_t bytes = sizeof(SoundboardFx);
    for (int32_t i = 0; i < stringCount; ++i) bytes += uint64_t(stringLength(i, sampleRate)) * sizeof(float);
    return bytes;
}

void SoundboardFx::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    for (int32_t i = 0; i < stringCount; ++i) {
        SympatheticString& s = strings_[size_t(i)];
        const double f = stringFrequency(i);
        const uint32_t length = stringLength(i, sampleRate);
        s.buffer.assign(length, 0.0f);
        s.mask = length - 1;
        s.write = 0;
        s.previous = 0;
        s.blockIn = s.blockOut = 0;
        // The two-point average delays by half a sample and the blocker leads: together with the
        // read delay they make one period, and the loop loses 60 dB in 8 s at the string's pitch.
        const Blocking blocking = blockingAt(f, sampleRate);
        s.delay = sampleRate / f - 0.5 + blocking.lead;
        // A round trip lasts one period, so 8 s hold 8f trips, and each trip keeps 10^(-3 / (8f)):
        // 0.98689 at 65.41 Hz. Dividing by the blocker's gain at f restores what the blocker
        // takes.
        s.loopGain = float(std::pow(10.0, -3 / (8 * f)) / blocking.gain);
        // The read point lies `delay` samples behind the write index, between the samples readBack
        // and readBack - 1 back, with `fraction` the weight of the newer one.
        const double whole = std::floor(s.delay);
        const double part = s.delay - whole;
        // Example: a delay of 740.3 gives readBack 741 and fraction 0.7. The read is then 0.3 of
        // the sample 741 back plus 0.7 of the sample 740 back. A whole-number delay reads a single
        // sample with fraction 0.
        s.readBack = uint32_t(whole) + (part > 0 ? 1 : 0);
        s.fraction = part > 0 ? float(1 - part) : 0.0f;
    }
    blockPole_ = float(blockerPole(sampleRate));
    // A cache of -1 makes the next block rebuild the modes from its own size and ring, unless both
    // are exactly -1.
    std::fill(std::begin(cached_), std::end(cached_), -1.0f);
    buildModes(1, 1);
    lowLeft_[0] = lowLeft_[1] = lowRight_[0] = lowRight_[1] = 0;
    y1_.fill(0);
    y2_.fill(0);
    x1_ = 0;
}

// Steps a nominal frequency f up from 42 Hz, placing one mode per step until f reaches 6000 Hz or
// all 512 slots are used. The walk restarts from its fixed seed and makes the same draws in the
// same order whatever size and ring are, so those two only move and re-damp the same modes. The
// rightSize draw is taken even where it goes unused; moving or dropping any draw would reshuffle
// every later mode.
void SoundboardFx::buildModes(double size, double ring) {
    size = limit(size, 0.5, 2);
    ring = limit(ring, 0.25, 4);
    const double fs = sampleRate_;
    Walk walk;
    double energy = 0;
    double f = 42;
    int32_t count = 0;
    for (int32_t j = 0;; ++j) {
        const double shape = std::sin(pi * walk.draw());
        const double detune = walk.draw();
        const double leftSign = walk.draw(), leftSize = walk.draw(), rightSign = walk.draw();
        // t sets the spacing: the gap to the next mode is (spacing + 0.5) / t. That gives 12 to 36
        // Hz at 42 Hz, where t is 0.04168, and 6.25 to 18.75 Hz from 1 kHz up, where t is 0.08.
        const double t = f / 1000 < 1 ? 0.04 + 0.04 * f / 1000 : 0.08;
        // b is the damping ratio, rising from 0.01 to 0.02 at 4 kHz; z = b / ring, so a larger
        // ring lengthens every mode.
        const double b = f / 4000 < 1 ? 0.01 + 0.01 * f / 4000 : 0.02;
        const double e = std::min(std::sqrt(f / 250), 1.0);
        const double l = (0.6 + 0.4 * leftSize) * (leftSign < 0.5 ? -e : e);
        const double rightSize = walk.draw();
        // Below 300 Hz the right gain copies the left, so the lowest modes are the same in both
        // channels.
        const double r = f < 300 ? l : (0.6 + 0.4 * rightSize) * (rightSign < 0.5 ? -e : e);
        // The detune moves a mode by at most ±15 % / (t f + 1), which is ±5.5 % at 42 Hz, where t
        // f is 1.75. Size divides the result, and 0.45 fs caps it below Nyquist.
        const double hz = std::min(0.45 * fs, (1 + 0.15 * (2 * detune - 1) / (t * f + 1)) * f / size);
        const double z = b / ring;
        const double omega = 2 * pi * hz / fs;
        const double radius = std::exp(-z * omega);
        // With radius r, y = x - r cos(omega) x1 + 2 r cos(omega) y1 - r^2 y2 has the impulse
        // response r^n cos(n omega), a decaying cosine at hz.
        c1_[size_t(j)] = float(2 * radius * std::cos(omega));
        c2_[size_t(j)] = float(radius * radius);
        c3_[size_t(j)] = float(-radius * std::cos(omega));
        const double lift = 1 + (f / 3000) * (f / 3000);
        // A mode's impulse energy is about 1 / (4 z omega), so the sqrt(z omega) factor evens out
        // short and long modes. lift cuts the amplitude to a fifth at f = 6 kHz.
        const double a = shape * shape / lift * std::sqrt(z * omega);
        gainLeft_[size_t(j)] = float(l * a);
        gainRight_[size_t(j)] = float(r * a);
        modeHz_[size_t(j)] = hz;
        const double spacing = walk.draw();
        energy += (l * l + r * r) * a * a * 0.5 / (4 * z * omega);
        f += (spacing + 0.5) / t;
        count = j + 1;
        if (!(f < 6000 && j + 1 < maxModes)) break;
    }
    modeCount_ = count;
    // Unused slots stay silent: the mode loop runs over whole groups of eight.
    for (size_t j = size_t(count); j < size_t(maxModes); ++j) {
        c1_[j] = c2_[j] = c3_[j] = gainLeft_[j] = gainRight_[j] = 0;
        modeHz_[j] = 0;
    }

    // A trapezoidal state-variable filter at 300 Hz with damping k = 5/3, which is a Q of 0.6. At
    // 48 kHz, g = tan(pi 300 / 48000) ≈ 0.01964.
    const double g = std::tan(300 * pi / fs);
    a1_ = float(1 / ((g + 5.0 / 3.0) * g + 1));
    a2_ = float(double(a1_) * g);
    a3_ = float(double(a2_) * g);
    k_ = float(5.0 / 3.0);

    // energy sums each mode's impulse energy averaged over the channels. Dividing the gains by its
    // root gives the bank roughly unit impulse energy for any size and ring. The 1e-12 floor keeps
    // the root above 0.
    const float norm = float(1 / std::sqrt(std::max(energy, 1e-12)));
    for (int32_t j = 0; j < count; ++j) {
        gainLeft_[size_t(j)] *= norm;
        gainRight_[size_t(j)] *= norm;
    }
}

SE_VECTOR_CLONES void SoundboardFx::renderModes(const float* mono, float* sumLeft, float* sumRight,
                                                int32_t frames) {
    // Rounds up to whole groups of eight. 464 modes make 58 groups; 465 make 59 groups with seven
    // slots that have zero coefficients and gains, still within the 512 slots.
    const int32_t groups = (modeCount_ + 7) / 8;
    float previous = x1_;
    for (int32_t i = 0; i < frames; ++i) {
        const float x = mono[i];
        float left[8] = {}, right[8] = {};
        for (int32_t g = 0; g < groups; ++g) {
            for (int32_t k = 0; k < 8; ++k) {
                const size_t j = size_t(g * 8 + k);
                const float y = c3_[j] * previous + (c1_[j] * y1_[j] - c2_[j] * y2_[j]) + x;
                y2_[j] = y1_[j];
                y1_[j] = y;
                left[k] += y * gainLeft_[j];
                right[k] += y * gainRight_[j];
            }
        }
        previous = x;
        sumLeft[i] = ((left[0] + left[1]) + (left[2] + left[3])) + ((left[4] + left[5]) + (left[6] + left[7]));
        sumRight[i] =
            ((right[0] + right[1]) + (right[2] + right[3])) + ((right[4] + right[5]) + (right[6] + right[7]));
    }
    x1_ = previous;
}

void SoundboardFx::process(const ProcessBlock& block) {
    const float* s = block.settings;
    const auto differs = [](float a, float b) { return !(a == b); }; // NaN differs from everything
    // Only size and ring trigger a rebuild. A NaN never equals the cache, so a NaN setting
    // rebuilds on every block, and buildModes clamps it to its lower limit.
    if (differs(s[Size], cached_[0]) || differs(s[Ring], cached_[1])) buildModes(s[Size], s[Ring]);
    std::copy_n(s, 4, cached_);

    // A block of 0 or fewer frames returns here, after the settings were taken.
    const int32_t n = std::min(block.frames, blockFrames);
    if (n <= 0) return;
    float* outLeft = block.outputs[OutLeft];
    float* outRight = block.outputs[OutRight];
    if (strings_[0].buffer.empty()) { // never prepared
        std::fill_n(outLeft, n, 0.0f);
        std::fill_n(outRight, n, 0.0f);
        return;
    }
    const float mix = float(limit(s[Mix], 0, 1));
    const float resonance = float(limit(s[Resonance], 0, 1));

    // Input that is not finite is taken as silence.
    const float* inLeft = block.inputs[InLeft];
    const float* inRight = block.inputs[InRight];
    float dryLeft[blockFrames], dryRight[blockFrames], mono[blockFrames];
    for (int32_t i = 0; i < n; ++i) {
        dryLeft[i] = std::isfinite(inLeft[i]) ? inLeft[i] : 0.0f;
        dryRight[i] = std::isfinite(inRight[i]) ? inRight[i] : 0.0f;
        mono[i] = (dryLeft[i] + dryRight[i]) * 0.5f;
    }

    float modesLeft[blockFrames], modesRight[blockFrames];
    renderModes(mono, modesLeft, modesRight, n);

    // The strings, each over the whole block: they take up the modes' sound and the input.
    float excitation[blockFrames], strings[blockFrames];
    for (int32_t i = 0; i < n; ++i) {
        excitation[i] = (modesLeft[i] + modesRight[i]) * 0.5f + mono[i];
        strings[i] = 0;
    }
    // At resonance 0 (or NaN) strings 0..47 are skipped, with their buffers and states untouched,
    // so they resume where they stopped. Strings 48..67 run on every rendered block.
    const int32_t first = resonance > 0 ? 0 : restingStrings;
    for (int32_t k = first; k < stringCount; ++k) {
        SympatheticString& string = strings_[size_t(k)];
        const float drive = k < restingStrings ? resonance * 0.004f : 0.04f;
        float* buffer = string.buffer.data();
        const uint32_t mask = string.mask;
        uint32_t w = string.write;
        float previous = string.previous, blockIn = string.blockIn, blockOut = string.blockOut;
        const float fraction = string.fraction, gain = string.loopGain, pole = blockPole_;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t older = (w - string.readBack) & mask;
            const float v = buffer[older] + (buffer[(older + 1) & mask] - buffer[older]) * fraction;
            const float averaged = (v + previous) * 0.5f * gain;
            previous = v;
            const float out = flushed(averaged - blockIn + pole * blockOut);
            blockIn = averaged;
            blockOut = out;
            buffer[w] = out + drive * excitation[i];
            w = (w + 1) & mask;
            strings[i] += out;
        }
        string.write = w;
        string.previous = previous;
        string.blockIn = blockIn;
        string.blockOut = blockOut;
    }

    // The dry path, high-passed at 300 Hz, then everything together.
    for (int32_t i = 0; i < n; ++i) {
        float high[2];
        float* states[2] = {lowLeft_, lowRight_};
        const float dry[2] = {dryLeft[i], dryRight[i]};
        for (int c = 0; c < 2; ++c) {
            float* st = states[c];
            // st[0] and st[1] are the two integrator states. band and low come from them, and high
            // is what remains of the input after subtracting k band and low.
            const float e3 = dry[c] - st[1];
            const float band = a1_ * st[0] + a2_ * e3;
            const float low = st[1] + a2_ * st[0] + a3_ * e3;
            st[0] = flushed(2 * band - st[0]);
            st[1] = flushed(2 * low - st[1]);
            high[c] = dry[c] - k_ * band - low;
        }
        outLeft[i] = high[0] * (1 - mix) + mix * modesLeft[i] + 0.6f * strings[i];
        outRight[i] = high[1] * (1 - mix) + mix * modesRight[i] + 0.6f * strings[i];
    }

    for (int32_t j = 0; j < modeCount_; ++j) {
        y1_[size_t(j)] = flushed(y1_[size_t(j)]);
        y2_[size_t(j)] = flushed(y2_[size_t(j)]);
    }
}

void SoundboardFx::swapState(Module& other) {
    auto& that = static_cast<SoundboardFx&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(lowLeft_, that.lowLeft_);
    std::swap(lowRight_, that.lowRight_);
    std::swap(a1_, that.a1_);
    std::swap(a2_, that.a2_);
    std::swap(a3_, that.a3_);
    std::swap(k_, that.k_);
    std::swap(modeCount_, that.modeCount_);
    std::swap(c1_, that.c1_);
    std::swap(c2_, that.c2_);
    std::swap(c3_, that.c3_);
    std::swap(gainLeft_, that.gainLeft_);
    std::swap(gainRight_, that.gainRight_);
    std::swap(y1_, that.y1_);
    std::swap(y2_, that.y2_);
    std::swap(modeHz_, that.modeHz_);
    std::swap(x1_, that.x1_);
    for (size_t i = 0; i < strings_.size(); ++i) {
        SympatheticString& mine = strings_[i];
        SympatheticString& theirs = that.strings_[i];
        // Each buffer moves together with its mask, write index and read geometry, which fit only
        // that buffer.
        mine.buffer.swap(theirs.buffer);
        std::swap(mine.mask, theirs.mask);
        std::swap(mine.write, theirs.write);
        std::swap(mine.delay, theirs.delay);
        std::swap(mine.previous, theirs.previous);
        std::swap(mine.loopGain, theirs.loopGain);
        std::swap(mine.readBack, theirs.readBack);
        std::swap(mine.fraction, theirs.fraction);
        std::swap(mine.blockIn, theirs.blockIn);
        std::swap(mine.blockOut, theirs.blockOut);
    }
    std::swap(cached_, that.cached_);
    std::swap(blockPole_, that.blockPole_);
}

} // namespace se::graph
