/*
 * Paints the flow canvas: the dot grid, the note lane, the wires, the module cards, the typed port
 * symbols or the editing dots, the open module's mark and a port's tip. Wires are painted one at a
 * time through StrokeBatches, which order each wire's strokes by layer so its glow lies under its
 * casing and body and its dashes on top. paintWires can run as a still pass without dashes and a
 * moving pass with only the dashes. linkPaths builds one path per link in the layout's link order,
 * and paintWires reads them by that same index. layoutTip serves both tipSize and paintTip, so a
 * tip is measured and drawn with the same geometry.
 */
#include "app/flow/FlowCanvasPainter.h"

#include "SynthEngine/bridge/HostedInstrument.h"
#include "app/rack/ModuleTint.h"
#include "app/rack/OpenModuleRing.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>

#include <algorithm>
#include <array>
#include <cmath>

namespace vl {

namespace FlowPalette {

namespace {
// A white of the given opacity; most of the palette's lines and texts are made from it.
QColor white(double opacity) {
    QColor colour(255, 255, 255);
    colour.setAlphaF(float(opacity));
    return colour;
}
} // namespace

QColor canvas() { return Theme::launchBackground(); }
QColor accent() { return Theme::accent(); }
// The card face is a vertical gradient from cardTop at its top edge to cardBottom at its bottom
// edge; cardBottom also fills hollow port symbols.
QColor cardBottom() { return QColor::fromRgbF(0.118f, 0.124f, 0.15f); }
QColor cardTop() { return QColor::fromRgbF(0.155f, 0.163f, 0.195f); }
QColor edge() { return white(0.06); }
QColor gridDot() { return white(0.09); }
QColor line() { return white(0.1); }
QColor textDim() { return white(0.32); }
QColor textSoft() { return white(0.62); }
QColor text() { return white(0.94); }

} // namespace FlowPalette

// Takes the colour's three components and sets its alpha to `opacity` outright, unlike
// withOpacity, which multiplies the alpha already there.
QColor qColor(FlowColor colour, double opacity) {
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue), float(opacity));
}

