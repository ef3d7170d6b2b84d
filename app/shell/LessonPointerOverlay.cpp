/*
 * Draws a LessonPointer over the whole main window, keeping the overlay hidden whenever the
 * pointer has no position. setPointer ties the overlay to the pointer's `changed` and `destroyed`
 * signals. On each change, follow computes the covered rectangle and repaints only the union of
 * the old and new areas. paintEvent stacks the wire, the ring, the chip and the arrow in that
 * order. The chip and the arrow come from pixmaps, each drawn once with its shadow for the current
 * device pixel ratio and then stamped.
 */
#include "app/shell/LessonPointerOverlay.h"

#include "app/shell/LessonPointer.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

namespace vl {

namespace {

const QColor wireColour = QColor::fromRgbF(1.0f, 0.85f, 0.3f);
const QColor chipFill = QColor::fromRgbF(0.16f, 0.16f, 0.16f);
constexpr double chipPadX = 12, chipPadY = 7, chipRadius = 8;
// Room around the chip's and the arrow's pictures for their shadows.
constexpr double chipMargin = 10, arrowMargin = 5;

QFont chipFont() {
    QFont font = Theme::font(TextStyle::body, FontWeight::semibold);
    font.setPixelSize(14);
    return font;
}

// The chip's size comes from the text's advance plus the padding on each side, centred on
// chipCentre. For example, a text 100 wide gives a chip 124 wide.
QRectF chipRect(QPointF p, const QString& text) {
    const QFontMetricsF metrics(chipFont());
    const QSizeF size(metrics.horizontalAdvance(text) + 2 * chipPadX, metrics.height() + 2 * chipPadY);
    const QPointF centre = LessonPointer::chipCentre(p);
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

QPainterPath wirePath(QPointF from, QPointF to) {
    const auto [c1, c2] = LessonPointer::wireControls(from, to);
    QPainterPath path(from);
    path.cubicTo(c1, c2, to);
    return path;
}

// The tip is at the origin, so the arrow can be placed by its tip. All corners fall inside the 18
// by 27 box that arrowBox and arrowPicture reserve.
QPainterPath arrowPath() {
    static const std::array<QPointF, 7> corners = {QPointF(0, 0),    QPointF(0, 22),      QPointF(5.2, 17),
                                                   QPointF(8.6, 25), QPointF(12, 23.6),   QPointF(8.7, 15.8),
                                                   QPointF(15.6, 15.8)};
    QPainterPath path;
    path.moveTo(corners[0]);
    for (std::size_t i = 1; i < corners.size(); ++i) path.lineTo(corners[i]);
    path.closeSubpath();
    return path;
}

// A soft shadow without a blur pass: the shape stroked ever wider and fainter under itself.
void softShadow(QPainter& painter, const QPainterPath& shape, QPointF offset, double radius, double opacity) {
    painter.save();
    painter.translate(offset);
    const int rings = 4;
    // Strokes go from widest to narrowest, radius·2·i/4. With radius 4, that gives widths 8, 6, 4
    // and 2. Each stroke also fills the shape at opacity/4, so the layers pile up darkest at the
    // shape and fade out toward the radius.
    for (int i = rings; i >= 1; --i) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(float(opacity / rings));
        painter.setPen(QPen(shade, radius * 2 * i / rings, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(shade);
        painter.drawPath(shape);
    }
    painter.restore();
}

} // namespace

// The overlay takes no mouse events, so clicks reach the widgets below. The window's event filter
// lets it follow resizes and stay above children added later.
LessonPointerOverlay::LessonPointerOverlay(QWidget& window, const LessonPointer* pointer) : QWidget(&window) {
    setObjectName(QStringLiteral("lessonPointer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hideFromAccessibility(this);
    window.installEventFilter(this);
    setGeometry(window.rect());
    hide(); // shown while there is a pointer to draw
    // With a null pointer this returns at once, since pointer_ is already null; the overlay then
    // simply stays hidden.
    setPointer(pointer);
}

// The old connections are dropped first, so a previous pointer's signals no longer reach this
// overlay. The `destroyed` handler clears pointer_ before follow runs, so the overlay hides and
// never reads a deleted pointer.
void LessonPointerOverlay::setPointer(const LessonPointer* pointer) {
    if (pointer_ == pointer) return;
    disconnect(watch_);
    disconnect(gone_);
    pointer_ = pointer;
    if (pointer != nullptr) {
        watch_ = connect(pointer, &LessonPointer::changed, this, &LessonPointerOverlay::follow);
        gone_ = connect(pointer, &QObject::destroyed, this, [this] {
            pointer_ = nullptr;
            follow();
        });
    }
    follow();
}

// Window coordinates are turned into the overlay's own by subtracting the overlay's origin in the
// window. The arrow is measured unpressed, the larger size, so its area covers both looks.
QRectF LessonPointerOverlay::covered() const {
    if (pointer_ == nullptr || !pointer_->position()) return {};
    const QPointF origin = mapTo(window(), QPoint(0, 0));
    const QPointF p = *pointer_->position() - origin;
    QRectF area = LessonPointer::arrowBox(p, false).adjusted(-arrowMargin, -arrowMargin, arrowMargin, arrowMargin);
    if (pointer_->pressed()) {
        const double r = LessonPointer::ringDiameter / 2 + 1;
        area |= QRectF(p.x() - r, p.y() - r, 2 * r, 2 * r);
    }
    if (pointer_->chip()) area |= chipRect(p, *pointer_->chip()).adjusted(-chipMargin, -chipMargin, chipMargin, chipMargin);
    if (pointer_->wireFrom()) {
        const QPointF w = *pointer_->wireFrom() - origin;
        // The control-point rectangle bounds the whole curve. The 6 of padding covers half of the
        // 7-wide dark stroke and the 5-radius dot at the output.
        area |= wirePath(w, p).controlPointRect().adjusted(-6, -6, 6, 6);
    }
    return area;
}

// An empty area means there is nothing to draw, and drawn_ is cleared so the next showing starts
// fresh. A first show paints the whole widget, so only an overlay that is already visible needs
// the targeted update.
void LessonPointerOverlay::follow() {
    const QRectF now = covered();
    if (now.isEmpty()) {
        drawn_ = {};
        hide();
        return;
    }
    if (isHidden()) {
        raise();
        show();
    } else {
        // Over whatever the window raised since (a sheet, a notice), as a hand over the screen is.
        if (parentWidget() != nullptr && parentWidget()->children().constLast() != this) raise();
        // The union clears where the pointer was and paints where it is now. The extra pixel
        // catches antialiased edges that spill past the rectangle.
        update((drawn_ | now).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    drawn_ = now;
}

bool LessonPointerOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // A resize repaints the whole widget, so the old area no longer needs clearing.
        drawn_ = {};
        follow();
    } else if (watched == parent() && event->type() == QEvent::ChildAdded) {
        raise(); // over the card, the locks and whatever else comes later
    }
    return QWidget::eventFilter(watched, event);
}

// Later drawings lie on top, so the arrow covers the chip, which covers the ring, which covers the
// wire. Each pixmap is placed back by its margin so that its shape lands on the chip's box or the
// arrow's tip.
void LessonPointerOverlay::paintEvent(QPaintEvent*) {
    if (pointer_ == nullptr || !pointer_->position()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF origin = mapTo(window(), QPoint(0, 0));
    const QPointF p = *pointer_->position() - origin;

    // A dark 7-wide stroke under the 3-wide coloured one keeps the wire visible on any background.
    // The dot marks the output the wire leaves from.
    if (pointer_->wireFrom()) {
        const QPointF w = *pointer_->wireFrom() - origin;
        const QPainterPath wire = wirePath(w, p);
        painter.setBrush(Qt::NoBrush);
        QColor under(0, 0, 0);
        under.setAlphaF(0.35f);
        painter.setPen(QPen(under, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(wire);
        painter.setPen(QPen(wireColour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(wire);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wireColour);
        painter.drawEllipse(w, 5, 5);
    }
    if (pointer_->pressed()) {
        QColor ring(255, 255, 255);
        ring.setAlphaF(0.28f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ring);
        painter.drawEllipse(p, LessonPointer::ringDiameter / 2, LessonPointer::ringDiameter / 2);
    }
    if (pointer_->chip()) {
        const QRectF box = chipRect(p, *pointer_->chip());
        painter.drawPixmap(box.topLeft() - QPointF(chipMargin, chipMargin), chipPicture(*pointer_->chip()));
    }
    painter.drawPixmap(p - QPointF(arrowMargin, arrowMargin), arrowPicture(pointer_->pressed()));
}

// One picture is cached. It is redrawn when the text changes or when the device pixel ratio
// differs, for example after moving to another screen.
const QPixmap& LessonPointerOverlay::chipPicture(const QString& text) {
    const qreal ratio = devicePixelRatioF();
    if (text == chipText_ && !chipPicture_.isNull() && chipPicture_.devicePixelRatio() == ratio) return chipPicture_;
    // Only the chip's size matters here, so its box is moved to start at the origin.
    const QRectF box = chipRect(QPointF(0, 0), text).translated(-chipRect(QPointF(0, 0), text).topLeft());
    const QSizeF size = box.size() + QSizeF(2 * chipMargin, 2 * chipMargin);
    QPixmap picture((size * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF at = box.translated(chipMargin, chipMargin);
    QPainterPath shape;
    shape.addRoundedRect(at, chipRadius, chipRadius);
    softShadow(painter, shape, QPointF(0, 3), 4, 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(chipFill);
    painter.drawPath(shape);
    QColor border(255, 255, 255);
    border.setAlphaF(0.2f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, 1));
    // Insetting the outline by half a pixel keeps the 1-wide border inside the filled shape.
    painter.drawRoundedRect(at.adjusted(0.5, 0.5, -0.5, -0.5), chipRadius - 0.5, chipRadius - 0.5);
    painter.setFont(chipFont());
    painter.setPen(Qt::white);
    painter.drawText(at.adjusted(chipPadX, 0, -chipPadX, 0), Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.end();
    chipText_ = text;
    chipPicture_ = picture;
    return chipPicture_;
}

// Two pictures are kept, one per pressed state, with index 1 for pressed. Each is rebuilt only
// when the device pixel ratio no longer matches.
const QPixmap& LessonPointerOverlay::arrowPicture(bool pressed) {
    const qreal ratio = devicePixelRatioF();
    QPixmap& picture = arrowPictures_[pressed ? 1 : 0];
    if (!picture.isNull() && picture.devicePixelRatio() == ratio) return picture;
    const QSizeF size(18 + 2 * arrowMargin, 27 + 2 * arrowMargin);
    picture = QPixmap((size * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(arrowMargin, arrowMargin);
    // The scale is applied after moving to the tip, so the pressed arrow shrinks about its tip,
    // matching arrowBox.
    if (pressed) painter.scale(0.88, 0.88);
    const QPainterPath arrow = arrowPath();
    softShadow(painter, arrow, QPointF(1, 2), 1.5, 0.45);
    painter.setBrush(Qt::black);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.drawPath(arrow);
    return picture;
}

} // namespace vl
