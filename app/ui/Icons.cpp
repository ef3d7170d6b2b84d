// The symbols' drawings. Each is drawn on a 24 × 24 grid, y downwards, with strokes of the weight's
// width and round ends; overlapping outlines are cut apart rather than drawn over one another, so a
// symbol looks the same on any background.
#include "app/ui/Icons.h"

#include <QIconEngine>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>

#include <array>
#include <cmath>
#include <numbers>

namespace vl {

namespace {

// Pairs an Icon with its dotted symbol name. The names table is the one list that iconName(),
// iconNamed() and allIcons() read.
struct Named {
    Icon icon;
    std::string_view name;
};

// The order here is the order allIcons() gives. An Icon left out of this table gets an empty name
// and is missing from allIcons(); a name listed twice makes iconNamed() return the first match.
constexpr Named names[] = {
    {Icon::appleLogo, "apple.logo"},
    {Icon::arrowClockwise, "arrow.clockwise"},
    {Icon::arrowCounterclockwise, "arrow.counterclockwise"},
    {Icon::arrowDown, "arrow.down"},
    {Icon::arrowLeftAndRight, "arrow.left.and.right"},
    {Icon::arrowTriangleSwap, "arrow.triangle.swap"},
    {Icon::arrowTurnLeftDown, "arrow.turn.left.down"},
    {Icon::arrowUp, "arrow.up"},
    {Icon::arrowUpCircleFill, "arrow.up.circle.fill"},
    {Icon::arrowUpLeftAndArrowDownRight, "arrow.up.left.and.arrow.down.right"},
    {Icon::arrowUturnBackward, "arrow.uturn.backward"},
    {Icon::arrowUturnForward, "arrow.uturn.forward"},
    {Icon::backwardFill, "backward.fill"},
    {Icon::book, "book"},
    {Icon::bubbleLeftAndBubbleRight, "bubble.left.and.bubble.right"},
    {Icon::cableConnector, "cable.connector"},
    {Icon::checkmark, "checkmark"},
    {Icon::checkmarkCircle, "checkmark.circle"},
    {Icon::checkmarkCircleFill, "checkmark.circle.fill"},
    {Icon::checkmarkSealFill, "checkmark.seal.fill"},
    {Icon::chevronDown, "chevron.down"},
    {Icon::chevronDownCircleFill, "chevron.down.circle.fill"},
    {Icon::chevronLeft, "chevron.left"},
    {Icon::chevronLeftForwardslashChevronRight, "chevron.left.forwardslash.chevron.right"},
    {Icon::chevronUp, "chevron.up"},
    {Icon::circleHexagongrid, "circle.hexagongrid"},
    {Icon::dialMedium, "dial.medium"},
    {Icon::dialMediumFill, "dial.medium.fill"},
    {Icon::docOnDoc, "doc.on.doc"},
    {Icon::ellipsis, "ellipsis"},
    {Icon::ellipsisCircle, "ellipsis.circle"},
    {Icon::exclamationmarkTriangle, "exclamationmark.triangle"},
    {Icon::exclamationmarkTriangleFill, "exclamationmark.triangle.fill"},
    {Icon::eye, "eye"},
    {Icon::eyeSlash, "eye.slash"},
    {Icon::eyeSlashFill, "eye.slash.fill"},
    {Icon::flag, "flag"},
    {Icon::flagFill, "flag.fill"},
    {Icon::folder, "folder"},
    {Icon::forwardFill, "forward.fill"},
    {Icon::globe, "globe"},
    {Icon::handPointUpLeftFill, "hand.point.up.left.fill"},
    {Icon::handRaised, "hand.raised"},
    {Icon::handTap, "hand.tap"},
    {Icon::infoCircle, "info.circle"},
    {Icon::keyboard, "keyboard"},
    {Icon::link, "link"},
    {Icon::listBulletClipboard, "list.bullet.clipboard"},
    {Icon::macwindow, "macwindow"},
    {Icon::minus, "minus"},
    {Icon::minusCircle, "minus.circle"},
    {Icon::pauseFill, "pause.fill"},
    {Icon::pencil, "pencil"},
    {Icon::personCropCircle, "person.crop.circle"},
    {Icon::personCropCircleBadgePlus, "person.crop.circle.badge.plus"},
    {Icon::personSlash, "person.slash"},
    {Icon::photo, "photo"},
    {Icon::pianokeys, "pianokeys"},
    {Icon::playCircle, "play.circle"},
    {Icon::playFill, "play.fill"},
    {Icon::playRectangle, "play.rectangle"},
    {Icon::playRectangleFill, "play.rectangle.fill"},
    {Icon::plus, "plus"},
    {Icon::plusCircleFill, "plus.circle.fill"},
    {Icon::plusSquareOnSquare, "plus.square.on.square"},
    {Icon::puzzlepieceExtension, "puzzlepiece.extension"},
    {Icon::questionmarkBubbleFill, "questionmark.bubble.fill"},
    {Icon::questionmarkCircle, "questionmark.circle"},
    {Icon::rectangleOnRectangle, "rectangle.on.rectangle"},
    {Icon::rectangleSplit1x2, "rectangle.split.1x2"},
    {Icon::rectangleSplit2x1, "rectangle.split.2x1"},
    {Icon::repeat, "repeat"},
    {Icon::sidebarTrailing, "sidebar.trailing"},
    {Icon::sliderHorizontal3, "slider.horizontal.3"},
    {Icon::sparkles, "sparkles"},
    {Icon::speakerSlashFill, "speaker.slash.fill"},
    {Icon::speakerWave2Fill, "speaker.wave.2.fill"},
    {Icon::squareGrid2x2, "square.grid.2x2"},
    {Icon::squareStack, "square.stack"},
    {Icon::squareStack3dUp, "square.stack.3d.up"},
    {Icon::squareStack3dUpFill, "square.stack.3d.up.fill"},
    {Icon::stopFill, "stop.fill"},
    {Icon::switch2, "switch.2"},
    {Icon::tablecells, "tablecells"},
    {Icon::textformat, "textformat"},
    {Icon::trash, "trash"},
    {Icon::wifiExclamationmark, "wifi.exclamationmark"},
    {Icon::xmark, "xmark"},
};

// Built at compile time by an immediately called lambda that copies the icons of names in order,
// so it always has the same length and order as names.
constexpr auto allIconList = [] {
    std::array<Icon, std::size(names)> icons{};
    for (std::size_t i = 0; i < icons.size(); ++i) icons[i] = names[i].icon;
    return icons;
}();

// One symbol being drawn: the painter already maps the 24-unit grid onto the box.
class Canvas {
public:
    // Holds the painter by reference, so it must not outlive the painter. ink is the symbol's
    // colour; ground is a second colour, where an invalid QColor means there is none; width is the
    // stroke width in grid units.
    Canvas(QPainter& painter, QColor ink, QColor ground, qreal width)
        : painter_(painter), ink_(ink), ground_(ground), width_(width) {}

    qreal width() const { return width_; }
    // A default-constructed QColor is invalid, so paintIcon()'s default secondary colour leaves a
    // symbol in one colour.
    bool hasGround() const { return ground_.isValid(); }

