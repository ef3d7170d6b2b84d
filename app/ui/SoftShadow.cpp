#include "app/ui/SoftShadow.h"

#include <QPainter>

namespace vl {

void paintSoftShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, int spread, QPointF offset, qreal opacity) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // One ring every two points, each a share of the opacity that grows towards the shape; the
    // shares are scaled to the number of rings so that every spread gives the same depth inside.
    const int rings = (spread + 1) / 2;
    const qreal share = rings > 0 ? 6.0 / (4.0 * rings) : 0;
    for (int i = spread; i >= 1; i -= 2) {
        painter.setBrush(QColor(0, 0, 0, int(opacity * 255 * (1.0 - i / (spread + 1.0)) * share)));
        painter.drawRoundedRect(shape.translated(offset).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), cornerRadius + i / 2.0,
                                cornerRadius + i / 2.0);
    }
    painter.restore();
}

} // namespace vl
