/*
 * Builds two synthetic noises per sample rate, keeps them in a mutex-guarded table of eight
 * entries shared by every module, and mixes them into each module's power-of-two ring buffer on
 * the audio thread. prepare points ring_ and thump_ at the table's vectors, or at private copies
 * once the table is full, then sizes the ring buffer. addThumps and addThumpAt add scaled samples
 * at offsets from read_, and play drains and zeroes what it reads. pending_ counts the samples
 * from read_ that may still hold sound, so play returns at once when nothing is queued.
 */
#include "modules/piano/HammerThumps.h"

#include "modules/dsp/Vectorize.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>

namespace se::dsp {
namespace {

// Kind 0 lasts 1.2 s and kind 1 lasts 0.3 s; at 48 kHz that is 57600 and 14400 samples.
int64_t sampleLength(int kind, double rate) { return int64_t(std::trunc((kind == 0 ? 1.2 : 0.3) * rate)); }

uint64_t bufferLength(double rate) {
    // Room for a whole ring, a whole thump and 50 ms more, rounded up to a power of two so indices
    // wrap with a mask: at 48 kHz, 57600 + 14400 + 2400 = 74400 becomes 131072.
    return std::bit_ceil(uint64_t(sampleLength(0, rate) + sampleLength(1, rate) + int64_t(std::trunc(0.05 * rate))));
}

// A function-local static, so the mutex is built on first use whatever the order of static
// initialisation.
std::mutex& thumpCacheMutex() {
    static std::mutex mutex;
    return mutex;
}

// Entries are filled in order and nothing in this file empties them, so the pointers thumpCache
// hands out stay valid.
std::array<ThumpSamples, 8> thumpEntries;

// ring[(start + k) & mask] += float(samples[k] x level) for k < count, in at most two runs that do
// not wrap, so that each run is one vector loop.
SE_VECTOR_CLONES void mixInto(float* ring, uint64_t mask, uint64_t start, const float* samples, int64_t count,
                              double level) {
    uint64_t at = start & mask;
    for (int64_t done = 0; done < count;) {
        // A run stops at the ring's end: with mask 7, start 6 and count 4, the first run covers
        // slots 6 and 7, then at becomes 0 and the second run covers 0 and 1.
        const int64_t run = std::min<int64_t>(count - done, int64_t(mask + 1 - at));
        float* __restrict to = ring + at;
        const float* __restrict from = samples + done;
        for (int64_t k = 0; k < run; ++k) to[k] += float(from[k] * level);
        done += run;
        at = 0;
    }
}

} // namespace

std::vector<float> makeThumpSample(int kind, double rate) {
    const int64_t n = std::max<int64_t>(0, sampleLength(kind, rate));
    std::vector<double> sum(size_t(n), 0.0);
    const double top = std::min(0.45 * rate, kind == 0 ? 10000.0 : 8000.0);
    double f = kind == 0 ? 120 : 60;
    // A fixed seed per kind for a xorshift generator, so a kind and rate always give the same
    // noise; draw returns the top 53 bits as a double in [0, 1).
    uint64_t x = 1105773037203615ull + 977ull * uint64_t(kind);
    auto draw = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return double(x >> 11) * 0x1p-53;
    };
    const double twoPi = 2 * std::numbers::pi;
    // Adds one decaying sinusoid per mode, stepping up from 120 Hz (ring) or 60 Hz (thump) to a
    // cap of 10 kHz or 8 kHz, or to 0.45 of the rate if that is lower.
    for (int m = 0; f < top; ++m) {
        // s sets the spacing: the next mode lies (0.5..1.5)/s Hz higher, so ring modes near 4 kHz
        // are about 1/0.035, roughly 29 Hz, apart.
        const double s = kind == 0 ? std::min(f / 4000, 1.0) * 0.025 + 0.01 : std::min(f / 1000, 1.0) * 0.02 + 0.02;
        // Detunes by up to 20% either way, less for high modes where s f is large.
        const double fm = f * (1 + (2 * draw() - 1) * 0.2 / (s * f + 1));
        const double u2 = draw();
        double zeta;
        if (kind == 1) {
            const double t = std::pow(200 / std::max(f, 100.0), 0.3) * (0.04 + 0.16 * u2);
            // The per-sample gain g = exp(-zeta w), with w = 2π fm / rate, compounds over t
            // seconds to exp(-6.91), about 1/1000. Even ring modes get such a time; odd ring modes
            // get a fixed damping of 0.02..0.04.
            zeta = 6.91 / (twoPi * fm * t);
        } else if (m % 2 == 0) {
            const double t = std::pow(1000 / std::max(f, 300.0), 0.35) * (0.25 + 0.6 * u2);
            zeta = 6.91 / (twoPi * fm * t);
        } else {
            zeta = 0.02 + 0.02 * u2;
        }
        const double u3 = draw();
        const double u4 = draw();
        const double u5 = draw();
        const double amplitude = (0.6 + 0.4 * u5) * (u4 < 0.5 ? -1 : 1);
        const double w = twoPi * fm / rate;
        const double g = std::exp(-zeta * w);
        // A rotating phasor for cos(w k) and a decaying amplitude.
        const double cw = std::cos(w), sw = std::sin(w);
        double re = 1, im = 0, level = amplitude;
        // Stops at the sample length or once the amplitude drops below 1e-6, so quickly damped
        // modes cost few samples.
        for (int64_t k = 0; k < n && std::fabs(level) > 1e-6; ++k) {
            sum[size_t(k)] += level * re;
            // Rotates (re, im) by w each sample, so re tracks cos(w k) without calling cos per
            // sample.
            const double r = re * cw - im * sw;
            im = re * sw + im * cw;
            re = r;
            level *= g;
        }
        f += (u3 + 0.5) / s;
    }
    double peak = 0;
    for (double v : sum) peak = std::max(peak, std::fabs(v));
    // The 1e-12 floor avoids dividing by zero when the sum is empty or all zero.
    const double norm = 1 / std::max(1e-12, peak);
    const auto fade = int64_t(std::trunc(0.01 * rate));
    std::vector<float> out(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        double v = sum[size_t(i)] * norm;
        // Linear fade over the last 10 ms: at 48 kHz fade is 480 and the final sample is scaled by
        // 1/480.
        if (fade > 0 && i > n - fade) v *= double(n - i) / double(fade);
        out[size_t(i)] = float(v);
    }
    return out;
}

