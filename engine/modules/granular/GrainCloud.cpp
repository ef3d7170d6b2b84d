#include "modules/granular/GrainCloud.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "modules/ModuleMath.h"

namespace se::dsp {
namespace {

// The three grain windows over 1024 points and a final 0, and the mean of each: the same for every
// cloud at every rate, so they are built once and shared.
struct WindowTables {
    std::array<std::array<float, GrainCloud::windowPoints + 1>, 3> tables{};
    std::array<double, 3> means{};

    WindowTables() {
        for (int32_t i = 0; i < GrainCloud::windowPoints; ++i) {
            const double x = double(i) / GrainCloud::windowPoints;
            const double smooth = 0.5 - 0.5 * std::cos(2 * pi * x);
            double flat = 1;
            if (x < 0.15) flat = 0.5 - 0.5 * std::cos(pi * x / 0.15);
            else if (x > 0.85) flat = 0.5 - 0.5 * std::cos(pi * (1 - x) / 0.15);
            double pluck = 0;
            if (x < 0.04) {
                pluck = 0.5 - 0.5 * std::cos(pi * x / 0.04);
            } else {
                const double fall = 0.5 + 0.5 * std::cos(pi * (x - 0.04) / 0.96);
                pluck = fall * fall;
            }
            const double values[3] = {smooth, flat, pluck};
            for (size_t w = 0; w < 3; ++w) {
                tables[w][size_t(i)] = float(values[w]);
                means[w] += values[w];
            }
        }
        for (size_t w = 0; w < 3; ++w) {
            tables[w][GrainCloud::windowPoints] = 0;
            means[w] /= GrainCloud::windowPoints;
        }
    }
};

const WindowTables& windowTables() {
    static const WindowTables tables;
    return tables;
}

// x limited to lo..hi; NaN gives lo.
double limit(double x, double lo, double hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }
// x, or 0 when it is not finite.
double finite(double x) { return std::isfinite(x) ? x : 0; }

// A recorded sample: what is not finite, or too small to matter, is silence.
float clean(float x) { return std::isfinite(x) && std::fabs(x) >= 1e-15f ? x : 0.0f; }
// A dry sample passes as it is, unless it is not finite.
float dryOf(float x) { return std::isfinite(x) ? x : 0.0f; }

// The raised-cosine fade of the seam, k frames from its silent end (0 <= k < seamFade).
float seamGain(int32_t k) { return float(0.5 - 0.5 * std::cos(double(k) * pi / GrainCloud::seamFade)); }

// A sample rate the ring can be sized for.
double sizingRate(double sampleRate) { return limit(sampleRate, 1, 1e7); }

} // namespace

// What one render derives from its parameters.
struct GrainCloud::Derived {
    double grainFrames;  // grain length in frames before any shortening
    double density;      // grains per second
    double position;
    double spray;
    double pitch;
    double pitchSpray;   // its magnitude
    double shimmer;
    double spread;
    bool freezeAsked;    // the freeze is on and allowed: new grains are hold grains
};

GrainCloud::GrainCloud() : windows_(&windowTables().tables), windowMeans_(&windowTables().means) {}

GrainCloud::Parameters GrainCloud::fromSettings(const float* shared, float spread, float window, float freeze,
                                                float mix) {
    Parameters p;
    p.grain = shared[0];
    p.density = shared[1];
    p.position = shared[2];
    p.spray = shared[3];
    p.pitch = std::round(shared[4]);
    p.pitchSpray = shared[5];
    p.shimmer = shared[6];
    p.spread = spread;
    p.window = windowOf(window);
    p.freeze = freeze > 0.5f;
    p.mix = mix;
    return p;
}

int32_t GrainCloud::bufferLength(double sampleRate) {
    return int32_t(std::ceil(4 * sizingRate(sampleRate))) + 528;
}

uint64_t GrainCloud::bytesFor(double sampleRate) { return uint64_t(bufferLength(sampleRate)) * sizeof(float); }

void GrainCloud::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    span_ = 2 * sampleRate;
    length_ = bufferLength(sampleRate);
    buffer_.assign(size_t(length_), 0.0f);
    mix_.prepare(sampleRate, 0.02);
    gain_.prepare(sampleRate, 0.05);
    writeIndex_ = 0;
    totalRecorded_ = 0;
    restart();
}

