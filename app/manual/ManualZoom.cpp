/*
 * Each animated quantity is a Value that holds a target and, while springing, the value and clock
 * instant it started from. shown() evaluates a damped spring between them at the clock's current
 * time. Gesture handlers either set a target, which stops any spring, or springTo it, which starts
 * one from what is drawn now. The first change of a gesture fixes the drag's kind and base or the
 * pinch's starting scale, and the gesture's end clears them.
 */
#include "app/manual/ManualZoom.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vl {

namespace {

// The share of a spring's start distance left after `seconds` (underdamped, starting at rest).
double springRemainder(double seconds) {
    if (seconds <= 0) return 1;
    const double omega = 2 * std::numbers::pi / ManualZoom::springResponse;
    const double zeta = ManualZoom::springDamping;
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return std::exp(-zeta * omega * seconds) *
           (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

double seconds(Clock::Duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace

double ManualZoom::Value::shown(Clock::Instant now) const {
    if (!springing) return target;
    const Clock::Duration elapsed = now - start;
    // With a response of 0.5 s and damping of 0.85, the envelope decays at about 10.7 per second.
    // That leaves under a millionth of the start distance at 1.2 s, so the cutoff jumps by nothing
    // visible.
    if (elapsed >= springSettle) return target;
    return target + (from - target) * springRemainder(seconds(elapsed));
}

// Starting from the shown value, not the old target, lets a spring restart mid-flight without a
// jump.
void ManualZoom::Value::springTo(double value, Clock::Instant now) {
    from = shown(now);
    start = now;
    target = value;
    springing = from != value;
}

ManualZoom::ManualZoom(Clock& clock) : clock_(clock) {}

QSizeF ManualZoom::shownOffset() const {
    const Clock::Instant now = clock_.now();
    return {offsetX_.shown(now), offsetY_.shown(now)};
}

bool ManualZoom::animating() const {
    const Clock::Instant now = clock_.now();
    for (const Value* value : {&scale_, &offsetX_, &offsetY_, &dismiss_})
        if (value->springing && now - value->start < springSettle) return true;
    return false;
}

void ManualZoom::pinchChanged(double magnification) {
    // The base is captured once per pinch. With a base of 2, a magnification of 3 gives 6, which
    // is clamped to 4.
    if (!pinchBase_) pinchBase_ = scale_.target;
    scale_.set(std::min(maxScale, std::max(1.0, magnification * *pinchBase_)));
}

void ManualZoom::pinchEnded() {
    pinchBase_.reset();
    if (scale_.target <= snapScale) {
        const Clock::Instant now = clock_.now();
        scale_.springTo(1, now);
        offsetX_.springTo(0, now);
        offsetY_.springTo(0, now);
    }
}

void ManualZoom::dragChanged(QSizeF translation) {
    const double distance = std::hypot(translation.width(), translation.height());
    if (drag_ == Drag::none) {
        // The kind is chosen once the drag passes its threshold and holds until dragEnded, even if
        // the scale changes meanwhile.
        const Drag kind = zoomed() ? Drag::pan : Drag::pull;
        if (distance < (kind == Drag::pan ? panMinimum : pullMinimum)) return;
        drag_ = kind;
    }
    if (drag_ == Drag::pan) {
        if (!dragBase_) dragBase_ = offset();
        offsetX_.set(dragBase_->width() + translation.width());
        offsetY_.set(dragBase_->height() + translation.height());
    } else if (std::abs(translation.height()) > std::abs(translation.width())) {
        dismiss_.set(std::max(0.0, translation.height()));
    }
}

bool ManualZoom::dragEnded(QSizeF translation) {
    const Drag kind = drag_;
    drag_ = Drag::none;
    dragBase_.reset();
    // A pan, or a drag too short to have chosen a kind, ends without closing or springing.
    if (kind != Drag::pull) return false;
    if (translation.height() > closeDistance && std::abs(translation.height()) > std::abs(translation.width()))
        return true;
    dismiss_.springTo(0, clock_.now());
    return false;
}

void ManualZoom::doubleClick() {
    const Clock::Instant now = clock_.now();
    if (zoomed()) {
        scale_.springTo(1, now);
        offsetX_.springTo(0, now);
        offsetY_.springTo(0, now);
    } else {
        scale_.springTo(doubleClickScale, now);
    }
}

void ManualZoom::shotChanged() {
    scale_.set(1);
    offsetX_.set(0);
    offsetY_.set(0);
    pinchBase_.reset();
}

} // namespace vl
