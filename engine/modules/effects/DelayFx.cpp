/*
 * A stereo echo built on two delay lines, one a channel. Each block, updateTargets turns the
 * settings into glide targets. Then each frame glides the delay time twice, reads both lines at
 * the same fractional position, and, in the proportion of the tape amount, wobbles that position
 * and passes the echo through a tone filter. It then builds the feedback either per channel or
 * crossed for ping-pong, saturates it in tape mode and writes it back before mixing dry and wet.
 * prepare sizes the lines and snaps the glides; the first process call clears the lines and snaps
 * again; swapState hands all running state, echoes included, to another instance.
 */
#include "modules/effects/DelayFx.h"

#include "modules/ModuleMath.h"
#include "modules/dsp/Flush.h"

#include "modules/NoteLengths.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

namespace se::graph {

namespace {

// The one-pole coefficient of a corner frequency.
float cornerCoefficient(double hz, double rate) { return float(1 - std::exp(-twoPi * hz / rate)); }

// Single-precision sine of a phase in cycles.
inline float sineOf(double cycles) { return float(std::sin(twoPi * cycles)); }

} // namespace

// Five seconds of samples rounded up, plus eight: at 48000 Hz this gives 240008.
uint64_t DelayFx::lineCapacity(double sampleRate) { return uint64_t(std::ceil(5 * sampleRate)) + 8; }

uint64_t DelayFx::bytesFor(double sampleRate) {
    // The object plus two lines, each of dsp::DelayLine::lengthFor(capacity) floats.
    return sizeof(DelayFx) + 2 * uint64_t(dsp::DelayLine::lengthFor(lineCapacity(sampleRate))) * sizeof(float);
}

// Order matters: sampleRate_ must be set before toneCoefficient reads it, the lines must be sized
// before longest() bounds the delay target, and snap must come last so the values take the
// targets. The second argument of each Smoother::prepare is its glide time in seconds; 0.02 for
// tape_ is the 20 ms character crossfade.
void DelayFx::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    const uint64_t capacity = lineCapacity(sampleRate);
    left_.size(capacity);
    right_.size(capacity);
    delay_.prepare(sampleRate, 0.03);
    follower_.prepare(sampleRate, 0.03);
    feedback_.prepare(sampleRate, 0.01);
    mix_.prepare(sampleRate, 0.01);
    pingPong_.prepare(sampleRate, 0.01);
    tape_.prepare(sampleRate, 0.02);
    lowCoefficient_ = cornerCoefficient(90, sampleRate);
    noiseCoefficient_ = cornerCoefficient(12, sampleRate);
    // The stored time in samples, e.g. 375 ms at 48000 Hz is 18000. The max keeps the upper bound
    // at 2 or more, so clamp never gets a high end below its low end.
    delay_.target = std::clamp(milliseconds_ * 0.001 * sampleRate, 2.0, std::max(2.0, left_.longest()));
    toneCoefficient();
    snap();
}

void DelayFx::toneCoefficient() {
    // The corner is 1500·2^(3·tone) Hz: 1500 at tone 0, about 4243 at 0.5 and 12000 at 1. At 22050
    // Hz it is capped at 9922.5.
    toneCoefficient_ = cornerCoefficient(std::min(0.45 * sampleRate_, 1500 * std::exp2(3 * tone_)), sampleRate_);
}

void DelayFx::snap() {
    // Jumps every glide to its target and zeroes the tape filter states, the smoothed noise and
    // the three oscillator phases. noiseState_ is left as is, so the noise sequence runs on.
    for (dsp::Smoother* s : {&delay_, &feedback_, &mix_, &pingPong_, &tape_}) s->value = s->target;
    // The follower glides after delay_, so both its target and its value start at the delay
    // target.
    follower_.target = follower_.value = delay_.target;
    noise_ = 0;
    for (int c = 0; c < 2; ++c) lp1_[c] = lp2_[c] = lp3_[c] = 0;
    wow1_ = wow2_ = flutterPhase_ = 0;
}