    // The area a stroke of the path covers.
    QPainterPath outline(const QPainterPath& path, qreal width = 0) const {
        // A width of 0 or less falls back to the canvas width. simplified() merges overlapping
        // pieces into one area, so later unions and subtractions work on clean outlines. At
        // regular weight (1.7) the line from (12, 4) to (12, 20) becomes a band 1.7 wide from y
        // 3.15 to 20.85, with round ends.
        QPainterPathStroker stroker;
        stroker.setWidth(width > 0 ? width : width_);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        return stroker.createStroke(path).simplified();
    }
    // Strokes the path, leaving out what lies inside `cut`.
    void stroke(const QPainterPath& path, const QPainterPath& cut = {}) { fill(outline(path), cut); }
    // Fills the area in the ink colour, leaving out what lies inside `cut`.
    void fill(const QPainterPath& area, const QPainterPath& cut = {}) { fillWith(area, cut, ink_); }
    // Fills the area in the ground colour (the ink colour when there is none).
    void fillGround(const QPainterPath& area, const QPainterPath& cut = {}) {
        // Without a ground colour, the disc of a two-colour symbol is still drawn, in ink.
        fillWith(area, cut, hasGround() ? ground_ : ink_);
    }

private:
    void fillWith(const QPainterPath& area, const QPainterPath& cut, const QColor& colour) {
        // The subtraction is skipped when there is nothing to cut.
        painter_.fillPath(cut.isEmpty() ? area : area.subtracted(cut), colour);
    }

    QPainter& painter_;
    QColor ink_, ground_;
    qreal width_;
};

// The first point starts the path and each later one adds a line to it. An empty list gives an
// empty path.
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

// Closing the path joins the last point back to the first, so a stroke draws the closing side too,
// with a round join.
QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path = polyline(points);
    path.closeSubpath();
    return path;
}

QPainterPath circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// Qt's default size mode applies here, so the radius is in grid units, not a percentage of the
// rectangle.
QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    return path;
}

// A zero vector is returned as it is, which avoids a division by zero; arrowHead() then collapses
// onto its tip.
QPointF unit(QPointF v) {
    const qreal length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : v;
}

// The open head of an arrow whose tip is at `tip`, pointing along `direction`.
QPainterPath arrowHead(QPointF tip, QPointF direction, qreal size = 4.2) {
    // n is d turned by a right angle, and each arm end lies `size` back along d and `size` to one
    // side, so the arms meet the shaft at 45°. A tip of (19, 8), direction (1, 0) and size 3.6
    // give ends (15.4, 11.6) and (15.4, 4.4).
    const QPointF d = unit(direction), n(-d.y(), d.x());
    return polyline({tip - d * size + n * size, tip, tip - d * size - n * size});
}

// A point of a circle at an angle in degrees, counter-clockwise from three o'clock as seen.
QPointF onCircle(QPointF centre, qreal radius, qreal degrees) {
    // The sine is negated because y grows downwards, so positive angles turn counter-clockwise on
    // screen: 90° at radius 10 from (12, 12) gives (12, 2), straight up.
    const qreal a = degrees * std::numbers::pi / 180;
    return centre + QPointF(std::cos(a), -std::sin(a)) * radius;
}

// A four-pointed star with curved sides.
QPainterPath star(QPointF c, qreal s) {
    QPainterPath path;
    // Each side is a quadratic curve whose control point sits k from the centre, pulling the side
    // inwards. A star of size 7.5 has k = 1.35.
    const qreal k = 0.18 * s;
    path.moveTo(c.x(), c.y() - s);
    path.quadTo(c.x() + k, c.y() - k, c.x() + s, c.y());
    path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + s);
    path.quadTo(c.x() - k, c.y() + k, c.x() - s, c.y());
    path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - s);
    path.closeSubpath();
    return path;
}

// A bar from y 9.2 to 14 at 1.1 stroke widths and a dot of radius 0.7 widths, merged into one area
// so that callers can fill it or cut it out.
QPainterPath exclamation(Canvas& c) {
    QPainterPath mark = c.outline(polyline({{12, 9.2}, {12, 14}}), c.width() * 1.1);
    mark.addPath(circle({12, 17.2}, c.width() * 0.7));
    return mark.simplified();
}

// The apex is at the middle x and at y1. Passing y1 above y0 turns it into an upward chevron, as
// chevronUp does.
QPainterPath chevronDownPath(qreal x0, qreal y0, qreal x1, qreal y1) {
    return polyline({{x0, y0}, {(x0 + x1) / 2, y1}, {x1, y0}});
}

// Drawn pointing backwards: right from (5, 8.5) to 14, a half circle clockwise down to (14, 18.5),
// then back left to 9. The arrow head goes at the (5, 8.5) end.
QPainterPath uturn(bool backward) {
    QPainterPath path;
    path.moveTo(5, 8.5);
    path.lineTo(14, 8.5);
    path.arcTo(QRectF(9, 8.5, 10, 10), 90, -180);
    path.lineTo(9, 18.5);
    // Maps x to 24 − x, mirroring the path across the grid's vertical middle for the forward
    // variant.
    if (!backward) path = QTransform(-1, 0, 0, 1, 24, 0).map(path);
    return path;
}

// A rectangle from x to x + 4 between y 9 and 15, with a cone widening to x + 9 across y 4.5 to
// 19.5.
QPainterPath speaker(qreal x) {
    return polygon({{x, 9}, {x + 4, 9}, {x + 9, 4.5}, {x + 9, 19.5}, {x + 4, 15}, {x, 15}});
}

