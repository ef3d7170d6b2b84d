#include "app/ui/WindowFit.h"

#include <QStringList>
#include <algorithm>

namespace vl {

WindowFit fitWindow(const QRect& available, const QMargins& frame, QSize wanted, QSize minimum,
                    const std::optional<QRect>& saved) {
    // The room left for the window itself once its frame is inside the area.
    const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                     std::max(1, available.height() - frame.top() - frame.bottom()));
    const QSize least = minimum.expandedTo({0, 0}).boundedTo(room);
    const bool keepsSaved = saved && saved->isValid() && saved->marginsAdded(frame).intersects(available);
    const QSize size = (keepsSaved ? saved->size() : wanted).boundedTo(room).expandedTo(least);
    const QSize framed = size.grownBy(frame);

    QPoint corner; // the frame's top-left corner
    if (keepsSaved) {
        const QPoint savedCorner = saved->topLeft() - QPoint(frame.left(), frame.top());
        // Moved in at the far edges first, then at the near ones: a frame wider than the area (a frame
        // alone past the area) starts at the area's near edge.
        corner = {std::max(available.left(),
                           std::min(savedCorner.x(), available.left() + available.width() - framed.width())),
                  std::max(available.top(), std::min(savedCorner.y(), available.top() + available.height() -
                                                                          framed.height()))};
    } else {
        corner = {available.left() + (available.width() - framed.width()) / 2,
                  available.top() + (available.height() - framed.height()) / 2};
    }
    return {QRect(corner + QPoint(frame.left(), frame.top()), size), least};
}

QString windowGeometryText(const QRect& geometry) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(geometry.x())
        .arg(geometry.y())
        .arg(geometry.width())
        .arg(geometry.height());
}

std::optional<QRect> windowGeometryFromText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Whole numbers written by the C locale's rules, whatever the process locale.
        numbers[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    const QRect geometry(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (geometry.width() <= 0 || geometry.height() <= 0) return std::nullopt;
    return geometry;
}

} // namespace vl