namespace FlowCanvasPainter {

namespace {

// Multiplies rather than replaces the alpha, so a colour that is already translucent gets fainter
// still: alpha 0.5 with opacity 0.3 gives 0.15.
QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QPen pen(const QColor& colour, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
    QPen made(colour, width, Qt::SolidLine, cap, Qt::MiterJoin);
    // The miter joins are cut off only where a corner would reach past 10 pen widths.
    made.setMiterLimit(10);
    return made;
}

// A dash pattern given in points, as Qt wants it: in pen widths.
QPen dashed(const QColor& colour, double width, std::initializer_list<double> points, double phase = 0,
            Qt::PenCapStyle cap = Qt::RoundCap) {
    QPen made = pen(colour, width, cap);
    QList<qreal> pattern;
    // Each length is divided by the pen's width: with width 2.5, {6, 4} points become {2.4, 1.6}
    // widths.
    for (double length : points) pattern.push_back(length / width);
    made.setDashPattern(pattern);
    // The offset is converted to pen widths in the same way as the pattern.
    made.setDashOffset(phase / width);
    return made;
}

// A rounded rectangle's border drawn inside its edge.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& colour, double width) {
    // A pen is centred on its path, so moving the rectangle in by half the width keeps the stroke
    // inside the edge; the radius shrinks by the same amount, never below 0.
    const double inset = width / 2;
    painter.setPen(pen(colour, width, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                            std::max(0.0, radius - inset));
}

QRectF qRect(const FlowRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

QPointF qPoint(FlowPoint point) {
    return {point.x, point.y};
}

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Draws a one-line text into the rectangle: shrunk down to 0.7 of its size when it does not fit, then
// elided. Returns the width drawn.
double drawFitted(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
                  Qt::Alignment alignment) {
    // Draws nothing and returns 0 for an empty text or a rectangle of no width.
    if (rect.width() <= 0 || text.isEmpty()) return 0;
    const QFontMetricsF metrics(font);
    const double natural = metrics.horizontalAdvance(text);
    double shrink = 1;
    QString shown = text;
    if (natural > rect.width()) {
        // If natural is 100 and the rectangle is 80 wide, shrink is 0.8 and the text fits whole.
        // If the rectangle is 50 wide, shrink stops at 0.7, 70 is still more than 50, and the text
        // is elided to 50 / 0.7 ≈ 71.4 unscaled points, which becomes 50 once scaled.
        shrink = std::max(0.7, rect.width() / natural);
        if (natural * shrink > rect.width()) shown = metrics.elidedText(text, Qt::ElideRight, rect.width() / shrink);
    }
    const double width = metrics.horizontalAdvance(shown) * shrink;
    const double x = alignment & Qt::AlignRight ? rect.right() - width : rect.left();
    // Puts the middle of the scaled ascent-to-descent box on the rectangle's vertical centre.
    const double baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) * shrink / 2;
    // The translate and scale happen inside save and restore, so the caller's transform, font and
    // pen come back unchanged.
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.translate(x, baseline);
    painter.scale(shrink, shrink);
    painter.drawText(QPointF(0, 0), shown);
    painter.restore();
    return width;
}

// The point and split of a cubic at t (de Casteljau).
std::pair<FlowLayout::Segment, FlowLayout::Segment> split(const FlowLayout::Segment& s, double t) {
    // Each lerp takes the point a fraction t of the way from a to b; three rounds of it give the
    // two halves' control points and the shared point mid.
    const auto lerp = [t](FlowPoint a, FlowPoint b) { return FlowPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    const FlowPoint ab = lerp(s.start, s.control1), bc = lerp(s.control1, s.control2), cd = lerp(s.control2, s.end);
    const FlowPoint abc = lerp(ab, bc), bcd = lerp(bc, cd), mid = lerp(abc, bcd);
    return {{s.start, ab, abc, mid}, {mid, bcd, cd, s.end}};
}

FlowPoint at(const FlowLayout::Segment& s, double t) {
    // The point on the curve at t is where the first half ends.
    return split(s, t).first.end;
}

// The two halves of a link by length, and the point between them.
struct Halves {
    QPainterPath first, second;
    std::optional<QPointF> middle;
};

// Splits a link's chain of cubic segments at half its length. Each segment's length is estimated
// from 16 straight chords, so the middle is approximate.
Halves halves(const FlowLayout::LinkPath& link) {
    Halves made;
    // A link without segments gives two empty paths and no middle.
    if (link.segments.empty()) return made;
    constexpr int samples = 16;
    std::vector<double> lengths; // the length of each segment, by samples
    double total = 0;
    for (const auto& segment : link.segments) {
        double length = 0;
        FlowPoint previous = segment.start;
        for (int i = 1; i <= samples; ++i) {
            const FlowPoint p = at(segment, double(i) / samples);
            length += std::hypot(p.x - previous.x, p.y - previous.y);
            previous = p;
        }
        lengths.push_back(length);
        total += length;
    }
    // The distance still to walk from the start before the midpoint is reached.
    double remaining = total / 2;
    made.first.moveTo(qPoint(link.segments.front().start));
    bool inSecond = false;
    for (std::size_t i = 0; i < link.segments.size(); ++i) {
        const auto& segment = link.segments[i];
        if (inSecond) {
            made.second.cubicTo(qPoint(segment.control1), qPoint(segment.control2), qPoint(segment.end));
            continue;
        }
        // A whole segment goes to the first half while the midpoint lies beyond it; the last
        // segment is always split, so a rounding leftover still ends the first half there (with t
        // at 1).
        if (remaining > lengths[i] && i + 1 < link.segments.size()) {
            made.first.cubicTo(qPoint(segment.control1), qPoint(segment.control2), qPoint(segment.end));
            remaining -= lengths[i];
            continue;
        }
        // Within this segment: find t by its sampled lengths.
        double t = 1, walked = 0;
        FlowPoint previous = segment.start;
        for (int k = 1; k <= samples; ++k) {
            const FlowPoint p = at(segment, double(k) / samples);
            const double step = std::hypot(p.x - previous.x, p.y - previous.y);
            if (walked + step >= remaining) {
                // Interpolates inside the chord that crosses the midpoint. If remaining is 5 and
                // the chord at k = 4 starts at walked 3 with step 4, t = (3 + (5 − 3) / 4) / 16 =
                // 0.21875.
                t = (double(k - 1) + (step > 0 ? (remaining - walked) / step : 0)) / samples;
                break;
            }
            walked += step;
            previous = p;
        }
        const auto [a, b] = split(segment, t);
        made.first.cubicTo(qPoint(a.control1), qPoint(a.control2), qPoint(a.end));
        // The second half starts at the split point; every later segment is appended to it by the
        // inSecond branch.
        made.second.moveTo(qPoint(b.start));
        made.second.cubicTo(qPoint(b.control1), qPoint(b.control2), qPoint(b.end));
        made.middle = qPoint(a.end);
        inSecond = true;
    }
    return made;
}

// The strokes of one wire, in the order they are drawn: glows, halo, casings, bodies, the patterns'
// details and the moving dashes. Lines that come out at most a pixel wide on screen are drawn with
// Qt's fast hairline stroker at that width's opacity.
class StrokeBatches {
public:
    // The enumerators' order is the drawing order; layerCount is only the end marker for ranges.
    enum Layer { glowOuter, glowCore, halo, casing, body, detail, dashes, layerCount };

    explicit StrokeBatches(double scale) : scale_(scale) {}

    void add(Layer layer, const QPen& pen, const QPainterPath& path) { items_.push_back({layer, pen, path}); }
    // Strokes this wire's layers from `first` up to before `end`.
    void stroke(QPainter& painter, Layer first = glowOuter, Layer end = layerCount) {
        // A stable sort keeps strokes of the same layer in the order they were added.
        std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.layer < b.layer; });
        painter.setBrush(Qt::NoBrush);
        for (const Item& item : items_) {
            if (item.layer < first || item.layer >= end) continue;
            const double onScreen = item.pen.widthF() * scale_;
            // A solid pen that is at most one pixel wide on screen becomes a cosmetic one-pixel
            // line whose alpha is scaled by that width, but by no less than 0.25. A 0.5-point pen
            // at scale 1 keeps half its alpha. Dashed pens have a custom style, so they keep their
            // width because their pattern is measured in pen widths.
            if (onScreen <= 1 && item.pen.style() == Qt::SolidLine) {
                QPen hairline = item.pen;
                QColor colour = hairline.color();
                colour.setAlphaF(float(colour.alphaF() * std::max(onScreen, 0.25)));
                hairline.setColor(colour);
                hairline.setWidthF(1);
                hairline.setCosmetic(true);
                painter.strokePath(item.path, hairline);
            } else {
                painter.strokePath(item.path, item.pen);
            }
        }
    }
    // paintWires clears after each wire, so the batches only ever hold one wire's strokes.
    void clear() { items_.clear(); }

private:
    struct Item {
        Layer layer;
        QPen pen;
        QPainterPath path;
    };
    double scale_;
    std::vector<Item> items_;
};

// A typed stroke of a path: casing, body and the pattern's detail.
void typedStroke(StrokeBatches& batches, const QPainterPath& path, const WireStroke& stroke, double level,
                 double opacity) {
    // The casing is the canvas colour at 0.9 of the opacity, laid wider than the body so a wire
    // parts the wires under it.
    const QColor casing = withOpacity(FlowPalette::canvas(), 0.9 * opacity);
    const QColor colour = withOpacity(qColor(stroke.color), opacity);
    switch (stroke.pattern) {
    case WirePattern::plain: {
        const double width = stroke.width + level;
        batches.add(StrokeBatches::casing, pen(casing, width + 2.8), path);
        // The plain body widens with the level and its opacity rises with it: 0.75 at level 0 and
        // 1 at level 1.
        batches.add(StrokeBatches::body, pen(withOpacity(colour, 0.25 * level + 0.75), width), path);
        break;
    }
    case WirePattern::dotted:
        batches.add(StrokeBatches::casing, pen(casing, 4.6), path);
        batches.add(StrokeBatches::body, pen(colour, stroke.width), path);
        // A dash of 0.01 drawn with round caps at width 5.2 comes out as a round dot about 5.2
        // across every 10 pen widths.
        batches.add(StrokeBatches::detail, dashed(colour, 5.2, {0.01, 10}), path);
        break;
    case WirePattern::dual:
        batches.add(StrokeBatches::casing, pen(casing, 7), path);
        batches.add(StrokeBatches::body, pen(colour, stroke.width), path);
        // A thin line in the canvas colour down the middle of the body shows the wire as two
        // rails.
        batches.add(StrokeBatches::detail, pen(withOpacity(FlowPalette::canvas(), opacity), 1.6), path);
        break;
    }
}

void converterMark(QPainter& painter, QPointF p, const QColor& colour) {
    // A 20 × 16 plate centred on the point, with rounded corners and the » sign.
    const QRectF plate(p.x() - 10, p.y() - 8, 20, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.173f, 0.184f, 0.22f));
    painter.drawRoundedRect(plate, 5, 5);
    strokeInside(painter, plate, 5, QColor::fromRgbF(1, 1, 1, 0.18f), 1);
    painter.setFont(font(11, QFont::Bold));
    painter.setPen(colour);
    painter.drawText(plate, Qt::AlignCenter, QStringLiteral("»"));
}

struct Mark {
    QPointF at;
    QColor colour;
    double opacity;
};

