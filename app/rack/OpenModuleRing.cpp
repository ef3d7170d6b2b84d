#include "app/rack/OpenModuleRing.h"

#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vl {

void OpenModuleRing::paint(QPainter& painter, const QRectF& shape, double cornerRadius) {
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The shadow as widening strokes that fade outwards, reaching glowRadius beyond the line: their
    // alphas pile up to about the glow's opacity at the line and thin out towards the edge.
    QColor glow = Theme::yellow();
    constexpr int steps = 3;
    for (int i = steps; i >= 1; --i) {
        glow.setAlphaF(float(glowOpacity / steps * 0.6));
        painter.setPen(QPen(glow, lineWidth + 2 * glowRadius * i / steps, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    painter.setPen(QPen(Theme::yellow(), lineWidth));
    painter.drawPath(path);
    painter.restore();
}

} // namespace vl
