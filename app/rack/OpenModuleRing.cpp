/*
 * Strokes a rounded rectangle three times: two translucent yellow strokes that are wider than the
 * line make the glow, and a solid yellow line is drawn on top.
 */
#include "app/rack/OpenModuleRing.h"

#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vl {

void OpenModuleRing::paint(QPainter& painter, const QRectF& shape, double cornerRadius) {
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    // The painter's pen, brush and hints are saved and restored, so the caller's painter comes
    // back as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The shadow: two wider strokes under the line, fading outwards to glowRadius beyond it.
    QColor glow = Theme::yellow();
    // A stroke sits centred on the path, so a width of 3 + 2 × 6 = 15 reaches 6 points past each
    // edge of the line. Its alpha is 0.7 × 0.2 = 0.14; the narrower stroke that follows adds 0.21
    // within 3 points, so the glow grows stronger nearer the line.
    glow.setAlphaF(float(glowOpacity * 0.2));
    painter.setPen(QPen(glow, lineWidth + 2 * glowRadius, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    glow.setAlphaF(float(glowOpacity * 0.3));
    painter.setPen(QPen(glow, lineWidth + glowRadius, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(Theme::yellow(), lineWidth));
    painter.drawPath(path);
    painter.restore();
}

} // namespace vl
