/*
 * Draws a handful of symbols as vector paths on a 24-unit grid. paintModuleSymbol first defers to
 * the application's icon set. Otherwise it moves and scales the painter so the grid fills a square
 * on the box's shorter side, then picks a branch by name. circledMark produces the filled
 * "circle.fill" variants by cutting a stroked mark out of a disc. hasModuleSymbol answers for both
 * sets, and moduleSymbolIcon wraps paintModuleSymbol in a button icon at semibold weight.
 */
#include "app/ownmodules/ModuleSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <initializer_list>
#include <string>

namespace vl {
namespace {

// These must match the names paintModuleSymbol's branches handle. "chevron.left.small" shares the
// plain left chevron's drawing.
constexpr std::array<std::string_view, 12> ownNames{
    "arrow.right",         "arrow.turn.down.right",        "chevron.left",     "chevron.right",
    "music.note.list",     "waveform",                     "rectangle.on.rectangle",
    "arrow.down.right.circle.fill", "arrow.up.right.circle.fill", "checkmark.circle.fill", "circle",
    "chevron.left.small"};

// The first point opens the path and each later one extends it. An empty list gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first) path.moveTo(point);
        else path.lineTo(point);
        first = false;
    }
    return path;
}

// Stroke widths in grid units, scaled with the symbol. The return after the switch covers values
// outside the enum.
qreal widthOf(IconWeight weight) {
    switch (weight) {
    case IconWeight::regular: return 1.8;
    case IconWeight::semibold: return 2.15;
    case IconWeight::bold: return 2.5;
    }
    return 1.8;
}

// A filled circle with a mark cut out of it (drawn in the clear).
void circledMark(QPainter& painter, const QPainterPath& mark, const QColor& colour, qreal width) {
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10.5, 10.5);
    QPainterPathStroker stroker;
    // The cut is 1.1 times the pen width, so the gap in the disc is a little wider than a stroked
    // line.
    stroker.setWidth(width * 1.1);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Subtracting leaves the mark transparent, letting whatever lies beneath show through the
    // disc.
    painter.fillPath(disc.subtracted(stroker.createStroke(mark)), colour);
}

} // namespace

bool hasModuleSymbol(std::string_view name) {
    for (std::string_view own : ownNames)
        if (own == name) return true;
    // Names of the own set answer first, without consulting the application's set.
    return iconNamed(name).has_value();
}

void paintModuleSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& colour,
                       IconWeight weight) {
    // The application's set wins for any name it knows, even one also in ownNames.
    if (const auto icon = iconNamed(name)) return paintIcon(painter, *icon, box, colour, QColor(), weight);
    const qreal side = std::min(box.width(), box.height());
    // A box with no area draws nothing. The check comes before save so there is no state to
    // restore.
    if (side <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Example: a 48×32 box at the origin gives side 32, a shift to (8, 0) and a scale of 32/24.
    // The 24-unit grid then fills a centred 32×32 square.
    painter.translate(box.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 24, side / 24);
    const qreal w = widthOf(weight);
    QPen pen(colour, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == "arrow.right") {
        painter.drawPath(polyline({{3.5, 12}, {20, 12}}));
        painter.drawPath(polyline({{13.5, 5.5}, {20, 12}, {13.5, 18.5}}));
    } else if (name == "arrow.turn.down.right") {
        QPainterPath path;
        path.moveTo(5, 3.5);
        path.lineTo(5, 11);
        path.quadTo(5, 16, 10, 16);
        path.lineTo(20, 16);
        painter.drawPath(path);
        painter.drawPath(polyline({{14.5, 10.5}, {20, 16}, {14.5, 21.5}}));
    } else if (name == "chevron.left" || name == "chevron.left.small") {
        painter.drawPath(polyline({{15.5, 4.5}, {8, 12}, {15.5, 19.5}}));
    } else if (name == "chevron.right") {
        painter.drawPath(polyline({{8.5, 4.5}, {16, 12}, {8.5, 19.5}}));
    } else if (name == "music.note.list") {
        // Three list lines at y 5, 10 and 15. Only the top one reaches x 13; the lower two stop at
        // 9.5, leaving room for the note head.
        for (const qreal y : {5.0, 10.0, 15.0}) painter.drawLine(QPointF(2.5, y), QPointF(y == 5.0 ? 13 : 9.5, y));
        painter.drawPath(polyline({{16.5, 17.5}, {16.5, 3.5}, {21.5, 5}}));
        // The note head is a filled ellipse with no outline, unlike the stroked lines.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(13.8, 17.8), 3.1, 2.6);
    } else if (name == "waveform") {
        // Nine bars spaced 2.25 units apart from x 3 to 21, each centred on y 12 with the height
        // listed.
        const std::array<qreal, 9> heights{4, 9, 15, 8, 18, 11, 6, 12, 5};
        for (std::size_t i = 0; i < heights.size(); ++i) {
            const qreal x = 3 + qreal(i) * 2.25;
            painter.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
        }
    } else if (name == "rectangle.on.rectangle") {
        // Front rectangle. The back one is an open outline that stops short of the front
        // rectangle, so it reads as lying behind it.
        painter.drawRoundedRect(QRectF(7.5, 3.5, 14, 11), 2.5, 2.5);
        QPainterPath back;
        back.moveTo(4.5, 8);
        back.lineTo(2.5, 8);
        back.lineTo(2.5, 20.5);
        back.lineTo(16.5, 20.5);
        back.lineTo(16.5, 17.5);
        painter.drawPath(back);
    } else if (name == "arrow.down.right.circle.fill") {
        QPainterPath mark = polyline({{8, 8}, {16, 16}});
        mark.addPath(polyline({{9.5, 16}, {16, 16}, {16, 9.5}}));
        circledMark(painter, mark, colour, w);
    } else if (name == "arrow.up.right.circle.fill") {
        QPainterPath mark = polyline({{8, 16}, {16, 8}});
        mark.addPath(polyline({{9.5, 8}, {16, 8}, {16, 14.5}}));
        circledMark(painter, mark, colour, w);
    } else if (name == "checkmark.circle.fill") {
        circledMark(painter, polyline({{7.5, 12.5}, {10.8, 15.8}, {16.8, 8.5}}), colour, w);
    } else if (name == "circle") {
        painter.drawEllipse(QPointF(12, 12), 10, 10);
    }
    // Restores in every case, including a name no branch draws.
    painter.restore();
}

QIcon moduleSymbolIcon(std::string_view name, const QColor& colour) {
    const std::string kept(name);
    // Copies the name into a std::string, since the icon paints later and the viewed characters
    // may no longer exist by then.
    return paintedIcon([kept](QPainter& painter, const QRectF& box, const QColor& tint) {
        paintModuleSymbol(painter, kept, box, tint, IconWeight::semibold);
    }, colour);
}

} // namespace vl
