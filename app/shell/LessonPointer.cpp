/*
 * Implements the pointer's shared motion and layout arithmetic as static functions, and its
 * observable state as setters that emit `changed` only when a value really differs. release and
 * reset clear several values at once but still signal once, and not at all when nothing was set.
 */
#include "app/shell/LessonPointer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vl {

// Values outside 0..1 are clamped first; the two cubic halves meet at 0.5, where both give 0.5.
// For example, t = 0.25 gives 0.0625 and t = 0.75 gives u = 0.5 and 0.9375, mirrored.
double LessonPointer::ease(double t) {
    if (t >= 1) return 1;
    if (t <= 0) return 0;
    if (t < 0.5) return 4 * t * t * t;
    const double u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

// The bow is sin(π·e), which is largest at e = 0.5. A 300-long glide bows 36 up at its middle; a
// 500-long one would bow 60 but is capped at 40.
QPointF LessonPointer::glidePoint(QPointF start, QPointF target, double e) {
    const QPointF d = target - start;
    const double h = std::min(arcShare * std::hypot(d.x(), d.y()), highestArc);
    return {start.x() + d.x() * e, start.y() + d.y() * e - h * std::sin(std::numbers::pi * e)};
}

QPointF LessonPointer::glideStart(std::optional<QPointF> pointer, QPointF target) {
    return pointer ? *pointer : target + QPointF(startRight, startDown);
}

// Both control points hang `sag` below their ends, 60 past them horizontally. A 200 horizontal
// span sags 50; an 80 span would sag 20, so it is raised to the minimum of 30.
std::pair<QPointF, QPointF> LessonPointer::wireControls(QPointF from, QPointF to) {
    const double sag = std::max(30.0, std::abs(to.x() - from.x()) * 0.25);
    return {QPointF(from.x() + 60, from.y() + sag), QPointF(to.x() - 60, to.y() + sag)};
}

QRectF LessonPointer::arrowBox(QPointF p, bool pressed) {
    // Pressed, the box shrinks to 15.84 by 23.76, keeping its top-left corner, which is the tip,
    // at p.
    const double scale = pressed ? 0.88 : 1;
    return {p.x(), p.y(), 18 * scale, 27 * scale};
}

LessonPointer::LessonPointer(QObject* parent) : QObject(parent) {}

void LessonPointer::setPosition(std::optional<QPointF> position) {
    if (position_ == position) return;
    position_ = position;
    Q_EMIT changed();
}

void LessonPointer::setPressed(bool pressed) {
    if (pressed_ == pressed) return;
    pressed_ = pressed;
    Q_EMIT changed();
}

void LessonPointer::setChip(std::optional<QString> chip) {
    if (chip_ == chip) return;
    chip_ = std::move(chip);
    Q_EMIT changed();
}

void LessonPointer::setWireFrom(std::optional<QPointF> from) {
    if (wireFrom_ == from) return;
    wireFrom_ = from;
    Q_EMIT changed();
}

// The position is left untouched, so the arrow stays where the cancelled step left it.
void LessonPointer::release() {
    if (!pressed_ && !chip_ && !wireFrom_) return;
    pressed_ = false;
    chip_.reset();
    wireFrom_.reset();
    Q_EMIT changed();
}

void LessonPointer::reset() {
    if (!position_ && !pressed_ && !chip_ && !wireFrom_) return;
    position_.reset();
    pressed_ = false;
    chip_.reset();
    wireFrom_.reset();
    Q_EMIT changed();
}

} // namespace vl
