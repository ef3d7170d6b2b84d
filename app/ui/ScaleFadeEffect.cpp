/*
 * A graphics effect that paints its source's pixmap with extra opacity and scaled about the
 * source's centre. The setters clamp their input and repaint only on a real change.
 */
#include "app/ui/ScaleFadeEffect.h"

#include <QPainter>

#include <algorithm>

namespace vl {

ScaleFadeEffect::ScaleFadeEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ScaleFadeEffect::setOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void ScaleFadeEffect::setScale(double scale) {
    scale = std::max(scale, 0.01);
    if (scale == scale_) return;
    scale_ = scale;
    update();
}

void ScaleFadeEffect::draw(QPainter* painter) {
    // Fully transparent draws nothing, and the unchanged case draws the source directly without a
    // pixmap.
    if (opacity_ <= 0) return;
    if (opacity_ >= 1 && scale_ == 1) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales about the centre: with the centre at (50, 20) and a scale of 0.5, the point (0, 0)
    // lands at (25, 10).
    painter->translate(centre);
    painter->scale(scale_, scale_);
    painter->translate(-centre);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace vl