bool thumpCacheShares(double rate) {
    std::lock_guard<std::mutex> lock(thumpCacheMutex());
    // A free entry (rate 0) counts too, because thumpCache would fill it.
    return std::any_of(thumpEntries.begin(), thumpEntries.end(),
                       [rate](const ThumpSamples& entry) { return entry.sampleRate == rate || entry.sampleRate == 0; });
}

const ThumpSamples* thumpCache(double rate) {
    std::lock_guard<std::mutex> lock(thumpCacheMutex());
    // The rate is looked up first, so each rate is made only once. The second loop fills the first
    // free entry and sets sampleRate last, all under the lock.
    for (const ThumpSamples& entry : thumpEntries)
        if (entry.sampleRate == rate) return &entry;
    for (ThumpSamples& entry : thumpEntries) {
        if (entry.sampleRate != 0) continue;
        entry.ring = makeThumpSample(0, rate);
        entry.thump = makeThumpSample(1, rate);
        entry.sampleRate = rate;
        return &entry;
    }
    // All eight entries hold other rates.
    return nullptr;
}

void HammerThumps::prepare(double rate) {
    sampleRate_ = rate;
    // Rates of 0 or below skip the cache and get private samples, which are empty.
    const ThumpSamples* shared = rate > 0 ? thumpCache(rate) : nullptr;
    if (shared) {
        privateRate_ = 0;
        privateRing_.clear();
        privateThump_.clear();
        ring_ = shared->ring.data();
        ringLength_ = int64_t(shared->ring.size());
        thump_ = shared->thump.data();
        thumpLength_ = int64_t(shared->thump.size());
    } else {
        // Private samples are kept across prepares at the same rate and remade otherwise; an empty
        // ring also forces a remake.
        if (privateRate_ != rate || privateRing_.empty()) {
            privateRing_ = makeThumpSample(0, rate);
            privateThump_ = makeThumpSample(1, rate);
            privateRate_ = rate;
        }
        ring_ = privateRing_.data();
        ringLength_ = int64_t(privateRing_.size());
        thump_ = privateThump_.data();
        thumpLength_ = int64_t(privateThump_.size());
    }
    // buffer_ is cleared and read_ and pending_ are reset, so nothing queued before a prepare
    // survives it.
    buffer_.assign(bufferLength(rate), 0.0f);
    mask_ = buffer_.size() - 1;
    read_ = 0;
    pending_ = 0;
}