void addLink(StrokeBatches& batches, std::vector<Mark>& marks, const FlowLayout::LinkPath& link,
             const QPainterPath& path, double level, const Wires& wires) {
    // Adds one wire's strokes and any converter mark to the batches. When a drag has a source,
    // every link not leaving that source is dimmed to 0.3.
    const WireStyle style = wireStyle(link, wires.typed);
    const WireMeasures m = wireMeasures(level, style.primary.width);
    const QColor primary = qColor(style.primary.color);
    const bool dimmed = wires.dragSource && !(link.from == *wires.dragSource);
    const double o = dimmed ? 0.3 : 1;
    // Dashes show only while the wire glows and when they are at least half a pixel wide on
    // screen.
    const bool dashesShow = wireGlows(level) && m.dashWidth * wires.scale >= 0.5;
    // The moving pass adds only the dashes and returns before any still layer is added.
    if (wires.pass == Wires::Pass::moving) {
        if (dashesShow)
            batches.add(StrokeBatches::dashes,
                        dashed(QColor::fromRgbF(1, 1, 1, float(m.dashOpacity * o)), m.dashWidth, {2, 12},
                               dashPhase(wires.seconds)),
                        path);
        return;
    }
    if (wireGlows(level)) {
        // The blurred glow: a soft stroke as wide as the blur reaches into, at the strength the
        // blur leaves near the line; when the line is at most a pixel wide on screen, only its core.
        const double reach = m.glowWidth + m.glowBlur;
        // The wide outer glow is left out when it would be 2 pixels or less on screen; the core
        // glow is always added.
        if (reach * wires.scale > 2)
            batches.add(StrokeBatches::glowOuter, pen(withOpacity(primary, m.glowOpacity * 0.35 * o), reach + m.glowBlur * 0.6),
                        path);
        batches.add(StrokeBatches::glowCore, pen(withOpacity(primary, m.glowOpacity * 0.6 * o), m.glowWidth), path);
    }
    if (wires.selectedLink == link.id)
        batches.add(StrokeBatches::halo, pen(withOpacity(FlowPalette::accent(), 0.6 * o), 9), path);
    // Untyped wires use the measured casing and body; typed wires use the style's own strokes.
    if (!wires.typed) {
        // The casing parts crossing wires; a hairline of the background's colour on screen shows nothing.
        if (m.casingWidth * wires.scale > 1)
            batches.add(StrokeBatches::casing, pen(withOpacity(FlowPalette::canvas(), 0.9 * o), m.casingWidth), path);
        batches.add(StrokeBatches::body, pen(withOpacity(primary, m.bodyOpacity * o), m.bodyWidth), path);
    } else if (style.secondary) {
        // A wire with a secondary style is drawn in its primary style up to half its length and in
        // the secondary style after it; the converter mark goes on the point between them.
        const Halves two = halves(link);
        typedStroke(batches, two.first, style.primary, level, o);
        typedStroke(batches, two.second, *style.secondary, level, o);
        if (wires.details.contains(PortDetail::converterMarks) && two.middle)
            marks.push_back({*two.middle, qColor(style.secondary->color), o});
    } else {
        typedStroke(batches, path, style.primary, level, o);
    }
    // Only the pass that draws everything adds the dashes here; the still pass leaves them out.
    if (dashesShow && wires.pass == Wires::Pass::all)
        batches.add(StrokeBatches::dashes,
                    dashed(QColor::fromRgbF(1, 1, 1, float(m.dashOpacity * o)), m.dashWidth, {2, 12},
                           dashPhase(wires.seconds)),
                    path);
}

} // namespace

// The wire being dragged is dashed in its own colour or the accent. When typed, a dark casing goes
// under it, and a loose end gets a circle of radius 9.
void paintDraggedWire(QPainter& painter, const FlowWire& wire, bool typed) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto [c1, c2] = draggedWireControls(wire.start, wire.end);
    QPainterPath path(qPoint(wire.start));
    path.cubicTo(qPoint(c1), qPoint(c2), qPoint(wire.end));
    const QColor colour = wire.color ? qColor(*wire.color) : FlowPalette::accent();
    painter.setBrush(Qt::NoBrush);
    if (typed) painter.strokePath(path, pen(withOpacity(FlowPalette::canvas(), 0.8), 5.5));
    painter.strokePath(path, dashed(colour, 2.5, {6, 4}));
    if (wire.looseEnd) {
        painter.setPen(pen(withOpacity(colour, 0.7), 1.2));
        painter.setBrush(withOpacity(colour, 0.22));
        painter.drawEllipse(qPoint(wire.end), 9, 9);
    }
    painter.restore();
}

