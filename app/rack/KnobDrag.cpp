/*
 * Builds a knob's texts and stepped values, and turns pointer offsets into shown positions during
 * one drag.
 */
#include "app/rack/KnobDrag.h"

#include "platform/foundation/TextUtilities.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace vl {

std::string KnobLook::accessibilityValue() const {
    std::string text = scale.textFor(value);
    if (idle) text += ", not used: " + toLowerUnicode(*idle);
    return text;
}

std::string KnobLook::resetTitle() const {
    return defaultValue ? "Reset to " + scale.textFor(*defaultValue) : std::string();
}

float KnobLook::steppedValue(int direction) const {
    // Steps in shown position rather than value, then converts back through the scale: from 0.98,
    // one step up clamps to 1.
    const double shown = std::clamp(shownPosition() + KnobDrag::accessibilityStep * direction, 0.0, 1.0);
    return scale.valueAtShown(shown);
}

double KnobDrag::speed(double sideways, bool fineKey) {
    // Sideways distance past 40 points slows the knob: 80 gives 1/(1+1) = 0.5, 120 a third, and
    // from 400 on the floor of 0.1. The fine key then multiplies by 0.1.
    double k = std::max(0.1, 1.0 / (1.0 + std::max(0.0, std::abs(sideways) - 40.0) / 40.0));
    if (fineKey) k *= fineFactor;
    return k;
}

std::optional<KnobDrag::Move> KnobDrag::move(double width, double height, bool fineKey, double shownNow) {
    bool began = false;
    if (!position_) {
        if (std::hypot(width, height) < minimumDistance) return std::nullopt;
        // A shown position that is not finite starts the drag at 0. Setting lastHeight_ to 0 makes
        // the first movement count its whole distance from the press.
        position_ = std::isfinite(shownNow) ? std::clamp(shownNow, 0.0, 1.0) : 0.0;
        lastHeight_ = 0;
        began = true;
    }
    const double d = (height - lastHeight_) / travel;
    lastHeight_ = height;
    const double k = speed(width, fineKey);
    // "Fine" shows once the factor drops below 0.9, that is beyond about 44 sideways points, or
    // with the fine key.
    fine_ = k < 0.9;
    // Down is positive, so it lowers the position; clamping on every movement forgets any
    // overshoot past an end.
    position_ = std::clamp(*position_ - d * k, 0.0, 1.0);
    return Move{began, *position_};
}

bool KnobDrag::end() {
    const bool dragged = position_.has_value();
    position_.reset();
    lastHeight_ = 0;
    fine_ = false;
    return dragged;
}

} // namespace vl