uint64_t HammerThumps::bytesFor(double rate) {
    uint64_t bytes = bufferLength(rate) * sizeof(float);
    // Private samples are counted only when prepare would make them, judged by the cache's state
    // at the time of this call.
    if (rate > 0 && !thumpCacheShares(rate)) {
        // makeThumpSample sums in doubles before it converts to the floats the module keeps.
        for (int kind : {0, 1})
            bytes += uint64_t(std::max<int64_t>(0, sampleLength(kind, rate))) * (sizeof(double) + sizeof(float));
    }
    return bytes;
}

void HammerThumps::addThumps(double ringLevel, double thumpLevel, double delay, int64_t from) {
    const auto length = int64_t(buffer_.size());
    // Counted from read_, the mix stops one slot short of the buffer's length, so it never wraps
    // onto the read position.
    if (ringLevel != 0 && ringLength_ > 0 && from + 1 < length) {
        const int64_t d = std::min(ringLength_, length - 1 - from);
        mixInto(buffer_.data(), mask_, read_ + uint64_t(from), ring_, d, ringLevel);
        // pending_ grows to the end of the furthest queued sound; only play shrinks it.
        pending_ = std::max(pending_, from + d);
    }
    // The thump starts delay seconds after from, truncated to whole samples; a negative delay
    // counts as 0.
    if (thumpLevel != 0) addThumpAt(thumpLevel, from + int64_t(std::trunc(std::max(delay, 0.0) * sampleRate_)));
}

void HammerThumps::addThumpAt(double level, int64_t offset) {
    const auto length = int64_t(buffer_.size());
    if (level == 0 || thumpLength_ <= 0 || offset + 1 >= length) return;
    const int64_t c = std::min(length - 1 - offset, thumpLength_);
    mixInto(buffer_.data(), mask_, read_ + uint64_t(offset), thump_, c, level);
    pending_ = std::max(pending_, offset + c);
}

void HammerThumps::play(float* out, int32_t frames) {
    // With nothing pending, read_ stays put, which leaves offsets counted from read_ unchanged.
    if (pending_ == 0 || buffer_.empty()) return;
    for (int32_t i = 0; i < frames; ++i) {
        float& sample = buffer_[read_];
        out[i] += sample;
        // Each sample is zeroed after it is played, so later mixes add into an empty slot when the
        // ring wraps round.
        sample = 0;
        read_ = (read_ + 1) & mask_;
    }
    // Counts down by the frames played and stops at 0.
    pending_ = std::max<int64_t>(0, pending_ - frames);
}

void HammerThumps::swap(HammerThumps& other) noexcept {
    // Every field is exchanged, including the pointers. They point into the shared cache or into
    // the swapped private vectors, whose element storage moves with the swap, so each pointer
    // stays matched with its length.
    std::swap(sampleRate_, other.sampleRate_);
    std::swap(ring_, other.ring_);
    std::swap(ringLength_, other.ringLength_);
    std::swap(thump_, other.thump_);
    std::swap(thumpLength_, other.thumpLength_);
    std::swap(privateRate_, other.privateRate_);
    privateRing_.swap(other.privateRing_);
    privateThump_.swap(other.privateThump_);
    buffer_.swap(other.buffer_);
    std::swap(mask_, other.mask_);
    std::swap(read_, other.read_);
    std::swap(pending_, other.pending_);
}

} // namespace se::dsp