namespace {

// A card's shadow: a few soft layers around its shape.
void cardShadow(QPainter& painter, const QRectF& card, bool selected) {
    // Four layers from the widest to the narrowest. Each layer's alpha factor is 0.5 / 4 × (1 − (i
    // − 1) / 4) × 2, from 0.0625 for the outer one up to 0.25 for the inner one. Overlapping
    // layers darken towards the card. An unselected card's shadow is moved 3 points down; a
    // selected card glows evenly in the accent.
    painter.setPen(Qt::NoPen);
    const QColor colour = selected ? withOpacity(FlowPalette::accent(), 0.55) : QColor::fromRgbF(0, 0, 0, 0.45f);
    const double radius = selected ? 10 : 6;
    const QPointF shift(0, selected ? 0 : 3);
    constexpr int layers = 4;
    for (int i = layers; i >= 1; --i) {
        const double grow = radius * i / layers;
        painter.setBrush(withOpacity(colour, 0.5 / layers * (1.0 - double(i - 1) / layers) * 2));
        painter.drawRoundedRect(card.adjusted(-grow, -grow, grow, grow).translated(shift), 9 + grow, 9 + grow);
    }
}

QColor portLabelColour(const FlowLayout::PortAnchor& anchor) {
    // A port with a link kind, which is a wired port, gets the softer and brighter label.
    return anchor.linkKind ? FlowPalette::textSoft() : FlowPalette::textDim();
}

// Visual ports are rounded squares and the others circles, each 8 points across at the anchor. A
// wired port is filled with its kind's colour and ringed in the card colour; an unwired one is
// hollow with a dim ring.
void portDot(QPainter& painter, const FlowLayout::PortAnchor& anchor) {
    const QRectF dot(anchor.position.x - 4, anchor.position.y - 4, 8, 8);
    const bool wired = anchor.linkKind.has_value();
    if (anchor.type == FlowCatalog::PortType::visual) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(wired ? qColor(FlowLayout::color(FlowLayout::LinkKind::view)) : FlowPalette::cardBottom());
        painter.drawRoundedRect(dot, 1.5, 1.5);
        strokeInside(painter, dot, 1.5, wired ? FlowPalette::cardBottom() : FlowPalette::textDim(), 1.2);
        return;
    }
    const double width = wired ? 1.5 : 1.2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(wired ? qColor(FlowLayout::color(*anchor.linkKind)) : FlowPalette::cardBottom());
    painter.drawEllipse(dot);
    painter.setPen(pen(wired ? FlowPalette::cardBottom() : FlowPalette::textDim(), width));
    painter.setBrush(Qt::NoBrush);
    // The ring is inset by half its width so it stays within the 8-point dot.
    painter.drawEllipse(dot.adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

} // namespace

// The pixel size is rounded and is never below 1. DemiBold is mapped to Medium, so callers asking
// for DemiBold get Medium.
QFont font(double size, QFont::Weight weight) {
    QFont made(Theme::fontFamily());
    made.setPixelSize(std::max(1, int(std::lround(size))));
    made.setWeight(weight == QFont::DemiBold ? QFont::Medium : weight);
    made.setHintingPreference(QFont::PreferNoHinting);
    return made;
}

void paintGrid(QPainter& painter, QSizeF view, double scale, FlowSize offset) {
    const FlowGridGeometry grid = flowGrid(scale, offset);
    // One dot drawn once, then stamped at every place on whole device pixels: thousands of dots at a
    // small zoom cost no more than copying them.
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
    // The dot's diameter in device pixels, rounded up, plus a pixel of margin on each side: radius
    // 1.5 at ratio 2 gives 6 + 2 = 8 pixels, and half is 8 / 2 / 2 = 2 points.
    const int side = int(std::ceil(2 * grid.radius * ratio)) + 2;
    QImage dot(side, side, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setDevicePixelRatio(ratio);
    const double half = side / 2.0 / ratio;
    {
        QPainter stamp(&dot);
        stamp.setRenderHint(QPainter::Antialiasing);
        stamp.setPen(Qt::NoPen);
        stamp.setBrush(FlowPalette::gridDot());
        stamp.drawEllipse(QPointF(half, half), grid.radius, grid.radius);
    }
    // Rounding each stamp to whole device pixels makes every dot land the same way instead of
    // being resampled differently at each place.
    const auto snap = [ratio](double v) { return std::round(v * ratio) / ratio; };
    // The loops run a spacing past the view's right and bottom edges so the last partial column
    // and row are drawn too.
    for (double y = grid.firstY; y < view.height() + grid.spacing; y += grid.spacing)
        for (double x = grid.firstX; x < view.width() + grid.spacing; x += grid.spacing)
            painter.drawImage(QPointF(snap(x - half), snap(y - half)), dot);
}

void paintNoteLane(QPainter& painter, const FlowRect& lane, double labelHeight) {
    // The note lane takes the euclid module's tint for its fill, border and label.
    const QColor tint = moduleTint("euclid@1");
    const QRectF rect = qRect(lane);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(tint, 0.06));
    painter.drawRoundedRect(rect, 12, 12);
    strokeInside(painter, rect, 12, withOpacity(tint, 0.18), 1);
    QFont label = font(9, QFont::Black);
    label.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    painter.setFont(label);
    painter.setPen(withOpacity(tint, 0.75));
    painter.drawText(QRectF(rect.left() + 9, rect.top() + 3, rect.width() - 9, labelHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("NOTES"));
}

// Links without segments still get an empty path, so paths[i] always belongs to layout.links[i],
// which paintWires relies on.
std::vector<QPainterPath> linkPaths(const FlowLayout& layout) {
    std::vector<QPainterPath> paths;
    paths.reserve(layout.links.size());
    for (const auto& link : layout.links) {
        QPainterPath path;
        if (!link.segments.empty()) {
            path.moveTo(qPoint(link.segments.front().start));
            for (const auto& segment : link.segments)
                path.cubicTo(qPoint(segment.control1), qPoint(segment.control2), qPoint(segment.end));
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

void paintWires(QPainter& painter, const Wires& wires) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a levels map every link is looked up in an empty one.
    static const std::unordered_map<std::string, double> none;
    const auto& levels = wires.levels != nullptr ? *wires.levels : none;
    StrokeBatches batches(wires.scale);
    std::vector<Mark> marks;
    using Pass = Wires::Pass;
    // The moving pass draws only the dashes layer; the still pass draws everything below it; the
    // full pass draws all layers.
    const auto first = wires.pass == Pass::moving ? StrokeBatches::dashes : StrokeBatches::glowOuter;
    const auto end = wires.pass == Pass::still ? StrokeBatches::dashes : StrokeBatches::layerCount;
    for (std::size_t i = 0; i < wires.layout->links.size(); ++i) {
        const auto& link = wires.layout->links[i];
        const QPainterPath& path = (*wires.paths)[i];
        if (path.isEmpty()) continue;
        // The glow reaches at most 12 points beyond the line, the selection halo 4.5.
        if (wires.visible && !wires.visible->intersects(path.controlPointRect().adjusted(-14, -14, 14, 14))) continue;
        // Each wire is stroked completely before the next, so a later wire's casing covers the
        // earlier wires it crosses.
        addLink(batches, marks, link, path, shownWireLevel(clampedLevel(levels, link.id.str()), link.kind), wires);
        // A converter's mark lies on its wire, under the dashes.
        if (wires.pass != Pass::moving) {
            batches.stroke(painter, first, StrokeBatches::dashes);
            for (const Mark& mark : marks) {
                painter.setOpacity(mark.opacity);
                converterMark(painter, mark.at, mark.colour);
                painter.setOpacity(1);
            }
        }
        // This wire's dashes are drawn after its mark, but only in the passes whose range reaches
        // the last layer. Clearing afterwards starts the next wire with empty batches.
        if (end == StrokeBatches::layerCount) batches.stroke(painter, StrokeBatches::dashes, end);
        batches.clear();
        marks.clear();
    }
    // The dragged wire goes with the dashes: in the moving pass and the full pass, never in the
    // still pass.
    if (wires.wire && wires.pass != Pass::still) paintDraggedWire(painter, *wires.wire, wires.typed);
    painter.restore();
}

void paintCard(QPainter& painter, const FlowLayout::NodeBox& box, const FlowLayout::Metrics& m, bool selected,
               bool typed, const std::map<std::string, FlowCardValue>* values, const FlowCardProviders* providers) {
    // Draws one card: its shadow, a second card behind for a group, the face, the header, the port
    // rows, the display and the border. Port dots are drawn only when the wiring is untyped.
    const QRectF card = qRect(box.frame);
    const double W = card.width();
    constexpr double radius = 9;
    cardShadow(painter, card, selected);
    if (box.type == Patch::groupType) {
        // A group gets a second card 4 points down and right behind it, so it reads as a stack.
        const QRectF behind = card.translated(4, 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(FlowPalette::cardBottom());
        painter.drawRoundedRect(behind, radius, radius);
        strokeInside(painter, behind, radius, FlowPalette::line(), 1);
    }
    QLinearGradient face(card.topLeft(), card.bottomLeft());
    face.setColorAt(0, FlowPalette::cardTop());
    face.setColorAt(1, FlowPalette::cardBottom());
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawRoundedRect(card, radius, radius);

    // Header: the dot, the title and one trailing mark.
    const double left = card.left() + m.horizontalPadding, right = card.right() - m.horizontalPadding;
    const QRectF header(card.left(), card.top(), W, m.headerHeight);
    const auto dotKind = headerLinkKind(box);
    painter.setBrush(dotKind ? qColor(FlowLayout::color(*dotKind)) : FlowPalette::textDim());
    painter.drawEllipse(QPointF(left + m.dotSize / 2, header.center().y()), m.dotSize / 2, m.dotSize / 2);
    double trailing = 0; // the width of the trailing mark
    const double markSize = m.captionSize;
    // A card counts as missing only for a hosted type whose provider reports the plugin missing;
    // without providers it never does.
    const bool missing = HostedInstrument::isHostedType(box.type) && providers != nullptr && providers->pluginMissing &&
                         providers->pluginMissing(box.id.str());
    // The trailing mark is chosen in order: the stack icon for a group, the "Not installed"
    // warning, a known type's caption, or a question mark for an unknown type.
    if (box.type == Patch::groupType) {
        trailing = markSize + 1;
        paintIcon(painter, Icon::squareStack3dUpFill,
                  QRectF(right - trailing, header.center().y() - trailing / 2, trailing, trailing), Theme::yellow(),
                  QColor(), IconWeight::semibold);
    } else if (missing) {
        const QFont captionFont = font(markSize, QFont::DemiBold);
        const QString text = QStringLiteral("Not installed");
        const double textWidth = QFontMetricsF(captionFont).horizontalAdvance(text);
        trailing = markSize + 3 + textWidth;
        paintIcon(painter, Icon::exclamationmarkTriangleFill,
                  QRectF(right - trailing, header.center().y() - markSize / 2, markSize, markSize), Theme::orange());
        painter.setFont(captionFont);
        painter.setPen(Theme::orange());
        painter.drawText(QRectF(right - textWidth, header.top(), textWidth, header.height()), Qt::AlignVCenter, text);
    } else if (box.isKnownType) {
        if (box.caption) {
            QFont captionFont = font(markSize, QFont::Medium);
            captionFont.setFixedPitch(true);
            const double natural = QFontMetricsF(captionFont).horizontalAdvance(qText(*box.caption));
            // A caption is given at most 45 % of the header's inner width; drawFitted shrinks or
            // elides the rest.
            trailing = std::min(natural, (right - left) * 0.45);
            drawFitted(painter, QRectF(right - trailing, header.top(), trailing, header.height()), qText(*box.caption),
                       captionFont, FlowPalette::textDim(), Qt::AlignRight);
        }
    } else {
        trailing = markSize;
        paintIcon(painter, Icon::questionmarkCircle,
                  QRectF(right - trailing, header.center().y() - trailing / 2, trailing, trailing), Theme::orange(),
                  QColor(), IconWeight::semibold);
    }
    const double titleLeft = left + m.dotSize + m.headerSpacing;
    // The title takes what is left between the dot and the trailing mark, with a spacing on either
    // side.
    const double titleRight = right - (trailing > 0 ? trailing + m.headerSpacing : 0);
    drawFitted(painter, QRectF(titleLeft, header.top(), titleRight - titleLeft, header.height()), qText(box.title),
               font(m.titleSize, QFont::DemiBold), FlowPalette::text(), Qt::AlignLeft);

    painter.setPen(Qt::NoPen);
    painter.setBrush(FlowPalette::edge());
    // A one-point divider along the bottom of the header.
    painter.drawRect(QRectF(card.left(), card.top() + m.headerHeight - 1, W, 1));

    // Port rows.
    const std::size_t rows = std::max(box.inputs.size(), box.outputs.size());
    const double pad = m.horizontalPadding + (typed ? 3 : 0);
    const QFont labelFont = font(m.labelSize);
    QFont valueFont = font(8.6);
    valueFont.setFixedPitch(true);
    for (std::size_t i = 0; i < rows; ++i) {
        const QRectF row(card.left() + pad, card.top() + m.headerHeight + double(i) * m.rowHeight, W - 2 * pad,
                         m.rowHeight);
        double outputWidth = 0;
        if (i < box.outputs.size()) {
            const auto& output = box.outputs[i];
            const QString name = qText(output.name);
            // The output keeps its natural width unless an input shares the row: then each gets
            // at least half.
            double room = row.width();
            if (i < box.inputs.size()) {
                const auto& input = box.inputs[i];
                const double inputWidth =
                    QFontMetricsF(labelFont).horizontalAdvance(qText(input.label ? *input.label : input.name));
                // If the row is 100 wide and the input label needs 70, the output gets max(50, 26)
                // = 50.
                room = std::max(row.width() * 0.5, row.width() - inputWidth - 4);
            }
            outputWidth = std::min(QFontMetricsF(labelFont).horizontalAdvance(name), room);
            drawFitted(painter, QRectF(row.right() - outputWidth, row.top(), outputWidth, row.height()), name,
                       labelFont, portLabelColour(output), Qt::AlignRight);
        }
        if (i < box.inputs.size()) {
            const auto& input = box.inputs[i];
            const QString label = qText(input.label ? *input.label : input.name);
            // The input gets the row less the output's width and a 4-point gap.
            const double room = row.width() - (outputWidth > 0 ? outputWidth + 4 : 0);
            const double drawn =
                drawFitted(painter, QRectF(row.left(), row.top(), room, row.height()), label, labelFont,
                           portLabelColour(input), Qt::AlignLeft);
            if (values != nullptr) {
                const auto value = values->find(input.name.str());
                // A value is drawn after the label only when cardValueFits allows it: at 0.85
                // opacity when wired and 0.5 otherwise.
                if (value != values->end() && cardValueFits(box, i, value->second.text, m)) {
                    painter.setFont(valueFont);
                    painter.setPen(qColor(value->second.colour, value->second.wired ? 0.85 : 0.5));
                    painter.drawText(QRectF(row.left() + drawn + 4, row.top(), room - drawn - 4, row.height()),
                                     Qt::AlignLeft | Qt::AlignVCenter, qText(value->second.text));
                }
            }
        }
    }

    // The display under the rows.
    const bool analyzer = box.type == "analyzer@1", euclid = box.type == "euclid@1";
    // Only analyzer and euclid cards have a display, and each needs its provider's callback.
    if ((analyzer || euclid) && providers != nullptr) {
        if (euclid && providers->euclid)
            if (const std::optional<QRectF> ring = euclidRingRect(box, m)) providers->euclid(painter, *ring, box.id.str());
        if (analyzer && providers->analyzer)
            if (const std::optional<QRectF> display = analyzerDisplayRect(box, m))
                providers->analyzer(painter, *display, box.id.str());
    }

    // The border is stroked last, over the content: 2 points in the accent when selected,
    // otherwise 1 point.
    strokeInside(painter, card, radius, selected ? FlowPalette::accent() : FlowPalette::line(), selected ? 2 : 1);
    // Typed ports are drawn separately by paintTypedPorts, so cards show their own dots only when
    // untyped.
    if (!typed) {
        for (const auto& anchor : box.inputs) portDot(painter, anchor);
        for (const auto& anchor : box.outputs) portDot(painter, anchor);
    }
}

std::optional<QRectF> analyzerDisplayRect(const FlowLayout::NodeBox& box, const FlowLayout::Metrics& m) {
    const double d = m.analyzerDisplay.height;
    // No rectangle for other types or for a display height that is not positive.
    if (box.type != "analyzer@1" || !(d > 0 && d + m.bottomPadding > 0)) return std::nullopt;
    const QRectF card = qRect(box.frame);
    const std::size_t rows = std::max(box.inputs.size(), box.outputs.size());
    // The display starts below the rows, and at least one row down even on a card with no ports.
    const double top = card.top() + m.headerHeight + m.rowHeight * double(std::max<std::size_t>(rows, 1));
    return QRectF(card.left() + m.horizontalPadding, top, card.width() - 2 * m.horizontalPadding, d);
}

std::optional<QRectF> euclidRingRect(const FlowLayout::NodeBox& box, const FlowLayout::Metrics& m) {
    const double d = m.euclidRing;
    if (box.type != "euclid@1" || !(d > 0 && d + m.bottomPadding > 0)) return std::nullopt;
    const QRectF card = qRect(box.frame);
    const std::size_t rows = std::max(box.inputs.size(), box.outputs.size());
    const double top = card.top() + m.headerHeight + m.rowHeight * double(std::max<std::size_t>(rows, 1));
    // A square of the ring's size, centred across the card, under the rows.
    return QRectF(card.center().x() - d / 2, top, d, d);
}

void paintCards(QPainter& painter, const Cards& cards) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Cards are drawn in layout order, so a later card covers an earlier one.
    for (const auto& box : cards.layout->nodes) {
        // The shadow and the glow of a selected card reach 10 points beyond it.
        if (cards.visible && !cards.visible->intersects(qRect(box.frame).adjusted(-12, -12, 16, 16))) continue;
        const std::map<std::string, FlowCardValue>* values = nullptr;
        if (cards.values != nullptr) {
            const auto found = cards.values->find(box.id.str());
            // values stays null for a card without an entry, and paintCard then draws no values.
            if (found != cards.values->end()) values = &found->second;
        }
        paintCard(painter, box, cards.layout->metrics, cards.isSelected && cards.isSelected(box.id.str()), cards.typed,
                  values, cards.providers);
    }
    painter.restore();
}

QPainterPath portShapePath(PortShape shape, const QRectF& r) {
    // Sized by the rectangle's shorter side. The diamond's corners reach 0.62 of it from the
    // centre, and the square is 0.9 of it with corners rounded by 0.18.
    const double d = std::min(r.width(), r.height());
    const QPointF c = r.center();
    QPainterPath path;
    switch (shape) {
    case PortShape::circle:
        path.addEllipse(c, d / 2, d / 2);
        break;
    case PortShape::diamond: {
        const double reach = 0.62 * d;
        path.moveTo(c.x(), c.y() - reach);
        path.lineTo(c.x() + reach, c.y());
        path.lineTo(c.x(), c.y() + reach);
        path.lineTo(c.x() - reach, c.y());
        path.closeSubpath();
        break;
    }
    case PortShape::square: {
        const double side = 0.9 * d;
        path.addRoundedRect(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), 0.18 * d, 0.18 * d);
        break;
    }
    }
    return path;
}

void paintGlyph(QPainter& painter, PortKind kind, bool isTrigger, FlowPoint centre, double s, const QColor& colour) {
    // Coordinates are in units of s / 13 around the centre: at s = 13 a unit is one point.
    const double u = s / 13;
    painter.save();
    painter.translate(centre.x, centre.y);
    QPen line = pen(colour, 1.25 * u);
    line.setJoinStyle(Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(line);
    const auto P = [u](double x, double y) { return QPointF(x * u, y * u); };
    switch (kind) {
    case PortKind::audio: {
        QPainterPath wave(P(-3.8, 0));
        wave.cubicTo(P(-2.6, -3.6), P(-1.2, -3.6), P(0, 0));
        wave.cubicTo(P(1.2, 3.6), P(2.6, 3.6), P(3.8, 0));
        painter.drawPath(wave);
        break;
    }
    case PortKind::control:
        painter.drawLine(P(-3.6, 0), P(3.6, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(P(-0.8, -1.7), QSizeF(3.4 * u, 3.4 * u)));
        break;
    case PortKind::notes: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.save();
        painter.translate(P(-1.2, 2.3));
        painter.rotate(-22);
        painter.drawEllipse(QPointF(0, 0), 3.7 * u / 2, 2.7 * u / 2);
        painter.restore();
        painter.drawRect(QRectF(P(0.35, -3.6), QSizeF(0.95 * u, 6 * u)));
        QPainterPath flag(P(0.8, -3.6));
        flag.cubicTo(P(2.4, -2.6), P(3.2, -1.6), P(2.4, 0.2));
        flag.cubicTo(P(2.5, -1.2), P(1.9, -1.9), P(0.8, -2.2));
        flag.closeSubpath();
        painter.drawPath(flag);
        break;
    }
    case PortKind::gate:
        if (isTrigger) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            const QPointF bolt[] = {P(0.9, -4.2), P(-2.5, 0.7), P(-0.2, 0.7), P(-0.9, 4.2), P(2.5, -0.8), P(0.2, -0.8)};
            painter.drawPolygon(bolt, 6);
        } else {
            const QPointF pulse[] = {P(-3.6, 2), P(-1.7, 2), P(-1.7, -2), P(1.7, -2), P(1.7, 2), P(3.6, 2)};
            painter.drawPolyline(pulse, 6);
        }
        break;
    case PortKind::visual: {
        QPen thin = line;
        thin.setWidthF(1.1 * u);
        painter.setPen(thin);
        painter.drawRoundedRect(QRectF(P(-3.2, -2.7), QSizeF(6.4 * u, 5.4 * u)), 0.9 * u, 0.9 * u);
        painter.drawLine(P(-3.2, -1), P(3.2, -1));
        break;
    }
    case PortKind::list:
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        for (const QPointF corner : {P(-3.2, 0.7), P(-1.1, -2.9), P(1.2, -0.1)})
            painter.drawEllipse(QRectF(corner, QSizeF(2 * u, 2 * u)));
        break;
    }
    painter.restore();
}

void paintTypedPorts(QPainter& painter, const FlowLayout& layout, double scale, PortDetails details,
                     const std::map<std::string, PortDragRole>& roles, const std::optional<std::string>& snap,
                     const std::optional<QRectF>& visible, bool onlySnap) {
    // With onlySnap only the snapped port is drawn, and nothing is drawn when there is none.
    if (onlySnap && !snap) return;
    const double s = portSymbolSize(scale, layout.metrics);
    const bool glyphs = details.contains(PortDetail::glyphs), marks = details.contains(PortDetail::converterMarks);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont markFont = font(11, QFont::Bold);
    for (const auto& box : layout.nodes) {
        if (visible && !visible->intersects(qRect(box.frame).adjusted(-40, -20, 40, 20))) continue;
        for (const auto* side : {&box.inputs, &box.outputs}) {
            for (const auto& anchor : *side) {
                // Ports are keyed as "node.port" in roles and snap.
                const std::string key = box.id + "." + anchor.name;
                if (onlySnap && key != *snap) continue;
                const auto found = roles.find(key);
                const bool hasRole = found != roles.end();
                const PortDragRole role = hasRole ? found->second : PortDragRole::other;
                const auto is = [&](PortDragRole r) { return hasRole && role == r; };
                const bool isSnap = snap == key;
                const QColor c = qColor(color(anchor.kind));
                const PortShape shapeOf = shape(anchor.kind);
                const QPointF p = qPoint(anchor.position);
                const auto square = [&](double side) { return QRectF(p.x() - side / 2, p.y() - side / 2, side, side); };
                // A port without a role is drawn at full opacity, because `is` is false without
                // one.
                painter.setOpacity(is(PortDragRole::refused) ? 0.16 : is(PortDragRole::other) ? 0.28 : 1);

                // Halo.
                const auto halo = [&](double grow, double fill, double width) {
                    painter.setBrush(withOpacity(c, fill));
                    painter.setPen(pen(c, width));
                    painter.drawPath(portShapePath(shapeOf, square(s + grow)));
                };
                // The halos take precedence in order: snapped, compatible, source, converter. A
                // converter gets a dashed outline when converter marks are shown, and a plain halo
                // otherwise.
                if (isSnap) halo(11, 0.22, 1.4);
                else if (is(PortDragRole::compatible)) halo(6, 0.12, 1.4);
                else if (is(PortDragRole::source)) halo(6, 0.2, 1.6);
                else if (is(PortDragRole::converter)) {
                    if (marks) {
                        painter.setBrush(Qt::NoBrush);
                        painter.setPen(dashed(withOpacity(c, 0.75), 1.3, {2.2, 2.2}, 0, Qt::FlatCap));
                        painter.drawPath(portShapePath(shapeOf, square(s + 6)));
                    } else {
                        halo(6, 0.12, 1.4);
                    }
                }

                // Symbol.
                const bool hollow = !anchor.linkKind && !isSnap &&
                                    (!hasRole || is(PortDragRole::converter) || is(PortDragRole::refused) || is(PortDragRole::other));
                if (hollow) {
                    painter.setBrush(FlowPalette::cardBottom());
                    painter.setPen(pen(c, 1.7));
                    painter.drawPath(portShapePath(shapeOf, square(s - 1.2)));
                } else {
                    painter.setBrush(c);
                    painter.setPen(pen(FlowPalette::canvas(), 1.4));
                    painter.drawPath(portShapePath(shapeOf, square(s)));
                }
                // The glyph uses the kind's colour on a hollow symbol and the canvas colour on a
                // filled one.
                if (glyphs)
                    paintGlyph(painter, anchor.kind, anchor.isTrigger, anchor.position, s,
                               hollow ? c : FlowPalette::canvas());

                if (is(PortDragRole::converter) && marks) {
                    // The » sits 8 points beyond the symbol: to the left of an input and to the
                    // right of an output.
                    const double x = anchor.isInput ? p.x() - s / 2 - 8 : p.x() + s / 2 + 8;
                    painter.setFont(markFont);
                    painter.setPen(c);
                    painter.drawText(QRectF(x - 8, p.y() - 8, 16, 16), Qt::AlignCenter, QStringLiteral("»"));
                }
            }
        }
    }
    painter.setOpacity(1);
    painter.restore();
}

void paintOpenMark(QPainter& painter, const FlowRect& frame) {
    // The ring lies 4 points outside the card; the badge spans from 6 points above the ring's
    // bottom edge to 9 below it, centred across.
    const QRectF ring = qRect(frame).adjusted(-4, -4, 4, 4);
    OpenModuleRing::paint(painter, ring, 11);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(ring.center().x() - 7.5, ring.bottom() + 9 - 15, 15, 15);
    paintIcon(painter, Icon::chevronDownCircleFill, badge, Qt::black, Theme::yellow(), IconWeight::bold);
    painter.restore();
}

void paintPortDots(QPainter& painter, const FlowLayout& layout, const std::optional<Patch::Link::Endpoint>& armed,
                   const std::map<std::string, PortDragRole>& roles, const std::optional<std::string>& snap,
                   const std::optional<QRectF>& visible, bool onlySnap) {
    // The editing-mode dots: 16-point rings at every port, drawn outputs first.
    if (onlySnap && !snap) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor green = QColor::fromRgbF(0.32f, 0.86f, 0.56f);
    for (const FlowLayout::NodeBox& box : layout.nodes) {
        if (visible && !visible->intersects(qRect(box.frame).adjusted(-10, -10, 10, 10))) continue;
        const auto dot = [&](const FlowLayout::PortAnchor& anchor) {
            const std::string key = box.id + "." + anchor.name;
            if (onlySnap && key != *snap) return;
            QColor colour;
            double ring = 1.5;
            bool filled = false;
            if (!anchor.isInput) {
                const bool isArmed = armed && armed->node == box.id && armed->port == anchor.name;
                // An output is filled with the accent when it is the armed one, and is otherwise a
                // faint white ring.
                colour = isArmed ? Theme::accent() : QColor::fromRgbF(1, 1, 1, 0.35f);
                filled = isArmed;
            } else {
                const auto role = roles.find(key);
                // An input that can take the armed output directly or through a converter gets a
                // thicker green ring. The others fade further while something is armed, and the
                // snapped input is filled.
                const bool takes = role != roles.end() && (role->second == PortDragRole::compatible ||
                                                            role->second == PortDragRole::converter);
                colour = takes ? green : QColor::fromRgbF(1, 1, 1, armed ? 0.06f : 0.2f);
                ring = takes ? 2.5 : 1.5;
                filled = snap == key;
            }
            const QRectF circle(anchor.position.x - 8, anchor.position.y - 8, 16, 16);
            painter.setPen(Qt::NoPen);
            if (filled) {
                // The fill's alpha is the colour's alpha times itself times 0.35, so the opaque
                // green is filled at 0.35.
                painter.setBrush(withOpacity(colour, colour.alphaF() * 0.35));
                painter.drawEllipse(circle);
            }
            painter.setBrush(Qt::NoBrush);
            painter.setPen(pen(colour, ring));
            painter.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
        };
        for (const auto& anchor : box.outputs) dot(anchor);
        for (const auto& anchor : box.inputs) dot(anchor);
    }
    painter.restore();
}

namespace {

struct TipLayout {
    QFont lineFont, valueFont, smallFont, dropFont;
    // Tip content is placed 10 points from the sides and 7 from the top and bottom; a kind symbol
    // takes 10 points plus a 6-point gap before the first line.
    double shape = 0;        // the kind's symbol, 0 without
    double valueWidth = 0;   // the value's width, 0 without
    QRectF lineRect, kindRect, dropRect;
    QSizeF size;
};

TipLayout layoutTip(const PortTip& tip, double maxWidth) {
    TipLayout t;
    t.lineFont = Theme::font(TextStyle::footnote, FontWeight::semibold);
    t.valueFont = Theme::font(TextStyle::caption, FontWeight::semibold);
    t.smallFont = Theme::font(TextStyle::caption2);
    t.dropFont = Theme::font(TextStyle::caption2, FontWeight::semibold);
    // The inner width is maxWidth less both 10-point paddings, but never under 40.
    const double inner = std::max(40.0, maxWidth - 20);
    t.shape = tip.kind ? 10 : 0;
    t.valueWidth = tip.value ? QFontMetricsF(t.valueFont).horizontalAdvance(qText(*tip.value)) : 0;
    // The first line shares its row with the symbol and the value. With maxWidth 200, a symbol and
    // a 40-wide value, it wraps at 180 − 16 − 46 = 118, and never under 20.
    const double lineRoom = inner - (t.shape > 0 ? t.shape + 6 : 0) - (t.valueWidth > 0 ? t.valueWidth + 6 : 0);
    const auto wrapped = [](const QFont& font, const std::string& text, double width) {
        return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1000), Qt::TextWordWrap, qText(text));
    };
    const QRectF line = wrapped(t.lineFont, tip.line, std::max(20.0, lineRoom));
    double width = (t.shape > 0 ? t.shape + 6 : 0) + line.width() + (t.valueWidth > 0 ? t.valueWidth + 6 : 0);
    double y = 7;
    t.lineRect = QRectF(10 + (t.shape > 0 ? t.shape + 6 : 0), y, line.width(), line.height());
    y += line.height();
    // The kind line and the drop line each go below, 2 points apart, wrapped to the full inner
    // width.
    if (tip.kindLine) {
        const QRectF kind = wrapped(t.smallFont, *tip.kindLine, inner);
        t.kindRect = QRectF(10, y + 2, kind.width(), kind.height());
        y += 2 + kind.height();
        width = std::max(width, kind.width());
    }
    if (tip.drop) {
        const QRectF drop = wrapped(t.dropFont, tip.drop->first, inner);
        t.dropRect = QRectF(10, y + 2, drop.width(), drop.height());
        y += 2 + drop.height();
        width = std::max(width, drop.width());
    }
    // The width is rounded up, capped at the inner width, then padded by 20; the height is the
    // last line's bottom plus 7, rounded up.
    t.size = QSizeF(std::min(inner, std::ceil(width)) + 20, std::ceil(y + 7));
    return t;
}

} // namespace

QSizeF tipSize(const PortTip& tip, double maxWidth) {
    return layoutTip(tip, maxWidth).size;
}

void paintTip(QPainter& painter, const PortTip& tip, const QRectF& rect) {
    // Lays the tip out again at the rectangle's width, so its content matches the size tipSize
    // gave for that width.
    const TipLayout t = layoutTip(tip, rect.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The shadow, in a few soft layers below the tip.
    painter.setPen(Qt::NoPen);
    // Four shadow layers, each 3 points larger than the last, at alpha 1 / 12 and 4 points down,
    // so they darken where they overlap.
    for (int i = 4; i >= 1; --i) {
        const double grow = 3.0 * i;
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(0.5 / 6)));
        painter.drawRoundedRect(rect.adjusted(-grow, -grow, grow, grow).translated(0, 4), 10 + grow, 10 + grow);
    }
    painter.setBrush(QColor::fromRgbF(0.118f, 0.125f, 0.149f, 0.96f));
    painter.drawRoundedRect(rect, 10, 10);
    strokeInside(painter, rect, 10, QColor::fromRgbF(1, 1, 1, 0.14f), 1);
    // From here on, the layout's coordinates are taken from the tip's top-left corner.
    painter.translate(rect.topLeft());
    const QFontMetricsF lineMetrics(t.lineFont);
    const double firstBaseline = t.lineRect.top() + lineMetrics.ascent();
    if (tip.kind) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(color(*tip.kind)));
        // Centres the symbol half an ascent above the first baseline, one point lower, so it lines
        // up with the first line's letters.
        const double centre = firstBaseline - lineMetrics.ascent() / 2 + 1;
        painter.drawPath(portShapePath(shape(*tip.kind), QRectF(10, centre - 5, 10, 10)));
    }
    painter.setFont(t.lineFont);
    painter.setPen(Theme::primaryText());
    painter.drawText(t.lineRect, Qt::TextWordWrap, qText(tip.line));
    if (tip.value) {
        painter.setFont(t.valueFont);
        painter.setPen(Theme::secondaryText());
        // The value goes on the first line's baseline, 6 points right of the wrapped line's width.
        painter.drawText(QPointF(t.lineRect.right() + 6, firstBaseline), qText(*tip.value));
    }
    if (tip.kindLine) {
        painter.setFont(t.smallFont);
        painter.setPen(Theme::secondaryText());
        painter.drawText(t.kindRect, Qt::TextWordWrap, qText(*tip.kindLine));
    }
    if (tip.drop) {
        painter.setFont(t.dropFont);
        // The drop line takes its own colour when it has one, and the secondary text colour
        // otherwise.
        painter.setPen(tip.drop->second ? qColor(*tip.drop->second) : Theme::secondaryText());
        painter.drawText(t.dropRect, Qt::TextWordWrap, qText(tip.drop->first));
    }
    painter.restore();
}

} // namespace FlowCanvasPainter

} // namespace vl
