/*
 * Mixes up to eight part engines into one output, chunk by chunk. render cuts each request into
 * chunks no longer than the capacity. In each chunk every part renders into the scratch buffers,
 * passes through its own delay line, is scaled by a gain gliding toward its target and is added to
 * the zeroed output, while parts past the count write silence into their lines. The sum then goes
 * through the limiter, the fade and the monitor filters, in that order. The setters only store
 * atomic words, which the render reads as it goes, and a fade is picked up through a request
 * counter.
 */
#include "core/Mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "modules/dsp/Glide.h"

namespace se {
namespace {

// The setters and the render share these words across threads without a lock; the assertion stops
// the build where such an atomic would need one.
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

// The monitor rows: the high-pass corner as angular frequency, the low-pass corner in hertz.
struct MonitorRow {
    double highPassOmega; // radians per second
    double lowPassHz;
};
// The high-pass corner already carries the 2π, so designMonitor only divides it by the rate: 150
// Hz at 48 kHz gives w0 ≈ 0.0196 radians per sample.
constexpr MonitorRow laptopRow{2 * std::numbers::pi * 150, 12000};
constexpr MonitorRow phoneRow{2 * std::numbers::pi * 300, 6000};

// Divisors (twice the quality factors) of the two sections of a fourth-order Butterworth high-pass,
// and that of a second-order low-pass.
constexpr double firstHighPass = 1.0824;
// Each divisor is used as alpha = sin(w0) / divisor, so it is 2Q: the Butterworth quality factors
// 0.5412 and 1.3066 give 1.0824 and 2.6132, and 0.7071 for the low-pass gives 1.4142.
constexpr double secondHighPass = 2.6132;
constexpr double lowPass = 1.4142;

// Delay lines and filter states hold no values that are not finite or below 1e-15 in magnitude.
inline float cleanSample(float x) {
    // A NaN or infinity in a delay line would come back out after the delay, and one in a filter
    // state would stay there; tiny values are flushed too, so the recursion does not keep decaying
    // through denormal numbers.
    return std::fabs(x) < 1e-15f || !std::isfinite(x) ? 0.0f : x;
}
inline double cleanState(double x) {
    return std::fabs(x) < 1e-15 || !std::isfinite(x) ? 0.0 : x;
}

} // namespace

// The gain coefficient is 1 - e^(-1/(0.01·rate)), a 10 ms time constant, about 0.00208 at 48 kHz.
// The lines take 8 parts × 2 channels × 16384 floats, zeroed by the vector, so every silentFrames_
// entry starts full and silenceLine writes nothing until a part has been heard.
Mixer::Mixer(uint32_t capacity, double sampleRate)
    : capacity_(std::max<uint32_t>(capacity, 1)), sampleRate_(sampleRate),
      gainCoefficient_(static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * sampleRate)))), scratchLeft_(capacity_),
      scratchRight_(capacity_), lines_(size_t(maxParts) * 2 * lineFrames) {
    for (uint32_t i = 0; i < maxParts; ++i) {
        targetGain_[i].store(1.0f, std::memory_order_relaxed);
        delay_[i].store(0, std::memory_order_relaxed);
        currentGain_[i] = 1.0f;
        silentFrames_[i] = lineFrames;
    }
    limiter_.prepare(sampleRate);
    designMonitor(0);
}

// ---- Setters ----------------------------------------------------------------------------------

void Mixer::setGain(uint32_t part, float gain) {
    if (part >= maxParts) return;
    // The NaN test comes first because std::clamp passes a NaN through unchanged.
    const float limited = std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, maxGain);
    targetGain_[part].store(limited, std::memory_order_relaxed);
}

void Mixer::setDelay(uint32_t part, uint32_t frames) {
    if (part >= maxParts) return;
    // 16383 is one less than the line, so the read slot (position − delay) never lands on the slot
    // written in the same frame.
    delay_[part].store(std::min(frames, maxDelay), std::memory_order_relaxed);
}

void Mixer::setMonitor(uint32_t mode) {
    requestedMonitor_.store(std::min(mode, maxMonitor), std::memory_order_relaxed);
}

// The level and seconds are stored before the counter's release increment, so a render that sees
// the new count also sees them; two requests between chunks leave only the latter's values.
void Mixer::fadeTo(float level, float seconds) {
    requestedLevel_.store(std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f),
                          std::memory_order_relaxed);
    requestedSeconds_.store(std::isnan(seconds) ? 0.0f : std::max(seconds, 0.0f), std::memory_order_relaxed);
    fadeRequests_.fetch_add(1, std::memory_order_release);
}

// ---- Render -------------------------------------------------------------------------------------