void GrainCloud::restart() {
    for (Grain& grain : grains_) grain.active = false;
    validLength_ = 0;
    frozen_ = wasFrozen_ = false;
    fadeIn_ = seamFade;
    countdown_ = 0;
    smoothersStarted_ = false;
}

int32_t GrainCloud::activeGrains() const {
    return int32_t(std::count_if(grains_.begin(), grains_.end(), [](const Grain& g) { return g.active; }));
}

double GrainCloud::draw() {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return double(random_ >> 8) * 0x1p-24;
}

void GrainCloud::render(const float* input, float* left, float* right, int32_t frames, const Parameters& parameters,
                        bool held, const float* dryLeft, const float* dryRight) {
    const int32_t n = std::min(frames, maxFrames);
    if (n <= 0) return;
    if (!dryLeft) dryLeft = input;
    if (!dryRight) dryRight = input;
    if (length_ == 0) { // never prepared: nothing to record into
        for (int32_t j = 0; j < n; ++j) {
            left[j] = 0;
            if (right) right[j] = 0;
        }
        return;
    }

    // 1. What the parameters come to.
    const double grainSeconds = parameters.grain >= 1 ? std::min(parameters.grain, 500.0) * 0.001 : 0.001;
    Derived derived{};
    derived.grainFrames = grainSeconds * sampleRate_;
    derived.density = limit(parameters.density, 0.1, 1000);
    derived.position = limit(parameters.position, 0, 1);
    derived.spray = limit(parameters.spray, 0, 1);
    derived.pitch = limit(finite(parameters.pitch), -24, 24);
    derived.pitchSpray = std::fabs(finite(parameters.pitchSpray));
    derived.shimmer = finite(parameters.shimmer);
    derived.spread = limit(parameters.spread, 0, 1);
    const int32_t window = std::clamp(parameters.window, int32_t(Smooth), int32_t(Pluck));
    const double up = std::min(24.0, (derived.shimmer > 0 ? 12.0 : 0.0) + derived.pitchSpray + derived.pitch);
    const double neededHistory = std::max((std::exp2(up / 12) + 1.5) * derived.grainFrames,
                                          std::min((derived.position + derived.spray) * span_, span_));

    // 2. The freeze takes hold only once enough is recorded and every grain started before it was
    // asked for has ended; it ends as soon as it is no longer asked for or allowed.
    derived.freezeAsked = held && parameters.freeze;
    if (!derived.freezeAsked || totalRecorded_ < neededHistory + seamFade) {
        frozen_ = false;
    } else if (!frozen_) {
        frozen_ = std::none_of(grains_.begin(), grains_.end(), [](const Grain& g) { return g.active && !g.hold; });
    }

    // 3. Recording, with the seam faded out before and in after a freeze.
    const int32_t headBefore = writeIndex_;
    const int32_t validBefore = validLength_;
    if (!frozen_) {
        if (wasFrozen_ && validLength_ > 0) {
            const int32_t faded = std::min(validLength_, seamFade);
            for (int32_t k = 0; k < faded; ++k) {
                int32_t at = writeIndex_ - 1 - k;
                if (at < 0) at += length_;
                buffer_[size_t(at)] *= seamGain(k);
            }
            fadeIn_ = 0;
        }
        for (int32_t j = 0; j < n; ++j) {
            float x = clean(input[j]);
            if (fadeIn_ < seamFade) x *= seamGain(fadeIn_++);
            buffer_[size_t(writeIndex_)] = x;
            if (++writeIndex_ == length_) writeIndex_ = 0;
        }
        validLength_ = std::min(length_ - 520, validLength_ + n);
        totalRecorded_ += n;
    }
    wasFrozen_ = frozen_;

    // 4. Level targets: the wet sum is turned down by the overlap, less so the more alike the grains.
    const double overlap = std::min(64.0, derived.density * grainSeconds) * (*windowMeans_)[size_t(window)];
    const double alike = (derived.shimmer < 0 ? 1.0 : 1.0 - std::min(1.0, derived.shimmer)) *
                         std::exp(-500 * derived.spray) * std::exp(-4 * derived.pitchSpray) *
                         std::exp(-std::fabs(derived.pitch));
    const double normalisation = std::pow(std::max(overlap, 1.0), 0.5 + 0.5 * alike);
    gain_.target = 1 / normalisation;
    mix_.target = limit(parameters.mix, 0, 1);
    if (!smoothersStarted_) {
        gain_.value = gain_.target;
        mix_.value = mix_.target;
        smoothersStarted_ = true;
    }

    // 5. The grains that sound already.
    const bool stereo = right != nullptr;
    window_ = window;
    std::fill_n(wetLeft_.begin(), n, 0.0f);
    if (stereo) std::fill_n(wetRight_.begin(), n, 0.0f);
    for (Grain& grain : grains_)
        if (grain.active) renderGrain(grain, 0, n, stereo);

    // 6. New grains, at intervals of 0.5 .. 1.5 times the mean.
    const double meanInterval = sampleRate_ / derived.density;
    for (int32_t j = 0; j < n; ++j) {
        // The frames on which the countdown stays above 0 start nothing: step over them at once.
        // Whole frames come off a countdown of more than that many exactly, so the sum is the same
        // as one frame at a time.
        if (countdown_ > 1) {
            const double quiet = std::min(double(n - j), std::ceil(countdown_) - 1);
            countdown_ -= quiet;
            j += int32_t(quiet);
            if (j >= n) break;
        }
        countdown_ -= 1;
        if (countdown_ > 0) continue;
        countdown_ += (draw() + 0.5) * meanInterval;
        int32_t head = writeIndex_;
        double validNow = std::min(totalRecorded_, double(validLength_));
        if (!frozen_) {
            head = headBefore + j;
            if (head >= length_) head -= length_;
            validNow = std::min(validLength_, validBefore + j + 1);
        }
        Grain* started = startGrain(head, validNow, derived);
        if (started) renderGrain(*started, j, n, stereo);
        else if (validNow <= 4095) countdown_ = std::min(countdown_, 64.0);
    }

    // 7. Dry and wet together; with both glides at rest the factors hold for the whole render.
    if (mix_.value == mix_.target && gain_.value == gain_.target) {
        const float dry = float(1 - mix_.value);
        const float wet = float(mix_.value * gain_.value);
        for (int32_t j = 0; j < n; ++j) left[j] = dryOf(dryLeft[j]) * dry + wetLeft_[size_t(j)] * wet;
        if (stereo)
            for (int32_t j = 0; j < n; ++j) right[j] = dryOf(dryRight[j]) * dry + wetRight_[size_t(j)] * wet;
        return;
    }
    for (int32_t j = 0; j < n; ++j) {
        mix_.step();
        gain_.step();
        const float dry = float(1 - mix_.value);
        const float wet = float(mix_.value * gain_.value);
        left[j] = dryOf(dryLeft[j]) * dry + wetLeft_[size_t(j)] * wet;
        if (stereo) right[j] = dryOf(dryRight[j]) * dry + wetRight_[size_t(j)] * wet;
    }
}

