/*
 * Reads the sixteen step levels and the pattern length from the patch, and maps a view's geometry
 * to bars and levels and back. The gesture is a small state machine. press notes the bar and start
 * height. move turns into a drag once past the dead zone, opening a parameter edit on that bar and
 * setting its level live. release either closes that edit as one undo step or, with no drag, flips
 * the bar.
 */
#include "app/ownmodules/StepBarsModel.h"

#include "app/model/SynthModel.h"

#include <algorithm>
#include <cmath>

namespace vl {

std::array<float, StepBarsModel::bars> StepBarsModel::levels() const {
    std::array<float, bars> levels{};
    const auto& patch = model_.patch();
    for (int bar = 0; bar < bars; ++bar) {
        const std::optional<float> value = patch.paramValue(node_, setting(bar));
        // Missing and non-finite values read as 0. Values are not clamped here; levelRect and the
        // view limit what is drawn.
        levels[std::size_t(bar)] = value && std::isfinite(*value) ? *value : 0.0f;
    }
    return levels;
}

int StepBarsModel::patternLength() const {
    const std::optional<float> steps = model_.patch().paramValue(node_, "steps");
    if (!steps || !std::isfinite(*steps)) return 0;
    // The clamp keeps the int conversion in range for huge values. std::round sends halves away
    // from zero, so 2.5 gives 3.
    return int(std::clamp(std::round(double(*steps)), -1.0e6, 1.0e6));
}

std::string StepBarsModel::accessibilityValue() const {
    // A length of 0 or below still yields one character; a length above 16 yields sixteen.
    const int count = std::clamp(patternLength(), 1, bars);
    const auto levels = this->levels();
    std::string text;
    for (int bar = 0; bar < count; ++bar) text += levels[std::size_t(bar)] >= 0.5f ? 'x' : '.';
    return text;
}

double StepBarsModel::barWidth(double width) {
    // Example: width 300 gives (300 − 45) / 16 = 15.9375.
    return std::max((width - gap * (bars - 1)) / bars, 1.0);
}

QRectF StepBarsModel::trackRect(int bar, double width, double height) {
    const double w = barWidth(width);
    // Each bar starts one bar width plus gap after the last. With width 300, bar 2 starts at 2 ×
    // 18.9375 = 37.875.
    return {double(bar) * (w + gap), 0, w, height};
}

QRectF StepBarsModel::levelRect(int bar, float level, double width, double height) {
    // Written as !(level > 0) so NaN also gives an empty rectangle.
    if (!(level > 0)) return {};
    const QRectF track = trackRect(bar, width, height);
    // Levels above 1 are capped at full height. A small level is raised to the corner size: at
    // height 72, level 0.02 gives 1.44, which becomes 3.
    const double h = std::min(std::max(height * double(std::min(level, 1.0f)), corner), height);
    return {track.left(), track.bottom() - h, track.width(), h};
}

int StepBarsModel::barAt(double x, double width) {
    // The step is kept at least 1 to avoid dividing by a tiny step. Points past either end clamp
    // to bars 0 and 15.
    const double step = std::max(1.0, barWidth(width) + gap);
    if (!std::isfinite(x)) return 0;
    return int(std::clamp(std::floor(x / step), 0.0, double(bars - 1)));
}

float StepBarsModel::levelAt(double y, double height) {
    // A height of 1 or less treats y as a fraction already. Example: y 18 of 72 gives 0.25, then
    // 0.75, then round(15) / 20 = 0.75.
    const double fraction = height <= 1 ? y : y / height;
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return float(std::round((1 - clamped) * levelSteps) / levelSteps);
}

std::string StepBarsModel::setting(int bar) {
    return "s" + std::to_string(bar + 1);
}

std::string StepBarsModel::actionName(int bar) {
    return "Steps step " + std::to_string(bar + 1);
}

void StepBarsModel::press(double x, double y, double width, double height) {
    pressedBar_ = barAt(x, width);
    startY_ = y;
    height_ = height;
    // Every press starts as a potential click, even if an earlier drag never saw a release.
    dragging_.reset();
}

void StepBarsModel::move(double, double y) {
    if (!pressedBar_) return;
    if (!dragging_) {
        // Within 4 points of the press nothing is edited. x is ignored throughout, so the bar
        // stays the one pressed.
        if (std::abs(y - startY_) <= deadZone) return;
        dragging_ = *pressedBar_;
        // Opening the edit before the first setParam gathers the whole drag into the single undo
        // step closed by endParamEdit.
        model_.beginParamEdit(node_, setting(*dragging_));
    }
    model_.setParam(node_, setting(*dragging_), levelAt(y, height_));
}

void StepBarsModel::release() {
    if (!pressedBar_) return;
    const int bar = *pressedBar_;
    // Cleared before calling the model, so moves after release are ignored.
    pressedBar_.reset();
    if (!dragging_) {
        const float level = levels()[std::size_t(bar)];
        // A click flips the bar: 0.5 or above goes to 0, anything lower to 1, as its own undo
        // step.
        model_.setParamWithUndo(node_, setting(bar), level >= 0.5f ? 0.0f : 1.0f, actionName(bar));
        return;
    }
    const int edited = *dragging_;
    dragging_.reset();
    model_.endParamEdit(node_, setting(edited), actionName(edited));
}

} // namespace vl