// Every case draws on the 24-unit grid that paintIcon() has set up. The switch has no default, so
// a value without a case leaves the box blank.
void draw(Canvas& c, Icon icon) {
    const qreal w = c.width();
    switch (icon) {
    // The arc starts at 60° and sweeps 300° clockwise, ending at 120°, the upper left. Arc and
    // head are united and filled once, so their overlap is not painted twice under translucent
    // ink.
    case Icon::arrowClockwise: {
        // Turning clockwise from the upper right round to the upper left, the head pointing on.
        const QRectF round(4, 4, 16, 16);
        QPainterPath arc;
        arc.arcMoveTo(round, 60);
        arc.arcTo(round, 60, -300);
        c.fill(c.outline(arc).united(c.outline(polyline({{5.6, 2.2}, {8.6, 5.1}, {5.6, 8}}))));
        break;
    }
    // Starts at 160° and sweeps 300° counter-clockwise, ending at 460°, that is 100°, just left of
    // the top. The head's direction (−sin, −cos) of 100° is the counter-clockwise tangent there,
    // about (−0.98, 0.17).
    case Icon::arrowCounterclockwise: {
        // Turning counter-clockwise from the upper left round to the top.
        const QRectF round(5, 6, 14, 14);
        QPainterPath arc;
        arc.arcMoveTo(round, 160);
        arc.arcTo(round, 160, 300);
        c.stroke(arc);
        const qreal end = 100 * std::numbers::pi / 180;
        c.stroke(arrowHead(onCircle(round.center(), 7, 100), {-std::sin(end), -std::cos(end)}, 3.2));
        break;
    }
    // Two shafts with heads at opposite ends, the upper pointing right and the lower pointing
    // left.
    case Icon::arrowTriangleSwap:
        c.stroke(polyline({{5, 8}, {19, 8}}));
        c.stroke(arrowHead({19, 8}, {1, 0}, 3.6));
        c.stroke(polyline({{19, 16}, {5, 16}}));
        c.stroke(arrowHead({5, 16}, {-1, 0}, 3.6));
        break;
    case Icon::arrowTurnLeftDown: {
        QPainterPath path;
        path.moveTo(19, 6);
        path.lineTo(11, 6);
        path.quadTo(7, 6, 7, 10);
        path.lineTo(7, 19.5);
        c.stroke(path);
        c.stroke(arrowHead({7, 19.5}, {0, 1}, 3.8));
        break;
    }
    // Each arrow is a short diagonal shaft and an L-shaped head at its outer corner.
    case Icon::arrowUpLeftAndArrowDownRight:
        c.stroke(polyline({{5, 5}, {10.5, 10.5}}));
        c.stroke(polyline({{5, 11}, {5, 5}, {11, 5}}));
        c.stroke(polyline({{19, 19}, {13.5, 13.5}}));
        c.stroke(polyline({{19, 13}, {19, 19}, {13, 19}}));
        break;
    case Icon::arrowUturnBackward:
    case Icon::arrowUturnForward: {
        const bool backward = icon == Icon::arrowUturnBackward;
        c.stroke(uturn(backward));
        c.stroke(arrowHead(backward ? QPointF(5, 8.5) : QPointF(19, 8.5), {backward ? -1.0 : 1.0, 0}, 3.8));
        break;
    }
    case Icon::book:
        c.stroke(polygon({{2.5, 5.5}, {11, 7}, {11, 19.5}, {2.5, 18}}));
        c.stroke(polygon({{21.5, 5.5}, {13, 7}, {13, 19.5}, {21.5, 18}}));
        break;
    // Each bubble's tail is merged into its body by simplified() before the cut.
    case Icon::bubbleLeftAndBubbleRight: {
        QPainterPath left = roundedRect(2, 3.5, 13, 9.5, 3.5);
        left.addPath(polygon({{4.5, 11}, {4, 16}, {9, 12.5}}));
        QPainterPath right = roundedRect(9, 10.5, 13, 9.5, 3.5);
        right.addPath(polygon({{19.5, 18}, {20, 22}, {15, 19.5}}));
        right = right.simplified();
        left = left.simplified();
        // The back bubble is cut by the front bubble and by a band 3 widths wide round it. The
        // band reaches 1.5 widths out and the front stroke 0.5, which leaves a gap of one stroke
        // width: 1.7 at regular weight.
        c.stroke(left, right.united(c.outline(right, w * 3)));
        c.stroke(right);
        break;
    }
    case Icon::cableConnector:
        c.stroke(roundedRect(7, 8, 10, 8.5, 2));
        c.stroke(polyline({{10, 3.5}, {10, 8}}));
        c.stroke(polyline({{14, 3.5}, {14, 8}}));
        c.stroke(polyline({{12, 16.5}, {12, 21}}));
        break;
    case Icon::checkmark: c.stroke(polyline({{5, 12.5}, {10, 17.5}, {19, 6.5}})); break;
    case Icon::checkmarkCircle:
        c.stroke(circle({12, 12}, 9.5));
        c.stroke(polyline({{7.8, 12.3}, {10.8, 15.3}, {16.3, 8.7}}));
        break;
    case Icon::chevronDown: c.stroke(chevronDownPath(5.5, 8.5, 18.5, 15.5)); break;
    case Icon::chevronUp: c.stroke(chevronDownPath(5.5, 15.5, 18.5, 8.5)); break;
    // With a ground colour, the disc is filled in it and the mark in ink on top. Without one, the
    // mark is cut out of an ink disc so the background shows through. The plus, arrow-up and
    // checkmark discs do the same.
    case Icon::chevronDownCircleFill: {
        const QPainterPath mark = c.outline(chevronDownPath(7.5, 10, 16.5, 15), w * 1.15);
        if (c.hasGround()) {
            c.fillGround(circle({12, 12}, 10.5));
            c.fill(mark);
        } else {
            c.fill(circle({12, 12}, 10.5), mark);
        }
        break;
    }
    case Icon::chevronLeftForwardslashChevronRight:
        c.stroke(polyline({{8, 6.5}, {2.5, 12}, {8, 17.5}}));
        c.stroke(polyline({{14, 4.5}, {10, 19.5}}));
        c.stroke(polyline({{16, 6.5}, {21.5, 12}, {16, 17.5}}));
        break;
    // A centre dot and six dots at radius 5.2, placed at 30° and every 60° after.
    case Icon::circleHexagongrid: {
        c.stroke(circle({12, 12}, 10));
        QPainterPath dots = circle({12, 12}, 1.7);
        for (int i = 0; i < 6; ++i) dots.addPath(circle(onCircle({12, 12}, 5.2, 30 + 60 * i), 1.7));
        c.fill(dots);
        break;
    }
    // Tick angles are measured clockwise from the top; 90 − degrees turns them into onCircle's
    // counter-clockwise-from-three-o'clock, so 0 gives 90°, straight up, and 67.5 gives 22.5°.
    // Each tick runs from radius 9.3 to 10.6.
    case Icon::dialMedium:
    case Icon::dialMediumFill: {
        // A dial with its pointer turned a little past the top, and five ticks round it.
        const QPointF centre(12, 12);
        QPainterPath ticks;
        for (const qreal degrees : {-135.0, -67.5, 0.0, 67.5, 135.0}) {
            const QPointF along = onCircle({0, 0}, 1, 90 - degrees);
            ticks.addPath(c.outline(polyline({centre + along * 9.3, centre + along * 10.6}), w * 0.88));
        }
        const QPainterPath body = circle(centre, 7.4);
        const QPainterPath pointer = polyline({centre, centre + QPointF(3.4, -4.45)});
        // The filled dial is a solid disc with the pointer cut out of it; the plain one unites the
        // disc's ring, the pointer and the ticks into one fill.
        if (icon == Icon::dialMediumFill) c.fill(body.united(ticks.simplified()), c.outline(pointer));
        else c.fill(c.outline(body).united(c.outline(pointer)).united(ticks.simplified()));
        break;
    }
    case Icon::docOnDoc: {
        const QPainterPath front = roundedRect(9, 7.5, 11.5, 14, 2.5);
        // The back sheet is cut the same way as the back bubble, leaving a gap of one stroke width
        // round the front sheet.
        c.stroke(roundedRect(3.5, 2.5, 11.5, 14, 2.5), front.united(c.outline(front, w * 3)));
        c.stroke(front);
        break;
    }
    case Icon::exclamationmarkTriangle:
    case Icon::exclamationmarkTriangleFill: {
        const QPainterPath triangle = polygon({{12, 3}, {22, 20.5}, {2, 20.5}});
        if (icon == Icon::exclamationmarkTriangle) {
            c.stroke(triangle);
            c.fill(exclamation(c));
        } else {
            // The filled triangle is united with its own stroke outline, so it has the same
            // rounded size as the outlined one, and the mark is cut out of it.
            c.fill(triangle.united(c.outline(triangle)), exclamation(c));
        }
        break;
    }
    case Icon::keyboard: {
        c.stroke(roundedRect(2, 5.5, 20, 13.5, 2.5));
        QPainterPath keys;
        // Two rows of five square keys, each 1.8 wide, with a stroked line below for the space
        // bar.
        for (const qreal y : {9.3, 12.3})
            for (const qreal x : {6.0, 9.0, 12.0, 15.0, 18.0}) keys.addRect(QRectF(x - 0.9, y - 0.9, 1.8, 1.8));
        c.fill(keys);
        c.stroke(polyline({{8.5, 15.5}, {15.5, 15.5}}));
        break;
    }
    case Icon::link: {
        // Rotating by −45° about the grid's centre turns it counter-clockwise on screen, so the
        // two horizontal links rise to the right.
        const QTransform turn = QTransform().translate(12, 12).rotate(-45).translate(-12, -12);
        c.stroke(turn.map(roundedRect(3, 9.3, 11, 5.4, 2.7)));
        c.stroke(turn.map(roundedRect(10, 9.3, 11, 5.4, 2.7)));
        break;
    }
    case Icon::macwindow: {
        c.stroke(roundedRect(2, 4, 20, 16, 2.5));
        c.stroke(polyline({{2, 8.5}, {22, 8.5}}));
        QPainterPath lights = circle({5, 6.2}, 0.8);
        lights.addPath(circle({7.4, 6.2}, 0.8));
        lights.addPath(circle({9.8, 6.2}, 0.8));
        c.fill(lights);
        break;
    }
    case Icon::minusCircle:
        // Ring and bar are united so their overlap is painted once.
        c.fill(c.outline(circle({12, 12}, 9)).united(c.outline(polyline({{8, 12}, {16, 12}}))));
        break;
    case Icon::pencil:
        c.stroke(polygon({{3.5, 20.5}, {4.8, 15.4}, {15.6, 4.6}, {19.4, 8.4}, {8.6, 19.2}}));
        c.stroke(polyline({{13.3, 6.9}, {17.1, 10.7}}));
        break;
    case Icon::photo: {
        c.stroke(roundedRect(2, 4, 20, 16, 2.5));
        c.stroke(polyline({{4.5, 17.5}, {9.5, 11.5}, {13.5, 15.5}, {16, 13}, {19.5, 17}}));
        c.fill(circle({16, 8.7}, 1.8));
        break;
    }
    case Icon::pianokeys: {
        // A keyboard from above: the frame, two black keys from its top and the gaps below them.
        QPainterPath keys = c.outline(roundedRect(3, 4, 18, 16, 2));
        // The gaps between the white keys are thinner strokes, 0.82 widths, running from y 13 to
        // the bottom edge; the black keys are filled rectangles hanging from the top edge.
        for (const qreal x : {9.0, 15.0}) keys = keys.united(c.outline(polyline({{x, 13}, {x, 20}}), w * 0.82));
        for (const qreal x : {7.0, 13.0}) keys = keys.united(roundedRect(x, 4, 4, 9.5, 0.8));
        c.fill(keys);
        break;
    }
    case Icon::playCircle:
        c.stroke(circle({12, 12}, 10));
        c.fill(polygon({{9.8, 7.8}, {16.6, 12}, {9.8, 16.2}}));
        break;
    case Icon::playFill: {
        const QPainterPath triangle = polygon({{6.5, 4}, {20, 12}, {6.5, 20}});
        // United with its outline, so the filled triangle gets round corners and the size a
        // stroked one would have.
        c.fill(triangle.united(c.outline(triangle)));
        break;
    }
    case Icon::plus:
        c.stroke(polyline({{12, 4}, {12, 20}}));
        c.stroke(polyline({{4, 12}, {20, 12}}));
        break;
    case Icon::plusSquareOnSquare: {
        const QPainterPath front = roundedRect(8.5, 8.5, 13, 13, 2.5);
        c.stroke(roundedRect(2.5, 2.5, 13, 13, 2.5), front.united(c.outline(front, w * 3)));
        c.stroke(front);
        c.stroke(polyline({{15, 11.8}, {15, 18.2}}));
        c.stroke(polyline({{11.8, 15}, {18.2, 15}}));
        break;
    }
    case Icon::puzzlepieceExtension: {
        // A square piece with a knob on its top and on its right side.
        QPainterPath piece;
        piece.moveTo(4, 8);
        piece.lineTo(9, 8);
        // Each knob is an arc on a 5 × 5 square, swept 220° clockwise, bulging out of the top edge
        // and then out of the right edge.
        piece.arcTo(QRectF(9, 4, 5, 5), 200, -220);
        piece.lineTo(18, 8);
        piece.lineTo(18, 12);
        piece.arcTo(QRectF(17, 11.5, 5, 5), 110, -220);
        piece.lineTo(18, 20);
        piece.lineTo(4, 20);
        piece.closeSubpath();
        c.stroke(piece);
        break;
    }
    case Icon::questionmarkCircle: {
        c.stroke(circle({12, 12}, 10));
        QPainterPath mark;
        mark.moveTo(9.2, 9.3);
        mark.cubicTo(9.2, 7.4, 10.5, 6.3, 12, 6.3);
        mark.cubicTo(13.7, 6.3, 14.9, 7.5, 14.9, 9);
        mark.cubicTo(14.9, 10.8, 12, 11.3, 12, 13.8);
        c.stroke(mark);
        // The dot's radius follows the stroke width, so it grows with the weight like the curve
        // above it.
        c.fill(circle({12, 17.3}, w * 0.7));
        break;
    }
    case Icon::repeat: {
        QPainterPath top;
        top.moveTo(4, 12.5);
        top.lineTo(4, 10.5);
        top.quadTo(4, 7, 7.5, 7);
        top.lineTo(19.5, 7);
        QPainterPath bottom;
        bottom.moveTo(20, 11.5);
        bottom.lineTo(20, 13.5);
        bottom.quadTo(20, 17, 16.5, 17);
        bottom.lineTo(4.5, 17);
        c.stroke(top);
        // Each bent line ends in an open head pointing along it: right at the top, left at the
        // bottom.
        c.stroke(arrowHead({19.5, 7}, {1, 0}, 3.3));
        c.stroke(bottom);
        c.stroke(arrowHead({4.5, 17}, {-1, 0}, 3.3));
        break;
    }
    case Icon::sidebarTrailing:
        c.stroke(roundedRect(2, 4, 20, 16, 2.5));
        c.stroke(polyline({{15, 4}, {15, 20}}));
        // Two short strokes inside the right-hand panel.
        c.stroke(polyline({{17.5, 8}, {19.3, 8}}));
        c.stroke(polyline({{17.5, 11}, {19.3, 11}}));
        break;
    case Icon::sliderHorizontal3: {
        const qreal knobs[3][2] = {{15.5, 6}, {8, 12}, {13, 18}};
        for (const auto& knob : knobs) {
            const QPainterPath handle = circle({knob[0], knob[1]}, 2.3);
            // Each track is cut round its knob by a band 2.2 widths wide. The band reaches 1.1
            // widths out and the knob's stroke 0.5, which leaves a gap of 0.6 widths; at the cut
            // the track ends square rather than round.
            c.stroke(polyline({{3, knob[1]}, {21, knob[1]}}), handle.united(c.outline(handle, w * 2.2)));
            c.stroke(handle);
        }
        break;
    }
    case Icon::sparkles: {
        // Three stars of sizes 7.5, 3.5 and 2.5, filled together in one call.
        QPainterPath stars = star({9.5, 13.5}, 7.5);
        stars.addPath(star({18, 5.5}, 3.5));
        stars.addPath(star({18.5, 18}, 2.5));
        c.fill(stars);
        break;
    }
    case Icon::speakerSlashFill: {
        const QPainterPath slash = polyline({{3.5, 3.5}, {20.5, 20.5}});
        QPainterPath body = speaker(4);
        // The body is thickened by a thin outline to round its corners. The slash's 3.2-width band
        // is cut from it, leaving 1.1 widths clear on each side of the slash's own stroke.
        body = body.united(c.outline(body, w * 0.8));
        c.fill(body, c.outline(slash, w * 3.2));
        c.stroke(slash);
        break;
    }
    case Icon::speakerWave2Fill: {
        const QPainterPath body = speaker(1.5);
        c.fill(body.united(c.outline(body, w * 0.8)));
        for (const qreal radius : {4.5, 8.5}) {
            QPainterPath wave;
            // Two arcs of radii 4.5 and 8.5 round (10.5, 12), each from −45° to 45°, opening to
            // the right of the speaker.
            wave.arcMoveTo(QRectF(10.5 - radius, 12 - radius, 2 * radius, 2 * radius), -45);
            wave.arcTo(QRectF(10.5 - radius, 12 - radius, 2 * radius, 2 * radius), -45, 90);
            c.stroke(wave);
        }
        break;
    }
    case Icon::squareStack3dUp:
    case Icon::squareStack3dUpFill: {
        const QPainterPath top = polygon({{12, 2.5}, {21.5, 7.5}, {12, 12.5}, {2.5, 7.5}});
        // Only the top face differs between the two variants; the two lower layers are always
        // stroked.
        if (icon == Icon::squareStack3dUpFill) c.fill(top.united(c.outline(top)));
        else c.stroke(top);
        c.stroke(polyline({{2.5, 12}, {12, 17}, {21.5, 12}}));
        c.stroke(polyline({{2.5, 16.5}, {12, 21.5}, {21.5, 16.5}}));
        break;
    }
    // A single filled square with corners of radius 2.8; it has no strokes, so it does not change
    // with the weight.
    case Icon::stopFill: c.fill(roundedRect(5, 5, 14, 14, 2.8)); break;
    case Icon::tablecells:
        c.stroke(roundedRect(2, 4, 20, 16, 2.5));
        c.stroke(polyline({{2, 9.4}, {22, 9.4}}));
        c.stroke(polyline({{2, 14.7}, {22, 14.7}}));
        c.stroke(polyline({{8.7, 4}, {8.7, 20}}));
        c.stroke(polyline({{15.3, 4}, {15.3, 20}}));
        break;
    case Icon::arrowUp:
        c.stroke(polyline({{12, 20.5}, {12, 4}}));
        c.stroke(polyline({{5.5, 10.5}, {12, 4}, {18.5, 10.5}}));
        break;
    case Icon::arrowDown:
        c.stroke(polyline({{12, 3.5}, {12, 20}}));
        c.stroke(polyline({{5.5, 13.5}, {12, 20}, {18.5, 13.5}}));
        break;
    case Icon::arrowLeftAndRight:
        c.stroke(polyline({{3, 12}, {21, 12}}));
        c.stroke(polyline({{7.5, 7.5}, {3, 12}, {7.5, 16.5}}));
        c.stroke(polyline({{16.5, 7.5}, {21, 12}, {16.5, 16.5}}));
        break;
    case Icon::ellipsisCircle: {
        c.stroke(circle({12, 12}, 10));
        QPainterPath dots = circle({7.3, 12}, 1.5);
        dots.addPath(circle({12, 12}, 1.5));
        dots.addPath(circle({16.7, 12}, 1.5));
        c.fill(dots);
        break;
    }
    case Icon::folder:
        c.stroke(polygon({{2.5, 19.5}, {2.5, 4.5}, {9, 4.5}, {11, 7}, {21.5, 7}, {21.5, 19.5}}));
        c.stroke(polyline({{2.5, 10}, {21.5, 10}}));
        break;
    case Icon::infoCircle:
        c.stroke(circle({12, 12}, 10));
        c.fill(circle({12, 7.4}, 1.4));
        c.stroke(polyline({{12, 10.8}, {12, 17.3}}));
        break;
    case Icon::minus: c.fill(c.outline(polyline({{4, 12}, {20, 12}}), w * 1.4)); break;
    case Icon::plusCircleFill: {
        const QPainterPath mark =
            c.outline(polyline({{12, 7}, {12, 17}}), w * 1.15).united(c.outline(polyline({{7, 12}, {17, 12}}), w * 1.15));
        if (c.hasGround()) {
            c.fillGround(circle({12, 12}, 10.5));
            c.fill(mark);
        } else {
            c.fill(circle({12, 12}, 10.5), mark);
        }
        break;
    }
    case Icon::rectangleOnRectangle: {
        const QPainterPath front = roundedRect(7.5, 9, 14, 11, 2);
        c.stroke(roundedRect(2.5, 4, 14, 11, 2), front.united(c.outline(front, w * 3)));
        c.stroke(front);
        break;
    }
    case Icon::rectangleSplit1x2:
        c.stroke(roundedRect(3.5, 3, 17, 18, 2.5));
        c.stroke(polyline({{3.5, 12}, {20.5, 12}}));
        break;
    case Icon::rectangleSplit2x1:
        c.stroke(roundedRect(3, 3.5, 18, 17, 2.5));
        c.stroke(polyline({{12, 3.5}, {12, 20.5}}));
        break;
    case Icon::squareGrid2x2:
        for (const qreal x : {3.0, 13.5})
            for (const qreal y : {3.0, 13.5}) c.stroke(roundedRect(x, y, 7.5, 7.5, 1.8));
        break;
    case Icon::squareStack:
        c.stroke(roundedRect(3.5, 9, 17, 12, 2.5));
        c.stroke(polyline({{5.5, 5.8}, {18.5, 5.8}}));
        c.stroke(polyline({{7.5, 2.8}, {16.5, 2.8}}));
        break;
    case Icon::switch2:
        c.stroke(polyline({{2.5, 7.5}, {12, 7.5}}));
        c.stroke(circle({17.5, 7.5}, 3.2));
        c.stroke(circle({6.5, 16.5}, 3.2));
        c.stroke(polyline({{12, 16.5}, {21.5, 16.5}}));
        break;
    case Icon::textformat:
        c.stroke(polyline({{2.5, 19}, {8, 5}, {13.5, 19}}));
        c.stroke(polyline({{4.6, 13.8}, {11.4, 13.8}}));
        c.stroke(circle({17.8, 15.6}, 3.2));
        c.stroke(polyline({{21, 11.8}, {21, 19}}));
        break;
    case Icon::backwardFill:
    case Icon::forwardFill: {
        // Two triangles nose to tail, pointing back or forward, their corners rounded.
        QPainterPath pair = polygon({{11.5, 6}, {3, 12}, {11.5, 18}}).united(polygon({{20.5, 6}, {12, 12}, {20.5, 18}}));
        // United with a band of 0.9 widths, so the corners are rounded. The forward variant is the
        // backward one mirrored across x = 12.
        pair = pair.united(c.outline(pair, w * 0.9));
        if (icon == Icon::forwardFill) pair = QTransform(-1, 0, 0, 1, 24, 0).map(pair);
        c.fill(pair);
        break;
    }
    case Icon::handPointUpLeftFill: {
        // A closed hand with its index finger raised, drawn upright and then leant towards the top
        // left: the finger, the palm with two curled knuckles over it, and the thumb along its side.
        QPainterPath hand = roundedRect(8.2, 1.8, 3.9, 13, 1.95);
        // Built upright from rounded rectangles for the finger, the palm, two knuckles and a thick
        // thumb stroke.
        hand = hand.united(roundedRect(8.2, 10, 10.4, 11.2, 3.4));
        hand = hand.united(roundedRect(12.2, 8.4, 3.2, 5, 1.6));
        hand = hand.united(roundedRect(15.4, 9.2, 3.2, 4.6, 1.6));
        hand = hand.united(c.outline(polyline({{9.6, 17.4}, {5.6, 13.4}}), 3.4));
        // Thin lines, 0.9 wide, that are cut out to separate the knuckles and the thumb from the
        // palm.
        QPainterPath gaps = c.outline(polyline({{12.2, 11.2}, {12.2, 14.6}}), 0.9);
        gaps.addPath(c.outline(polyline({{15.4, 11.6}, {15.4, 14.6}}), 0.9));
        gaps.addPath(c.outline(polyline({{8.6, 15.8}, {10.6, 17.8}}), 0.9));
        // Applied to a point, the translations and rotation run from last to first: (12.6, 11.6)
        // is moved to the origin, turned 28° counter-clockwise on screen, and placed at the grid's
        // centre (12, 12). The same transform maps the gaps so they stay in line with the hand.
        QTransform lean;
        lean.translate(12, 12);
        lean.rotate(-28);
        lean.translate(-12.6, -11.6);
        c.fill(lean.map(hand.simplified()), lean.map(gaps));
        break;
    }
    case Icon::pauseFill:
        c.fill(roundedRect(6, 4.5, 4.4, 15, 1.3));
        c.fill(roundedRect(13.6, 4.5, 4.4, 15, 1.3));
        break;
    case Icon::playRectangleFill: {
        // A screen with the play triangle cut out of it.
        const QPainterPath triangle = polygon({{9.8, 8.4}, {16, 12}, {9.8, 15.6}});
        // The triangle is cut out with a band of 0.6 widths round it, so the hole is slightly
        // larger than the triangle.
        c.fill(roundedRect(2.5, 4.5, 19, 15, 3.2), triangle.united(c.outline(triangle, w * 0.6)));
        break;
    }
    case Icon::xmark:
        c.stroke(polyline({{6, 6}, {18, 18}}));
        c.stroke(polyline({{6, 18}, {18, 6}}));
        break;
    case Icon::appleLogo: {
        // An apple with a bite out of its right side and a leaf above.
        QPainterPath body;
        body.moveTo(12, 8.2);
        body.cubicTo(13.6, 6.9, 15.6, 6.6, 17.2, 7.6);
        body.cubicTo(18.2, 8.2, 18.7, 8.9, 19, 9.5);
        body.cubicTo(16.4, 10.9, 16.6, 15.2, 19.6, 16.4);
        body.cubicTo(18.8, 18.6, 17.2, 21.3, 15.3, 21.3);
        body.cubicTo(14, 21.3, 13.5, 20.6, 12, 20.6);
        body.cubicTo(10.5, 20.6, 9.9, 21.3, 8.7, 21.3);
        body.cubicTo(6.6, 21.3, 4, 17.4, 4, 13.4);
        body.cubicTo(4, 9.6, 6.4, 7.3, 8.9, 7.3);
        body.cubicTo(10.3, 7.3, 11.1, 8.2, 12, 8.2);
        body.closeSubpath();
        QPainterPath leaf;
        leaf.moveTo(12.1, 6.4);
        leaf.cubicTo(12, 4.4, 13.6, 2.7, 15.6, 2.6);
        leaf.cubicTo(15.7, 4.6, 14.1, 6.3, 12.1, 6.4);
        leaf.closeSubpath();
        // Body and leaf are united and filled once; the bite is the inward curve on the right-hand
        // side of the body.
        c.fill(body.united(leaf));
        break;
    }
    case Icon::arrowUpCircleFill: {
        const QPainterPath mark = c.outline(polyline({{12, 17}, {12, 7.5}}), w * 1.15)
                                      .united(c.outline(polyline({{7.8, 11.5}, {12, 7.3}, {16.2, 11.5}}), w * 1.15));
        if (c.hasGround()) {
            c.fillGround(circle({12, 12}, 10.5));
            c.fill(mark);
        } else {
            c.fill(circle({12, 12}, 10.5), mark);
        }
        break;
    }
    case Icon::checkmarkCircleFill: {
        const QPainterPath mark = c.outline(polyline({{7.6, 12.3}, {10.7, 15.4}, {16.4, 8.6}}), w * 1.15);
        if (c.hasGround()) {
            c.fillGround(circle({12, 12}, 10.5));
            c.fill(mark);
        } else {
            c.fill(circle({12, 12}, 10.5), mark);
        }
        break;
    }
    case Icon::checkmarkSealFill: {
        // A seal of twelve rounded points, the check cut out of it.
        QPainterPath seal;
        constexpr int points = 12;
        // Twenty-five points, 15° apart, starting at the top and alternating radii 10.6 and 8.6; i
        // = 24 lands back on the starting point.
        for (int i = 0; i <= points * 2; ++i) {
            const qreal radius = i % 2 == 0 ? 10.6 : 8.6;
            const QPointF point = onCircle({12, 12}, radius, 90 + i * 180.0 / points);
            if (i == 0) seal.moveTo(point);
            else seal.lineTo(point);
        }
        seal.closeSubpath();
        // The fixed 1.2-wide outline rounds the points whatever the weight, and the check, at 1.15
        // widths, is cut out.
        seal = seal.united(c.outline(seal, 1.2));
        c.fill(seal, c.outline(polyline({{8, 12.2}, {10.8, 15}, {16, 9}}), w * 1.15));
        break;
    }
    case Icon::chevronLeft: c.stroke(polyline({{15, 4.5}, {8, 12}, {15, 19.5}})); break;
    case Icon::ellipsis: {
        QPainterPath dots = circle({5, 12}, 1.9);
        dots.addPath(circle({12, 12}, 1.9));
        dots.addPath(circle({19, 12}, 1.9));
        c.fill(dots);
        break;
    }
    case Icon::eye:
    case Icon::eyeSlash:
    case Icon::eyeSlashFill: {
        QPainterPath almond;
        almond.moveTo(2, 12);
        almond.cubicTo(4.8, 7.4, 8.2, 5.3, 12, 5.3);
        almond.cubicTo(15.8, 5.3, 19.2, 7.4, 22, 12);
        almond.cubicTo(19.2, 16.6, 15.8, 18.7, 12, 18.7);
        almond.cubicTo(8.2, 18.7, 4.8, 16.6, 2, 12);
        almond.closeSubpath();
        const QPainterPath slash = polyline({{4, 3.5}, {20, 20.5}});
        const QPainterPath slashGap = c.outline(slash, w * 3.2);
        QPainterPath eye;
        // The filled eye is the almond with a pupil hole of radius 3.3; the outlined eye is the
        // almond's stroke plus a solid pupil of radius 3.2.
        if (icon == Icon::eyeSlashFill) eye = almond.united(c.outline(almond)).subtracted(circle({12, 12}, 3.3));
        else eye = c.outline(almond).united(circle({12, 12}, 3.2));
        if (icon == Icon::eye) {
            c.fill(eye);
        } else {
            // The slashed variants cut a 3.2-width band out of the eye before stroking the slash,
            // so a gap shows on each side of it.
            c.fill(eye, slashGap);
            c.stroke(slash);
        }
        break;
    }
    case Icon::flag:
    case Icon::flagFill: {
        c.stroke(polyline({{5, 21.5}, {5, 3}}));
        QPainterPath cloth;
        cloth.moveTo(5, 4);
        cloth.cubicTo(8.5, 2.2, 11.5, 6, 15, 4.6);
        cloth.cubicTo(16.6, 4, 18, 3.6, 19.5, 3.8);
        cloth.lineTo(19.5, 13.2);
        cloth.cubicTo(18, 13, 16.6, 13.4, 15, 14);
        cloth.cubicTo(11.5, 15.4, 8.5, 11.6, 5, 13.4);
        cloth.closeSubpath();
        // The pole is always stroked; the cloth is stroked, or filled with its outline so it keeps
        // the outlined size.
        if (icon == Icon::flag) c.stroke(cloth);
        else c.fill(cloth.united(c.outline(cloth)));
        break;
    }
    case Icon::globe: {
        c.stroke(circle({12, 12}, 9.8));
        QPainterPath meridian;
        // An ellipse 4.2 wide and as tall as the outer circle, for the meridians.
        meridian.addEllipse(QPointF(12, 12), 4.2, 9.8);
        c.stroke(meridian);
        c.stroke(polyline({{12, 2.2}, {12, 21.8}}));
        c.stroke(polyline({{2.2, 12}, {21.8, 12}}));
        c.stroke(polyline({{4, 7}, {20, 7}}));
        c.stroke(polyline({{4, 17}, {20, 17}}));
        break;
    }
    case Icon::handRaised: {
        // Four fingers and a thumb on a palm, one outline.
        QPainterPath hand = roundedRect(5.8, 10, 12.4, 11.5, 5);
        const qreal tops[] = {5.2, 3, 3.6, 6};
        const qreal xs[] = {6.6, 9.6, 12.6, 15.6};
        // Four fingers with tops at 5.2, 3, 3.6 and 6, each reaching to y 14 so it overlaps the
        // palm, which starts at y 10.
        for (int i = 0; i < 4; ++i) hand = hand.united(roundedRect(xs[i] - 0.3, tops[i], 2.9, 12 - tops[i] + 2, 1.45));
        QPainterPath thumb;
        thumb.addRoundedRect(QRectF(-1.45, -4.5, 2.9, 9), 1.45, 1.45);
        // The thumb is drawn upright about the origin, then turned 35° clockwise on screen and
        // placed at (19.2, 13.6).
        hand = hand.united(QTransform().translate(19.2, 13.6).rotate(35).map(thumb));
        // Simplifying merges the pieces, so the stroke traces one outline without inner seams.
        c.stroke(hand.simplified());
        break;
    }
    case Icon::handTap: {
        // An upright hand, its index finger raised, in outline, and two short arcs over the
        // fingertip where it touches.
        QPainterPath hand = roundedRect(8.4, 7.6, 3.6, 10, 1.8);
        hand = hand.united(roundedRect(8.4, 13.4, 10.2, 8.6, 3.2));
        hand = hand.united(roundedRect(12, 12, 3.2, 4.6, 1.6));
        hand = hand.united(roundedRect(15.2, 12.6, 3.2, 4.2, 1.6));
        c.stroke(hand.simplified());
        // Two arcs round the fingertip at (10.2, 8.2), with radii 3 and 5.6, each from 40° to 140°
        // over the top.
        for (const qreal radius : {3.0, 5.6}) {
            const QRectF round(10.2 - radius, 8.2 - radius, 2 * radius, 2 * radius);
            QPainterPath arc;
            arc.arcMoveTo(round, 40);
            arc.arcTo(round, 40, 100);
            c.stroke(arc);
        }
        break;
    }
    case Icon::listBulletClipboard: {
        // The board is cut round the clip with a band of 2.5 widths, then the clip itself is
        // stroked.
        c.stroke(roundedRect(4.5, 4.5, 15, 17, 2.5), roundedRect(8, 2.2, 8, 4.6, 1.6).united(
                                                        c.outline(roundedRect(8, 2.2, 8, 4.6, 1.6), w * 2.5)));
        c.stroke(roundedRect(8.5, 2.6, 7, 3.8, 1.4));
        QPainterPath bullets = circle({8.5, 11}, 1.1);
        bullets.addPath(circle({8.5, 14.5}, 1.1));
        bullets.addPath(circle({8.5, 18}, 1.1));
        c.fill(bullets);
        for (const qreal y : {11.0, 14.5, 18.0}) c.stroke(polyline({{11.3, y}, {16, y}}));
        break;
    }
    case Icon::personCropCircle:
    case Icon::personCropCircleBadgePlus: {
        const bool badge = icon == Icon::personCropCircleBadgePlus;
        // The badge variant shrinks the person to radius 8.8 round (11, 11) to make room for the
        // plate. Head and shoulders scale by r / 10: at r 10 the head has radius 3.4 at y 9.4, and
        // at r 8.8 it has radius 2.99 at y 8.71.
        const QPointF centre = badge ? QPointF(11, 11) : QPointF(12, 12);
        const qreal r = badge ? 8.8 : 10;
        QPainterPath ring = c.outline(circle(centre, r));
        QPainterPath head = circle(centre + QPointF(0, -2.6 * r / 10), 3.4 * r / 10);
        QPainterPath shoulders;
        shoulders.addEllipse(centre + QPointF(0, 9.2 * r / 10), 6.8 * r / 10, 5.2 * r / 10);
        // The shoulders are clipped to the circle, so they do not spill past the ring.
        QPainterPath person = head.united(shoulders.intersected(circle(centre, r)));
        QPainterPath mark = ring.united(person);
        if (badge) {
            const QPainterPath plate = circle({18.3, 18.3}, 4.8);
            const QPainterPath plus = c.outline(polyline({{18.3, 15.6}, {18.3, 21}}))
                                          .united(c.outline(polyline({{15.6, 18.3}, {21, 18.3}})));
            // The plate's disc and a 1.6-width band round it are cut out of the ring and person,
            // and the plus goes in the cleared space.
            c.fill(mark, plate.united(c.outline(plate, w * 1.6)));
            c.fill(plus);
        } else {
            c.fill(mark);
        }
        break;
    }
    case Icon::personSlash: {
        QPainterPath person = circle({12, 7.5}, 4);
        QPainterPath shoulders;
        shoulders.moveTo(3.5, 21);
        shoulders.cubicTo(3.5, 16, 7.3, 13.5, 12, 13.5);
        shoulders.cubicTo(16.7, 13.5, 20.5, 16, 20.5, 21);
        shoulders.closeSubpath();
        const QPainterPath slash = polyline({{3.5, 3}, {20.5, 21}});
        // A 3.2-width band round the slash is cut from the stroked figure, then the slash is
        // stroked through the gap.
        c.stroke(person.united(shoulders), c.outline(slash, w * 3.2));
        c.stroke(slash);
        break;
    }
    case Icon::playRectangle:
        c.stroke(roundedRect(2.5, 5, 19, 14, 3));
        // The triangle is rounded with a fixed 1.4-wide outline, which does not follow the weight.
        c.fill(polygon({{10, 8.8}, {15.5, 12}, {10, 15.2}}).united(c.outline(polygon({{10, 8.8}, {15.5, 12}, {10, 15.2}}), 1.4)));
        break;
    case Icon::questionmarkBubbleFill: {
        QPainterPath bubble = roundedRect(2.5, 3, 19, 14.5, 5);
        bubble.addPath(polygon({{6, 16}, {5.5, 21.5}, {11.5, 17}}));
        bubble = bubble.simplified();
        QPainterPath mark;
        mark.moveTo(9.6, 8.4);
        mark.cubicTo(9.6, 6.9, 10.7, 6, 12, 6);
        mark.cubicTo(13.4, 6, 14.4, 6.9, 14.4, 8.2);
        mark.cubicTo(14.4, 9.7, 12, 10.1, 12, 12);
        // The question mark's curve and dot are cut out of the filled bubble, so the background
        // shows through them.
        QPainterPath cut = c.outline(mark, w * 1.1).united(circle({12, 14.6}, w * 0.75));
        c.fill(bubble, cut);
        break;
    }
    case Icon::wifiExclamationmark: {
        // Two arcs of a fan, the exclamation mark where the smallest arc would be.
        for (const qreal radius : {14.0, 9.5}) {
            QPainterPath arc;
            const QRectF round(12 - radius, 17 - radius, radius * 2, radius * 2);
            arc.arcMoveTo(round, 45);
            arc.arcTo(round, 45, 90);
            c.stroke(arc);
        }
        QPainterPath mark = c.outline(polyline({{12, 10.5}, {12, 16.5}}), w * 1.1);
        mark.addPath(circle({12, 20.2}, w * 0.7));
        c.fill(mark.simplified());
        break;
    }
    case Icon::trash: {
        c.stroke(polyline({{3.5, 6}, {20.5, 6}}));
        // The lid is a stroked line with a handle above it; the can is an open path, so its top is
        // not closed.
        c.stroke(polyline({{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}}));
        QPainterPath can;
        can.moveTo(5.8, 6);
        can.lineTo(6.9, 19);
        can.quadTo(7.1, 20.8, 8.9, 20.8);
        can.lineTo(15.1, 20.8);
        can.quadTo(16.9, 20.8, 17.1, 19);
        can.lineTo(18.2, 6);
        c.stroke(can);
        c.stroke(polyline({{10, 9.5}, {10.3, 17.3}}));
        c.stroke(polyline({{14, 9.5}, {13.7, 17.3}}));
        break;
    }
    }
}