void Mixer::render(se_engine* const* parts, uint32_t partCount, float* left, float* right, uint32_t frames,
                   uint64_t hostTime) {
    // A right buffer equal to left means mono: from here on every step tests for a null right.
    float* const stereoRight = right != left ? right : nullptr;
    const uint32_t count = std::min(partCount, maxParts);
    if (!started_ && frames > 0) {
        // Gains set before the first sound are where the sound starts: a new mixer that replaces
        // another (a new device rate) must not glide a muted part up from 1 for its first 10 ms.
        for (uint32_t i = 0; i < maxParts; ++i) currentGain_[i] = targetGain_[i].load(std::memory_order_relaxed);
        started_ = true;
    }
    // Each chunk fits the scratch buffers, which hold capacity_ frames: 1000 frames at a capacity
    // of 256 go as 256, 256, 256 and 232.
    for (uint32_t offset = 0; offset < frames;) {
        const uint32_t n = std::min(frames - offset, capacity_);
        float* l = left + offset;
        float* r = stereoRight != nullptr ? stereoRight + offset : nullptr;
        std::fill_n(l, n, 0.0f);
        if (r != nullptr) std::fill_n(r, n, 0.0f);
        for (uint32_t i = 0; i < maxParts; ++i) {
            if (i < count)
                renderPart(i, parts[i], l, r, n, offset == 0 ? hostTime : 0);
            else
                silenceLine(i, n);
        }
        // The position moves only after every part has written the chunk, so all parts use the
        // same slots. It wraps at 2^32, a multiple of 16384, so the masked slots stay continuous
        // across the wrap.
        writePosition_ += n;
        limit(l, r, n);
        fade(l, r, n);
        monitor(l, r, n);
        offset += n;
    }
}

void Mixer::renderPart(uint32_t part, se_engine* engine, float* left, float* right, uint32_t frames,
                       uint64_t hostTime) {
    float* sl = scratchLeft_.data();
    float* sr = scratchRight_.data();
    if (hostTime != 0)
        se_engine_render_stamped(engine, sl, sr, frames, hostTime);
    else
        se_engine_render(engine, sl, sr, frames);

    // The line is written even without a delay, so that a delay switched on later finds the recent past.
    float* lineLeft = lines_.data() + size_t(part) * 2 * lineFrames;
    float* lineRight = lineLeft + lineFrames;
    const uint32_t delay = delay_[part].load(std::memory_order_relaxed);
    for (uint32_t j = 0; j < frames; ++j) {
        // The sample is written before the delayed read, so a delay of d reads the frame d back;
        // the unsigned subtraction wraps and the mask folds it into the line: writing at 5 with a
        // delay of 10 reads slot 16379.
        const uint32_t at = (writePosition_ + j) & lineMask;
        lineLeft[at] = cleanSample(sl[j]);
        lineRight[at] = cleanSample(sr[j]);
        if (delay != 0) {
            const uint32_t from = (writePosition_ + j - delay) & lineMask;
            sl[j] = lineLeft[from];
            sr[j] = lineRight[from];
        }
    }
    silentFrames_[part] = 0;

    // The target is read once per chunk; a change during a chunk is heard from the next one.
    const float target = targetGain_[part].load(std::memory_order_relaxed);
    float gain = currentGain_[part];
    if (right != nullptr) {
        for (uint32_t j = 0; j < frames; ++j) {
            gain = dsp::glide(gain, target, gainCoefficient_);
            left[j] += sl[j] * gain;
            right[j] += sr[j] * gain;
        }
    } else {
        for (uint32_t j = 0; j < frames; ++j) {
            gain = dsp::glide(gain, target, gainCoefficient_);
            left[j] += sl[j] * gain;
        }
    }
    // Ends the glide exactly on the target, so a muted part reaches a gain of 0 rather than
    // approaching it forever.
    if (std::fabs(target - gain) <= 1e-6f) gain = target;
    currentGain_[part] = gain;
}

// A part that is not rendered is silent: its line records that silence, so that when it is heard
// again with a delay it does not replay what it played before it went away.
void Mixer::silenceLine(uint32_t part, uint32_t frames) {
    if (silentFrames_[part] >= lineFrames) return;
    float* lineLeft = lines_.data() + size_t(part) * 2 * lineFrames;
    float* lineRight = lineLeft + lineFrames;
    // Clearing more than a line's worth in one chunk would only overwrite itself, so at most 16384
    // slots are zeroed.
    const uint32_t n = std::min(frames, lineFrames);
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t at = (writePosition_ + j) & lineMask;
        lineLeft[at] = 0.0f;
        lineRight[at] = 0.0f;
    }
    silentFrames_[part] = std::min(silentFrames_[part] + n, lineFrames);
}

void Mixer::limit(float* left, float* right, uint32_t frames) {
    if (right == nullptr) {
        // Mono: the left channel goes through both sides of the limiter.
        for (uint32_t f = 0; f < frames; ++f) {
            float unused = 0;
            // The limiter's right output is dropped; feeding left as both inputs lets mono use the
            // same stereo step.
            limiter_.step(left[f], left[f], left[f], unused);
        }
        return;
    }
    for (uint32_t f = 0; f < frames; ++f) limiter_.step(left[f], right[f], left[f], right[f]);
}