GrainCloud::Grain* GrainCloud::startGrain(int32_t head, double validNow, const Derived& derived) {
    const auto slot = std::find_if(grains_.begin(), grains_.end(), [](const Grain& g) { return !g.active; });
    if (slot == grains_.end()) return nullptr;

    double semitones = (2 * draw() - 1) * derived.pitchSpray + derived.pitch;
    if (draw() < derived.shimmer) semitones += 12;
    semitones = limit(semitones, -24, 24);
    const double rate = semitones == 0 ? 1.0 : std::exp2(semitones / 12);

    // Grains read at most three seconds back, and only what is recorded.
    const double usable = std::min(3 * sampleRate_, validNow) - 3;
    if (usable - 3 < 64) return nullptr;

    // A grain must not overtake the write head nor fall behind the oldest valid sample while it
    // plays; a hold grain also fits before the head should it stop. Too long a grain is shortened.
    const double writer = frozen_ ? 0 : 1;
    const bool hold = frozen_ || derived.freezeAsked;
    const double relative = writer - rate;
    const double drift = std::max(relative, 0.0) + std::max(hold ? rate : 0.0, std::max(-relative, 0.0));
    double frames = derived.grainFrames;
    if (frames * drift > usable - 11) frames = (usable - 11) / drift;
    if (frames < 32) return nullptr;
    const double nearest = std::max(hold ? rate * frames : 0.0, std::max(-relative * frames, 0.0)) + 3;
    const double farthest = std::max(usable - std::max(relative * frames, 0.0), nearest);

    const double wanted = std::min((derived.spray * draw() + derived.position) * span_, span_);
    const double distance = std::clamp(wanted, nearest, farthest);
    double start = double(head) - std::floor(distance);
    if (start < 0) start += length_;

    const double angle = ((2 * draw() - 1) * derived.spread + 1) * (pi / 4);
    Grain& grain = *slot;
    grain.position = start;
    grain.rate = rate;
    grain.phase = 0;
    grain.increment = 1 / frames;
    grain.gainLeft = float(std::cos(angle) * 1.41421356);
    grain.gainRight = float(std::sin(angle) * 1.41421356);
    grain.unitRate = rate == 1;
    grain.hold = hold;
    grain.active = true;
    return &grain;
}

