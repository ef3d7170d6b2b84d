/*
 * A button for cards, painted by hand in one of five styles (a yellow filled button, a tinted one,
 * plain text, a tinted circle with a symbol, a close cross), with sizes from CardButtonMetrics and
 * colours and fonts from Theme. sizeHint() and paintEvent() branch on the same style, so the
 * titled styles measure with the font they draw in. focusInEvent() records whether focus came from
 * Tab or Backtab, and paintEvent() draws the focus ring only when that flag and hasFocus() are
 * both true. setSymbol() repaints only when the symbol changes.
 */
#include "app/ui/CardButton.h"

#include "app/ui/Theme.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vl {

namespace {

// The colour is taken by value, so the caller's colour is left alone; the alpha is replaced, not
// multiplied, so 0.12 gives 0.12 whatever the colour's own alpha was.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

// The title is kept as the button's text, which sizeHint() and the titled styles use; the round
// and closer styles never draw it. TabFocus keeps a mouse click from taking focus.
CardButton::CardButton(Style style, const QString& title, QWidget* parent, Icon symbol, CardButtonMetrics metrics)
    : QAbstractButton(parent), style_(style), symbol_(symbol), metrics_(metrics) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// The early return skips a repaint when the symbol is unchanged.
void CardButton::setSymbol(Icon symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

// Round takes the larger of roundHit and roundSize, so the circle always fits: 34 and 34 give 34 ×
// 34. A titled button is its text's width plus padding by rowHeight. With a 40-wide title and the
// defaults, bordered gives 66 × 28 and plain, at 26 / 2 − 1 = 12 padding, gives 52 × 28.
QSize CardButton::sizeHint() const {
    if (style_ == Style::round) {
        const int side = int(std::max(metrics_.roundHit, metrics_.roundSize));
        return QSize(side, side);
    }
    if (style_ == Style::closer) return QSize(int(metrics_.closerHit), int(metrics_.closerHit));
    const QFontMetrics font(Theme::font(TextStyle::callout, style_ == Style::prominent ? FontWeight::semibold : FontWeight::regular));
    const qreal padding = style_ == Style::plain ? metrics_.titlePadding / 2 - 1 : metrics_.titlePadding;
    return QSize(font.horizontalAdvance(text()) + int(padding), int(metrics_.rowHeight));
}

// The flag keeps its value until the next focus-in; paintEvent() checks hasFocus() as well, so a
// stale flag draws nothing after focus leaves.
void CardButton::focusInEvent(QFocusEvent* event) {
    // The ring marks keyboard focus only, not the focus a window gives its first control.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each edge is pulled in by half a pixel. The ring defaults to this box with radius 7,
    // matching the rounded shapes of the titled styles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool down = isDown();
    QRectF ring = box;
    qreal ringRadius = 7;
    switch (style_) {
    case Style::prominent:
        painter.setPen(Qt::NoPen);
        painter.setBrush(down ? Theme::yellow().darker(115) : Theme::yellow());
        painter.drawRoundedRect(box, 7, 7);
        painter.setPen(Qt::black);
        painter.setFont(Theme::font(TextStyle::callout, FontWeight::semibold));
        painter.drawText(box, Qt::AlignCenter, text());
        break;
    case Style::bordered:
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Theme::primaryText(), down ? 0.2 : 0.12));
        painter.drawRoundedRect(box, 7, 7);
        painter.setPen(Theme::primaryText());
        painter.setFont(Theme::font(TextStyle::callout));
        painter.drawText(box, Qt::AlignCenter, text());
        break;
    case Style::plain:
        painter.setPen(down ? Theme::primaryText() : Theme::secondaryText());
        painter.setFont(Theme::font(TextStyle::callout));
        painter.drawText(box, Qt::AlignCenter, text());
        break;
    case Style::round: {
        // The smallest of roundSize and the box's sides, so the circle still fits when the button
        // is laid out smaller than its hint.
        const qreal size = std::min({metrics_.roundSize, box.width(), box.height()});
        const QRectF circle(box.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Theme::yellow(), down ? 0.3 : 0.18));
        painter.drawEllipse(circle);
        const qreal side = metrics_.roundSymbol;
        paintIcon(painter, symbol_, QRectF(circle.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), Theme::yellow());
        ring = circle;
        ringRadius = size / 2;
        break;
    }
    case Style::closer: {
        // The cross in the caption's size, at the trailing side of the tap area.
        const qreal side = QFontMetricsF(Theme::font(TextStyle::caption)).height() * 0.75;
        const QRectF symbol(box.right() - 12 - side, box.center().y() - side / 2, side, side);
        paintIcon(painter, Icon::xmark, symbol, down ? Theme::primaryText() : Theme::secondaryText(), {}, IconWeight::bold);
        ring = symbol.adjusted(-5, -5, 5, 5);
        ringRadius = ring.height() / 2;
        break;
    }
    }
    if (hasFocus() && keyboardFocus_) Theme::paintFocusRing(painter, ring, ringRadius);
}

} // namespace vl