// The widths are in grid units, so they scale with the icon; paintIcon() at 32 pixels draws the
// regular 1.7 as about 2.27 pixels. The return after the switch covers a value outside the three.
qreal strokeWidth(IconWeight weight) {
    switch (weight) {
    case IconWeight::regular: return 1.7;
    case IconWeight::semibold: return 2.1;
    case IconWeight::bold: return 2.5;
    }
    return 1.7;
}

// An icon drawn afresh at every size asked for; disabled, at 0.35 of its colour's opacity.
class PaintedIconEngine final : public QIconEngine {
public:
    // The engine keeps the painting function and colour and runs the function at whatever
    // rectangle is asked for, so there are no cached pixmaps to go stale at a new size.
    PaintedIconEngine(SymbolPainter paint, QColor colour) : paint_(std::move(paint)), colour_(colour) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor colour = colour_;
        // The alpha is multiplied: an opaque colour drops to 0.35, and a half-transparent one to
        // 0.175.
        if (mode == QIcon::Disabled) colour.setAlphaF(colour.alphaF() * 0.35f);
        paint_(*painter, rect, colour);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        // The pixmap is cleared to transparent first, because a new QPixmap's contents are
        // undefined.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    // The copy carries the same function and colour.
    QIconEngine* clone() const override { return new PaintedIconEngine(paint_, colour_); }

private:
    SymbolPainter paint_;
    QColor colour_;
};

} // namespace