void DelayFx::updateTargets(const float* s) {
    // When the sync setting yields a note length for the transport, that length in seconds
    // overrides the Time setting.
    const std::optional<double> synced = noteLengthSeconds(noteLengthIndex(s[Sync]), transport);
    milliseconds_ = synced ? *synced * 1000 : double(s[Time]);
    const double longest = left_.longest() > 2 ? left_.longest() : 2.0;
    double x = milliseconds_ * 0.001 * sampleRate_;
    // Delays under two samples become two; a NaN fails the comparison and lands here as well.
    if (!(x >= 2)) x = 2; // NaN too
    // For example, 375 ms at 48000 Hz is 18000 samples, while 6000 ms would be 288000 samples and
    // is cut to the line's longest delay.
    delay_.target = std::min(x, longest);
    // Capping feedback at 0.95 keeps the gain of one pass through the loop below one before any
    // saturation.
    feedback_.target = std::clamp(double(s[Feedback]), 0.0, 0.95);
    mix_.target = std::clamp(double(s[Mix]), 0.0, 1.0);
    // Both switches give targets of exactly 0 or 1, so their smoothers crossfade between the two
    // routings and the two characters.
    pingPong_.target = s[PingPong] > 0.5f ? 1 : 0;
    tape_.target = s[Mode] > 0.5f ? 1 : 0;
    wow_ = std::clamp(s[Wow], 0.0f, 1.0f);
    flutter_ = std::clamp(s[Flutter], 0.0f, 1.0f);
    // Drive 0..1 becomes a gain of 1..5 ahead of the saturation.
    driveGain_ = 1 + 4 * std::clamp(s[Drive], 0.0f, 1.0f);
    const double tone = std::clamp(double(s[Tone]), 0.0, 1.0);
    // The coefficient needs an exp2 and an exp, so it is worked out again only when the tone
    // setting moves.
    if (tone != tone_) {
        tone_ = tone;
        toneCoefficient();
    }
}