float GrainCloud::readAt(double position) const {
    const int32_t i = int32_t(position);
    const float t = float(position - double(i));
    const float* b = buffer_.data();
    float x0, x1, x2, x3;
    if (i >= 1 && i + 2 < length_) {
        x0 = b[i - 1];
        x1 = b[i];
        x2 = b[i + 1];
        x3 = b[i + 2];
    } else {
        const auto at = [&](int32_t k) { return b[size_t(k < 0 ? k + length_ : k >= length_ ? k - length_ : k)]; };
        x0 = at(i - 1);
        x1 = at(i);
        x2 = at(i + 1);
        x3 = at(i + 2);
    }
    return x1 + 0.5f * t * (x2 - x0 + t * (2 * x0 - 5 * x1 + 4 * x2 - x3 + t * (3 * (x1 - x2) + x3 - x0)));
}

void GrainCloud::renderGrain(Grain& grain, int32_t from, int32_t to, bool stereo) {
    const float* window = (*windows_)[size_t(window_)].data();
    const float* b = buffer_.data();
    const double length = length_;
    const double increment = grain.increment, rate = grain.rate;
    const float gainLeft = grain.gainLeft, gainRight = grain.gainRight;
    double phase = grain.phase, position = grain.position;
    for (int32_t f = from; f < to; ++f) {
        const double p = phase * windowPoints;
        const int32_t i = int32_t(p);
        const float w = window[i] + (window[i + 1] - window[i]) * float(p - double(i));
        const float sample = grain.unitRate ? b[size_t(position)] : readAt(position);
        const float v = w * sample;
        wetLeft_[size_t(f)] += gainLeft * v;
        if (stereo) wetRight_[size_t(f)] += gainRight * v;
        phase += increment;
        position += rate;
        if (position >= length) position -= length;
        if (phase >= 1) {
            grain.active = false;
            break;
        }
    }
    grain.phase = phase;
    grain.position = position;
}

void GrainCloud::swap(GrainCloud& other) noexcept {
    std::swap(sampleRate_, other.sampleRate_);
    std::swap(span_, other.span_);
    std::swap(length_, other.length_);
    buffer_.swap(other.buffer_);
    std::swap(grains_, other.grains_);
    std::swap(wetLeft_, other.wetLeft_);
    std::swap(wetRight_, other.wetRight_);
    std::swap(mix_, other.mix_);
    std::swap(gain_, other.gain_);
    std::swap(writeIndex_, other.writeIndex_);
    std::swap(validLength_, other.validLength_);
    std::swap(totalRecorded_, other.totalRecorded_);
    std::swap(countdown_, other.countdown_);
    std::swap(random_, other.random_);
    std::swap(fadeIn_, other.fadeIn_);
    std::swap(window_, other.window_);
    std::swap(frozen_, other.frozen_);
    std::swap(wasFrozen_, other.wasFrozen_);
    std::swap(smoothersStarted_, other.smoothersStarted_);
}

} // namespace se::dsp
