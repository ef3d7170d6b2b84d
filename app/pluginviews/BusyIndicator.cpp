/*
 * Draws eight spokes round the centre, each with an alpha set by how far it lies from the current
 * step, and moves that step on a 100 ms timer that runs only while the widget is shown, repainting
 * on each tick.
 */
#include "app/pluginviews/BusyIndicator.h"

#include "app/ui/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vl {

BusyIndicator::BusyIndicator(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("In progress"));
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Spokes run from half the radius out to the radius, one unit inside the edge: for side 14,
    // outer is 6 and inner 3.
    const qreal outer = side_ / 2.0 - 1, inner = outer * 0.5;
    for (int spoke = 0; spoke < 8; ++spoke) {
        QColor colour = Theme::secondaryText();
        // The double modulo keeps the distance in 0..7 even when spoke is below step_. For spoke 0
        // and step 3, -3 becomes 5, giving alpha about 0.79. The spoke at step_ is faintest at
        // 0.25, and the one just before it is full at 1.0.
        colour.setAlphaF(0.25 + 0.75 * (((spoke - step_) % 8 + 8) % 8) / 7.0);
        // Spokes are 45° apart with angle 0 pointing up; with y pointing down, sin and -cos step
        // them clockwise.
        const double angle = spoke * M_PI / 4;
        painter.setPen(QPen(colour, std::max(1.5, side_ / 9.0), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + QPointF(std::sin(angle), -std::cos(angle)) * inner,
                         centre + QPointF(std::sin(angle), -std::cos(angle)) * outer);
    }
}

void BusyIndicator::showEvent(QShowEvent*) {
    // A second show without a hide between them starts no second timer.
    if (timer_ == 0) timer_ = startTimer(100);
}

void BusyIndicator::hideEvent(QHideEvent*) {
    if (timer_ != 0) killTimer(timer_);
    // Zero marks "no timer", which lets the next show start one again.
    timer_ = 0;
}

void BusyIndicator::timerEvent(QTimerEvent*) {
    // Wraps in 0..7, so the brightest spoke goes once round in eight ticks.
    step_ = (step_ + 1) % 8;
    update();
}

} // namespace vl