// A span over a static array, so it stays valid for the life of the program.
std::span<const Icon> allIcons() {
    return allIconList;
}

// A linear search through names; an icon that is not listed gives an empty view.
std::string_view iconName(Icon icon) {
    for (const Named& named : names)
        if (named.icon == icon) return named.name;
    return {};
}

// Matching is exact: "XMark" finds nothing.
std::optional<Icon> iconNamed(std::string_view name) {
    for (const Named& named : names)
        if (named.name == name) return named.icon;
    return std::nullopt;
}

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& primary, const QColor& secondary,
               IconWeight weight) {
    // The grid is square, so it uses the box's shorter side and is centred in the box. A box of
    // zero or negative size returns before the painter is touched.
    const qreal side = std::min(box.width(), box.height());
    if (side <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    // For a 48 × 32 box at the origin, side is 32 and the scale 4 / 3: grid point (12, 12) lands
    // on the box centre (24, 16), and the grid spans x 8 to 40. save() and restore() leave the
    // caller's painter as it was.
    painter.scale(side / 24, side / 24);
    painter.translate(-12, -12);
    Canvas canvas(painter, primary, secondary, strokeWidth(weight));
    draw(canvas, icon);
    painter.restore();
}

QIcon paintedIcon(SymbolPainter paint, const QColor& colour) {
    // The QIcon takes ownership of the engine.
    return QIcon(new PaintedIconEngine(std::move(paint), colour));
}

QIcon symbolIcon(Icon icon, const QColor& colour) {
    // The lambda captures the icon by value and passes no secondary colour, so the icon is drawn
    // in a single colour.
    return paintedIcon([icon](QPainter& painter, const QRectF& box, const QColor& ink) { paintIcon(painter, icon, box, ink); },
                       colour);
}

} // namespace vl
