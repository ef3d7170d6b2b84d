/*
 * Shaper hands each block to its ShaperVoice, which clamps and rounds the settings and then takes
 * one of two paths. When bias, focus and smooth are all off it runs a stateless single-precision
 * loop. Otherwise it runs a double-precision loop that may high-pass the input at the focus
 * frequency, offset it by the bias, average the curve through its antiderivative and block DC. The
 * voice's filter states and last curve argument carry over between blocks, and swapState moves
 * them together with the rate.
 */
#include "modules/shapers/Shaper.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace se::graph {

namespace {

enum Curve { Soft, Hard, Fold };

// The curve at v, for a drive d whose tanh is `tanhDrive`.
double curve(int32_t kind, double v, double tanhDrive) {
    // Soft is divided by tanh of the drive, so a full-scale input driven by d still reaches 1;
    // fold maps 1 to 1 and 3 to -1.
    switch (kind) {
    case Soft:
        return std::tanh(v) / tanhDrive;
    case Hard:
        return std::clamp(v, -1.0, 1.0);
    default:
        return std::sin(std::numbers::pi / 2 * v);
    }
}

// Its antiderivative (soft: ln cosh v / tanh d, written so that it does not overflow).
double antiderivative(int32_t kind, double v, double tanhDrive) {
    switch (kind) {
    case Soft: {
        const double a = std::fabs(v);
        // For a = |v|, ln cosh v equals a + ln(1 + e^(-2a)) - ln 2, and e^(-2a) never exceeds 1.
        return (a + std::log1p(std::exp(-2 * a)) - std::numbers::ln2) / tanhDrive;
    }
    case Hard:
        return std::fabs(v) <= 1 ? v * v / 2 : std::fabs(v) - 0.5;
    default:
        return -(2 / std::numbers::pi) * std::cos(std::numbers::pi / 2 * v);
    }
}

} // namespace

void Shaper::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
}

void Shaper::process(const ProcessBlock& block) {
    voice_.process(block, sampleRate_);
}

void ShaperVoice::process(const ProcessBlock& block, double sampleRate) {
    const float* settings = block.settings;
    const float driveSetting = std::clamp(settings[Shaper::Drive], 1.0f, 20.0f);
    const float mixSetting = std::clamp(settings[Shaper::Mix], 0.0f, 1.0f);
    const double shapeValue = std::trunc(double(settings[Shaper::Shape]) + 0.5);
    // Rounds to the nearest curve: 1.4 gives Hard, 1.6 and anything above give Fold, and NaN or
    // anything rounding to 0 or below gives Soft.
    const int32_t kind = !(shapeValue > 0) ? 0 : shapeValue >= 2 ? 2 : int32_t(shapeValue);
    const double focus = std::clamp(double(settings[Shaper::Focus]), 0.0, 4000.0);
    const double bias = std::clamp(double(settings[Shaper::Bias]), -0.9, 0.9);
    const bool smooth = settings[Shaper::Smooth] >= 0.5f;
    const float* in = block.inputs[Shaper::In];
    float* out = block.outputs[Shaper::Out];

    if (bias == 0 && focus <= 0 && !smooth) {
        // Stateless, in single precision.
        const float d = driveSetting, m = mixSetting, tanhDrive = std::tanh(d);
        for (int32_t i = 0; i < block.frames; ++i) {
            const float x = std::isfinite(in[i]) ? in[i] : 0.0f;
            float shaped;
            if (kind == Soft)
                shaped = std::tanh(d * x) / tanhDrive;
            else if (kind == Hard)
                shaped = std::clamp(d * x, -1.0f, 1.0f);
            else
                shaped = std::sin(d * 1.5707963f * x);
            // Mix 0 passes the cleaned input and mix 1 the shaped value alone.
            out[i] = (shaped - x) * m + x;
        }
        return;
    }

    const double d = driveSetting, m = mixSetting, tanhDrive = std::tanh(d);
    const double twoPi = 2 * std::numbers::pi;
    const bool focused = focus > 0;
    double pIn = 0, pOut = 0, gain = 1, makeUp = 1;
    if (focused) {
        static constexpr double ratios[3] = {0.5, 1.5, 1.0}, levels[3] = {3.0, 4.5, 2.5};
        pIn = std::exp(-twoPi * focus / sampleRate);
        pOut = std::exp(-twoPi * focus * ratios[kind] / sampleRate);
        gain = 4;
        // The make-up grows with the cube root of the drive's share of 1..20. At drive 1 it is 0,
        // so the focused path then outputs only the dry input; at drive 20 on the soft curve it is
        // 3.
        makeUp = std::cbrt((d - 1) / 19) * levels[kind];
    }
    const double pDc = std::exp(-twoPi * 10 / sampleRate);
    // The curve's value at the bias; subtracting it makes a silent input give 0 out.
    const double offset = curve(kind, bias, tanhDrive);
    const bool blockDc = !focused && bias != 0;
    double p = previousArgument_;
    for (int32_t i = 0; i < block.frames; ++i) {
        const double x = std::isfinite(in[i]) ? double(in[i]) : 0.0;
        double u = x;
        if (focused) {
            lowIn_ = (1 - pIn) * x + pIn * lowIn_;
            u = x - lowIn_;
        }
        const double v = gain * d * u + bias;
        double w;
        if (smooth) {
            // For nearly equal arguments the difference quotient cancels badly, so the curve at
            // the midpoint is used instead.
            if (std::fabs(v - p) < 1e-5)
                w = curve(kind, (p + v) / 2, tanhDrive) - offset;
            else
                w = (antiderivative(kind, v, tanhDrive) - antiderivative(kind, p, tanhDrive)) / (v - p) - offset;
        } else {
            w = curve(kind, v, tanhDrive) - offset;
        }
        if (blockDc) {
            const double y = w - dcIn_ + pDc * dcOut_;
            dcIn_ = w;
            dcOut_ = y;
            w = y;
        }
        if (!focused) {
            w = w - x;
        } else {
            const double a = (1 - pOut) * w + pOut * lowA_;
            lowA_ = a;
            const double h = (1 - pOut) * (w - a) + pOut * lowB_;
            lowB_ = h;
            // Removes a low-pass of w and then a low-pass of the remainder, both at the curve's
            // ratio of the focus frequency, so only the shaped high content is kept and added to
            // the full dry input.
            w = (w - a - h) * makeUp;
        }
        out[i] = float(w * m + x);
        p = v;
    }
    previousArgument_ = p;
    // States that died away (or went wrong) start again from 0.
    for (double* state : {&lowIn_, &lowA_, &lowB_, &dcIn_, &dcOut_})
        if (!(std::fabs(*state) >= 1e-15)) *state = 0;
}

void Shaper::swapState(Module& other) {
    auto& that = static_cast<Shaper&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(voice_, that.voice_);
}

} // namespace se::graph
