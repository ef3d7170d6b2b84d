// The pulsing yellow ring drawn around what a lesson, a tutorial or a manual link points at: around a
// knob's dial as a circle of `diameter`, around a module's card as a rounded rectangle with
// `cornerRadius`. While on screen it swells (scale 0.96 to 1.08), brightens (opacity 0.55 to 1) and
// glows (a yellow shadow of radius 2 to 10) over 0.6 s, easing in and out, and shrinks back over the
// next 0.6 s, again and again. It is decoration: clicks and drags pass through it, it never takes
// focus, and assistive technology does not see it.
//
// Threads: main thread.
#pragma once

#include "app/ui/FrameTicker.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace vl {

class SpotlightRing : public QWidget {
    Q_OBJECT

public:
    // One swell or one shrink, in seconds.
    static constexpr double pulseSeconds = 0.6;

    // A ring of the diameter (a circle) or, with a corner radius, a rounded rectangle that fills
    // the space it is given. Frames come from the ticker while the ring is shown.
    SpotlightRing(qreal diameter, std::optional<qreal> cornerRadius, QWidget* parent = nullptr,
                  FrameTicker& ticker = FrameTicker::shared());

    // Lies over the target (as its sibling, on top) and follows it: a circle centred on it, a
    // rounded rectangle just around it. The widget is larger than the ring by `margin()` each way,
    // room for the glow and the swell.
    void overlay(QWidget* target);
    // The room around the ring's shape for its glow and its swell.
    qreal margin() const;
    // The shape before scaling, in the widget's coordinates: the circle's square or the rectangle.
    QRectF shapeRect() const;

    // The phase of the pulse, 0 (small, dim) to 1 (swollen, bright).
    double pulse() const { return pulse_; }
    // The phase after so many seconds on screen.
    static double pulseAt(double seconds);
    // Draws a ring around the shape at a pulse, for views that paint their rings themselves.
    static void paint(QPainter& painter, const QRectF& shape, std::optional<qreal> cornerRadius, double pulse);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    qreal diameter_;
    std::optional<qreal> cornerRadius_;
    FrameTicker& ticker_;
    FrameTicker::Subscription frames_;
    Clock::Instant shownAt_{};
    double pulse_ = 0;
    QPointer<QWidget> target_;
};

} // namespace vl