void Mixer::fade(float* left, float* right, uint32_t frames) {
    // Acquire pairs with the release in fadeTo, so the level and seconds read below belong to this
    // request or a later one.
    const uint32_t requests = fadeRequests_.load(std::memory_order_acquire);
    if (requests != fadeRequestsSeen_) {
        fadeRequestsSeen_ = requests;
        // The ramp starts from the level reached so far, so a fade that interrupts another
        // continues without a jump.
        rampStart_ = level_;
        rampEnd_ = requestedLevel_.load(std::memory_order_relaxed);
        // Whole frames, at most what the position can count (about a day at 48 kHz).
        const double length =
            std::trunc(double(requestedSeconds_.load(std::memory_order_relaxed)) * sampleRate_);
        // 2 s at 48 kHz gives 96000 frames; 0 s gives a length of 0, and the loop below goes
        // straight to the end level.
        rampLength_ = static_cast<uint32_t>(std::min(length, double(std::numeric_limits<uint32_t>::max())));
        rampPosition_ = 0;
    }
    // With no fade under way at full level the chunk is left untouched, and the published level
    // keeps its last value.
    if (level_ == 1.0f && rampPosition_ >= rampLength_ && rampEnd_ == 1.0f) return; // idle

    const double start = rampStart_;
    const double end = rampEnd_;
    for (uint32_t f = 0; f < frames; ++f) {
        float level = rampEnd_;
        if (rampPosition_ < rampLength_) {
            // The curve 0.5 − 0.5·cos(phase) rises from 0 to 1 as the phase goes from 0 to π; half
            // way through, the level sits midway between start and end.
            const double phase = std::numbers::pi * double(rampPosition_) / double(rampLength_);
            level = static_cast<float>(start + (end - start) * (0.5 - 0.5 * std::cos(phase)));
            ++rampPosition_;
        }
        level_ = level;
        left[f] *= level;
        if (right != nullptr) right[f] *= level;
    }
    publishedLevel_.store(level_, std::memory_order_relaxed);
}

double Mixer::Biquad::step(double x) {
    const double y = b0 * x + z1;
    z1 = cleanState(b1 * x - a1 * y + z2);
    z2 = cleanState(b2 * x - a2 * y);
    return y;
}

void Mixer::designMonitor(uint32_t mode) {
    const MonitorRow& row = mode == 1 ? phoneRow : laptopRow;
    const auto highPass = [&](double divisor) {
        const double w0 = row.highPassOmega / sampleRate_;
        const double c = std::cos(w0), s = std::sin(w0);
        const double alpha = s / divisor, a0 = 1 + alpha;
        // A fresh section has zero states, so every redesign also clears the filter's memory.
        Biquad q;
        q.b0 = (1 + c) / 2 / a0;
        q.b1 = -(1 + c) / a0;
        q.b2 = q.b0;
        q.a1 = -2 * c / a0;
        q.a2 = (1 - alpha) / a0;
        return q;
    };
    const auto lowPassSection = [&] {
        // Keeps the low-pass corner below the Nyquist frequency: at a rate of 22050 Hz, 12 kHz
        // becomes 9922.5 Hz.
        const double hz = std::min(row.lowPassHz, 0.45 * sampleRate_);
        const double w0 = 2 * std::numbers::pi * hz / sampleRate_;
        const double c = std::cos(w0), s = std::sin(w0);
        const double alpha = s / lowPass, a0 = 1 + alpha;
        Biquad q;
        q.b0 = (1 - c) / 2 / a0;
        q.b1 = (1 - c) / a0;
        q.b2 = q.b0;
        q.a1 = -2 * c / a0;
        q.a2 = (1 - alpha) / a0;
        return q;
    };
    for (auto& chain : sections_) {
        chain[0] = highPass(firstHighPass);
        chain[1] = highPass(secondHighPass);
        chain[2] = lowPassSection();
    }
}

void Mixer::monitor(float* left, float* right, uint32_t frames) {
    const uint32_t mode = requestedMonitor_.load(std::memory_order_relaxed);
    if (mode != appliedMonitor_) {
        appliedMonitor_ = mode;
        designMonitor(mode);
    }
    if (appliedMonitor_ == 0) return;

    const bool phone = appliedMonitor_ == 1;
    const auto run = [](Biquad* chain, double x) {
        for (int k = 0; k < 3; ++k) x = chain[k].step(x);
        return x;
    };
    for (uint32_t f = 0; f < frames; ++f) {
        const double l = left[f];
        const double r = right != nullptr ? double(right[f]) : l;
        // Phone sends the mid to both sides; laptop narrows the stereo: l = 1, r = 0 gives mid 0.5
        // and side 0.25, so left 0.75 and right 0.25. In mono r equals l and the side is 0.
        const double mid = (l + r) * 0.5;
        const double side = (l - r) * 0.25;
        left[f] = static_cast<float>(run(sections_[0], phone ? mid : mid + side));
        if (right != nullptr) right[f] = static_cast<float>(run(sections_[1], phone ? mid : mid - side));
    }
}

} // namespace se
