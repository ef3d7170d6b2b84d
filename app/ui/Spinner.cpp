/*
 * A timer steps the bright spoke while the widget is shown. Each paint draws twelve spokes around
 * the centre, fading behind the brightest one.
 */
#include "app/ui/Spinner.h"

#include "app/ui/Theme.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace vl {

Spinner::Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(16, 16);
    // At 83 ms a step, twelve steps make one turn in about a second.
    timer_->setInterval(83);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) { timer_->start(); }

void Spinner::hideEvent(QHideEvent*) { timer_->stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int spoke = 0; spoke < 12; ++spoke) {
        QColor colour = Theme::secondaryText();
        // Spoke step_ − 1 gets alpha 1 and spoke step_ gets 0.25, with the others evenly between,
        // so the bright spoke moves clockwise as step_ grows.
        colour.setAlphaF(float(0.25 + 0.75 * ((spoke - step_ + 12) % 12) / 11.0));
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        const double angle = spoke * M_PI / 6;
        painter.drawLine(QPointF(std::sin(angle) * 3.5, -std::cos(angle) * 3.5),
                         QPointF(std::sin(angle) * 7, -std::cos(angle) * 7));
    }
}

} // namespace vl
