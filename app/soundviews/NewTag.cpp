/*
 * Draws the "New" badge: a bold caption word centred on a yellow capsule, sized from the word's
 * measured width and height plus fixed insets. The widget and lists that paint their own rows
 * share the static paint and badgeSize, so both give the same look.
 */
#include "app/soundviews/NewTag.h"

#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vl {

namespace {

QFont tagFont() {
    return Theme::font(TextStyle::caption2, FontWeight::bold);
}

const QString word = QStringLiteral("New");

} // namespace

NewTag::NewTag(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("newTag"));
    setAccessibleName(word);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize NewTag::badgeSize() {
    const QFontMetricsF metrics(tagFont());
    // A word 20 wide and 13 high, with insets of 6 and 2, gives ceil(20 + 12) by ceil(13 + 4), so
    // 32 by 17.
    return {int(std::ceil(metrics.horizontalAdvance(word) + 2 * insetAcross)),
            int(std::ceil(metrics.height() + 2 * insetDown))};
}

QSize NewTag::sizeHint() const {
    return badgeSize();
}

void NewTag::paint(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A corner radius of half the box height turns the short ends into full semicircles.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, Theme::yellow());
    painter.setFont(tagFont());
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, word);
    painter.restore();
}

void NewTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize size = badgeSize();
    // The badge keeps its own size and is centred in whatever rectangle the widget is given,
    // leaving any extra space empty around it.
    paint(painter, QRectF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0, size.width(), size.height()));
}

} // namespace vl