void DelayFx::process(const ProcessBlock& block) {
    // The targets come first, so the snap on the first block lands on this block's settings.
    updateTargets(block.settings);
    // Only the first block after construction clears the lines. After swapState, started_ comes
    // from the other instance, so echoes it hands over are not wiped.
    if (!started_) {
        left_.clear();
        right_.clear();
        snap();
        started_ = true;
    }
    const float* inL = block.inputs[InLeft];
    const float* inR = block.inputs[InRight];
    float* outL = block.outputs[OutLeft];
    float* outR = block.outputs[OutRight];
    const double rate = sampleRate_;
    const double longest = std::max(2.0, left_.longest());
    const float toneK = toneCoefficient_, lowK = lowCoefficient_;

    for (int32_t j = 0; j < block.frames; ++j) {
        // Two glides in series: delay_ eases toward the new time and follower_ eases toward
        // delay_'s output, which softens the pitch bend that changing the read position causes.
        delay_.step();
        tape_.step();
        follower_.target = delay_.value;
        follower_.step();
        const auto u = float(tape_.value);

        double v = follower_.value;
        // Oscillators run only in tape mode. Flutter turns at 6.8 Hz and the two wow phases at
        // 0.55 and 0.21 Hz; each phase is a cycle count wrapped into [0, 1).
        if (u > 0) {
            flutterPhase_ += 6.8 / rate;
            wow1_ += 0.55 / rate;
            wow2_ += 0.21 / rate;
            flutterPhase_ -= std::floor(flutterPhase_);
            wow1_ -= std::floor(wow1_);
            wow2_ -= std::floor(wow2_);
            // One xorshift32 step with shifts 13, 17 and 5.
            uint32_t x = noiseState_;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            noiseState_ = x;
            // The state read as a signed integer and scaled by 2^-31 lies in [-1, 1).
            const float white = float(int32_t(x)) * 4.656612873077393e-10f; // 2^-31
            // The white noise through a one-pole low-pass at 12 Hz, added into the flutter as a
            // slow random drift.
            noise_ += (white - noise_) * noiseCoefficient_;
            const float wobbleW = 0.7f * sineOf(wow1_) + 0.3f * sineOf(wow2_);
            const float wobbleF = 0.6f * sineOf(flutterPhase_) + 8 * noise_;
            // The wobble is in milliseconds and is scaled by u and by rate/1000 into samples. At
            // wow 0.5 and a wow sum of 1 it is 0.8 ms, or 38.4 samples at 48000 Hz. At flutter 0.4
            // the sine part alone peaks at 0.0288 ms, about 1.4 samples.
            v += double(wow_ * 1.6f * wobbleW + flutter_ * 0.12f * wobbleF) * double(u) * 0.001 * rate;
            // The wobble may not carry the read past either end of the line.
            v = std::clamp(v, 2.0, longest);
        }
        feedback_.step();
        mix_.step();
        pingPong_.step();

        // Both channels read at the same fractional position v, before this frame's sample is put.
        float hL = left_.read(float(v));
        float hR = right_.read(float(v));
        if (u > 0) {
            // Three one-pole stages a channel: two at the tone corner, then one at 90 Hz. lp2 −
            // lp3 is the twice-filtered echo with the part under 90 Hz taken out.
            lp1_[0] += (hL - lp1_[0]) * toneK;
            lp2_[0] += (lp1_[0] - lp2_[0]) * toneK;
            lp3_[0] += (lp2_[0] - lp3_[0]) * lowK;
            lp1_[1] += (hR - lp1_[1]) * toneK;
            lp2_[1] += (lp1_[1] - lp2_[1]) * toneK;
            lp3_[1] += (lp2_[1] - lp3_[1]) * lowK;
            // The filter states are flushed each frame so that a decaying tail does not linger in
            // denormals.
            for (float* state : {lp1_, lp2_, lp3_}) {
                state[0] = dsp::flushed(state[0]);
                state[1] = dsp::flushed(state[1]);
            }
            // u crossfades the echo toward the filtered one; at u = 1 the echo is fully replaced.
            hL += u * ((lp2_[0] - lp3_[0]) - hL);
            hR += u * ((lp2_[1] - lp3_[1]) - hR);
        }

        const auto fb = float(feedback_.value);
        const auto pp = float(pingPong_.value);
        const float l = inL[j], r = inR[j];
        // The straight routing feeds each line its own input plus its own echo. In ping-pong the
        // left line gets the mono sum plus the right echo, and the right line gets only the left
        // echo. pp blends between the two.
        const float jL = l + fb * hL, jR = r + fb * hR;
        const float pL = 0.5f * (l + r) + fb * hR, pR = fb * hL;
        float kL = jL + pp * (pL - jL);
        float kR = jR + pp * (pR - jR);
        if (u > 0) {
            const float g = driveGain_;
            // A rational curve on an input clamped to ±3. At y = 3 it gives 3·36/108 = 1, and for
            // small y it is close to y, so dividing by g leaves quiet feedback at its level while
            // loud feedback is squashed.
            const auto saturate = [g](float k) {
                const float y = std::clamp(k * g, -3.0f, 3.0f);
                return y * (y * y + 27) / (9 * y * y + 27) / g;
            };
            kL += u * (saturate(kL) - kL);
            kR += u * (saturate(kR) - kR);
        }
        // What goes back into the lines is flushed, so denormals cannot circulate in the loop.
        left_.put(dsp::flushed(kL));
        right_.put(dsp::flushed(kR));

        const auto m = float(mix_.value);
        // At m = 0 the input passes unchanged; at m = 1 only the echo, tape-processed when u > 0,
        // is heard.
        outL[j] = l * (1 - m) + hL * m;
        outR[j] = r * (1 - m) + hR * m;
        // Each frame reads, then puts, then advances, in that order.
        left_.advance();
        right_.advance();
    }
}

void DelayFx::swapState(Module& other) {
    // The other module must be a DelayFx. The started flag is swapped too, so the receiving
    // instance does not clear the echoes it takes over.
    auto& that = static_cast<DelayFx&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(milliseconds_, that.milliseconds_);
    left_.swap(that.left_);
    right_.swap(that.right_);
    std::swap(delay_, that.delay_);
    std::swap(follower_, that.follower_);
    std::swap(feedback_, that.feedback_);
    std::swap(mix_, that.mix_);
    std::swap(pingPong_, that.pingPong_);
    std::swap(tape_, that.tape_);
    std::swap(tone_, that.tone_);
    std::swap(wow_, that.wow_);
    std::swap(flutter_, that.flutter_);
    std::swap(driveGain_, that.driveGain_);
    std::swap(toneCoefficient_, that.toneCoefficient_);
    std::swap(lowCoefficient_, that.lowCoefficient_);
    std::swap(noiseCoefficient_, that.noiseCoefficient_);
    std::swap(lp1_, that.lp1_);
    std::swap(lp2_, that.lp2_);
    std::swap(lp3_, that.lp3_);
    std::swap(noise_, that.noise_);
    std::swap(noiseState_, that.noiseState_);
    std::swap(wow1_, that.wow1_);
    std::swap(wow2_, that.wow2_);
    std::swap(flutterPhase_, that.flutterPhase_);
    std::swap(started_, that.started_);
}

} // namespace se::graph
