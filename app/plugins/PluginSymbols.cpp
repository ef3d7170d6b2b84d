/*
 * Draws the plug-in symbols as filled areas, not pen strokes: symbolArea builds each one on a
 * 24-unit grid, turning outlines into areas with stroked, adding solid parts as they are and
 * joining everything with united. paintPluginSymbol scales that grid into the largest centred
 * square of a box and fills it with one colour, and pluginSymbolIcon hands the same painting to
 * paintedIcon.
 */
#include "app/plugins/PluginSymbols.h"

#include "app/ui/Icons.h"

#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>

namespace vl {

namespace {

QPainterPath stroked(const QPainterPath& path, qreal width = 1.8) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

// The symbol's area on the 24-unit grid.
QPainterPath symbolArea(PluginSymbol symbol) {
    QPainterPath area;
    switch (symbol) {
    case PluginSymbol::puzzlepieceExtension: {
        // A square piece with a knob on its top and on its right side.
        QPainterPath piece;
        piece.moveTo(4, 8);
        piece.lineTo(9, 8);
        // Qt counts angles anticlockwise from three o'clock, and a negative span runs clockwise:
        // the knob starts at 200°, near (9.2, 7.4), and sweeps 220° over the top to 340°, near
        // (13.8, 7.4).
        piece.arcTo(QRectF(9, 4, 5, 5), 200, -220);
        piece.lineTo(18, 8);
        piece.lineTo(18, 12);
        piece.arcTo(QRectF(17, 11.5, 5, 5), 110, -220);
        piece.lineTo(18, 20);
        piece.lineTo(4, 20);
        piece.closeSubpath();
        area = stroked(piece);
        break;
    }
    case PluginSymbol::arrowClockwise: {
        QPainterPath arc;
        // Puts the start on the circle at 60° without drawing, so no line runs in from the path's
        // origin.
        arc.arcMoveTo(QRectF(4, 4, 16, 16), 60);
        arc.arcTo(QRectF(4, 4, 16, 16), 60, -300); // clockwise, ending at the top left
        area = stroked(arc);
        QPainterPath head; // pointing on, to the right
        head.moveTo(5.6, 2.2);
        head.lineTo(8.6, 5.1);
        head.lineTo(5.6, 8.0);
        area = area.united(stroked(head));
        break;
    }
    case PluginSymbol::minusCircle: {
        QPainterPath circle;
        circle.addEllipse(QRectF(3, 3, 18, 18));
        QPainterPath bar;
        bar.moveTo(8, 12);
        bar.lineTo(16, 12);
        area = stroked(circle).united(stroked(bar));
        break;
    }
    case PluginSymbol::dialMedium: {
        QPainterPath circle;
        circle.addEllipse(QRectF(3.5, 3.5, 17, 17));
        QPainterPath pointer;
        pointer.moveTo(12, 12);
        pointer.lineTo(12, 6.5);
        area = stroked(circle).united(stroked(pointer, 2.2));
        for (int tick = 0; tick < 2; ++tick) {
            QPainterPath dot;
            // Filled circles of radius 1, added without stroking so they stay solid dots.
            dot.addEllipse(QPointF(tick == 0 ? 6.2 : 17.8, 17.5), 1, 1);
            area = area.united(dot);
        }
        break;
    }
    case PluginSymbol::pianokeys: {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        area = stroked(frame);
        for (const qreal x : {9.0, 15.0}) {
            QPainterPath line;
            line.moveTo(x, 13);
            line.lineTo(x, 20);
            area = area.united(stroked(line, 1.4));
        }
        for (const qreal x : {7.0, 13.0}) {
            QPainterPath key;
            // The black keys are filled, unstroked, from the frame's top down to 13.5, just past
            // where the key lines start.
            key.addRoundedRect(QRectF(x, 4, 4, 9.5), 0.8, 0.8);
            area = area.united(key);
        }
        break;
    }
    }
    // A symbol with no case here gives an empty path, which paints nothing.
    return area;
}

} // namespace

void paintPluginSymbol(QPainter& painter, PluginSymbol symbol, const QRectF& box, const QColor& colour) {
    // The shorter side keeps the symbol square: a 40×24 box gives side 24, scale 1, and a grid
    // starting 8 units from the left.
    const qreal side = std::min(box.width(), box.height());
    // Saved so that the translation, scale and render hint do not stay on the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24, side / 24);
    // simplified merges the intersecting pieces so that overlapping parts fill as one area.
    painter.fillPath(symbolArea(symbol).simplified(), colour);
    painter.restore();
}

QIcon pluginSymbolIcon(PluginSymbol symbol, const QColor& colour) {
    // The symbol is painted with the ink that paintedIcon passes in, so colour reaches it only by
    // way of paintedIcon.
    return paintedIcon([symbol](QPainter& painter, const QRectF& box, const QColor& ink) { paintPluginSymbol(painter, symbol, box, ink); },
                       colour);
}

} // namespace vl
