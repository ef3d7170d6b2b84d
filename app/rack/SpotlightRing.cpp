/*
 * Places a ring widget around a target as the target's sibling and repaints it on every ticker
 * frame while it is shown. `overlay` installs an event filter on the target, so `follow`
 * recomputes the geometry and visibility on move, resize, show and hide. `showEvent` restarts the
 * pulse clock and subscribes to frames; `hideEvent` cancels the subscription, so frames run only
 * while the ring is visible. The static `paint` draws a blurred, wider yellow stroke under a sharp
 * one, scaled about the shape's centre, and other views can call it themselves.
 */
#include "app/rack/SpotlightRing.h"

#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/TimingCurve.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cstdint>
#include <vector>
#include <cmath>

namespace vl {

namespace {

// Sharp line width in px; the glow radius peaks at 10 and the scale at 1.08 when the pulse is 1.
constexpr qreal lineWidth = 3;
constexpr qreal largestGlow = 10;
constexpr qreal largestScale = 1.08;

// Without a corner radius, the ring is the ellipse inscribed in the shape.
QPainterPath shapePath(const QRectF& shape, std::optional<qreal> cornerRadius) {
    QPainterPath path;
    if (cornerRadius) path.addRoundedRect(shape, *cornerRadius, *cornerRadius);
    else path.addEllipse(shape);
    return path;
}

// Three passes of a box blur of the radius, across and then down: close to a Gaussian blur.
void blur(QImage& image, int radius) {
    if (radius < 1) return;
    const int width = image.width(), height = image.height();
    // Each row or column is copied here before it is written, so writes in place do not feed back
    // into the running sums.
    std::vector<std::uint32_t> line(std::size_t(std::max(width, height)));
    const auto pass = [&](auto pixel, int count, int lines) {
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < count; ++i) line[std::size_t(i)] = pixel(l, i);
            // One running sum per byte of the 32-bit pixel, each averaged on its own.
            int sums[4] = {0, 0, 0, 0};
            const auto add = [&](int i, int sign) {
                // Samples beyond the edge add nothing, but the divisor stays `span`. The edges
                // therefore fade as if the image were padded with transparent pixels.
                if (i < 0 || i >= count) return;
                const std::uint32_t p = line[std::size_t(i)];
                for (int c = 0; c < 4; ++c) sums[c] += sign * int((p >> (8 * c)) & 0xff);
            };
            // Primes the window with -radius..radius-1. Each step adds i+radius before writing and
            // removes i-radius after, so output i averages the 2r+1 samples centred on it. With
            // r=2, output 0 is (p0+p1+p2)/5.
            for (int i = -radius; i < radius; ++i) add(i, 1);
            const int span = 2 * radius + 1;
            for (int i = 0; i < count; ++i) {
                add(i + radius, 1);
                std::uint32_t out = 0;
                for (int c = 0; c < 4; ++c) out |= std::uint32_t(sums[c] / span) << (8 * c);
                pixel(l, i) = out;
                add(i - radius, -1);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        // Across the rows first (count = width), then down the columns, with the indices swapped
        // in the accessor.
        pass([&](int y, int x) -> std::uint32_t& { return reinterpret_cast<std::uint32_t*>(image.scanLine(y))[x]; },
             width, height);
        pass([&](int x, int y) -> std::uint32_t& { return reinterpret_cast<std::uint32_t*>(image.scanLine(y))[x]; },
             height, width);
    }
}

} // namespace

SpotlightRing::SpotlightRing(qreal diameter, std::optional<qreal> cornerRadius, QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), diameter_(diameter), cornerRadius_(cornerRadius), ticker_(ticker) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hideFromAccessibility(this);
    const qreal side = diameter_ + 2 * margin();
    // For a circle of diameter 40, margin is ceil(10 + 1.5 + 1.6 + 2) = 16, so the widget starts
    // at 72×72.
    resize(int(std::ceil(side)), int(std::ceil(side)));
}

qreal SpotlightRing::margin() const {
    // The glow, half the line, and the swell of the larger side.
    const qreal side = cornerRadius_ && target_ ? std::max(target_->width(), target_->height()) : diameter_;
    return std::ceil(largestGlow + lineWidth / 2 + side * (largestScale - 1) / 2 + 2);
}

QRectF SpotlightRing::shapeRect() const {
    const QRectF all = rect();
    // The rectangle is the widget less the margin on each side. `follow` grew the target's
    // geometry by that same margin, so this is about the target's rect.
    if (cornerRadius_) return all.adjusted(margin(), margin(), -margin(), -margin());
    return QRectF(all.center() - QPointF(diameter_ / 2, diameter_ / 2), QSizeF(diameter_, diameter_));
}

void SpotlightRing::overlay(QWidget* target) {
    // `target_` is a `QPointer`, so a destroyed target reads as null here and no filter is removed
    // from it.
    if (target_) target_->removeEventFilter(this);
    target_ = target;
    // Given null, the ring stops following and stays where it is.
    if (target_ == nullptr) return;
    // As a sibling, the ring shares the target's parent coordinates; the `raise` below puts it on
    // top.
    setParent(target_->parentWidget());
    target_->installEventFilter(this);
    follow();
    raise();
}

void SpotlightRing::follow() {
    if (!target_) return;
    // For rounded rectangles the margin depends on the target's size, so it is read from the
    // current target.
    const qreal room = margin();
    QRectF area;
    if (cornerRadius_) {
        area = QRectF(target_->geometry()).adjusted(-room, -room, room, room);
    } else {
        const qreal side = diameter_ + 2 * room;
        area = QRectF(QRectF(target_->geometry()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    }
    setGeometry(area.toAlignedRect());
    // The ring is shown or hidden with its target, which also starts or stops its frames.
    setVisible(target_->isVisible());
}

bool SpotlightRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: follow(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

double SpotlightRing::pulseAt(double seconds) {
    // Zero, negative and NaN all give 0.
    if (!(seconds > 0)) return 0;
    const double cycles = seconds / pulseSeconds;
    const double whole = std::floor(cycles), part = cycles - whole;
    // Even cycles swell and odd cycles shrink. At 0.9 s the cycle count is 1.5, so the ring is
    // shrinking with easeInOut(0.5); at 1.5 s it is 2.5, swelling with easeInOut(0.5).
    const bool swelling = std::fmod(whole, 2.0) == 0;
    return TimingCurve::easeInOut().value(swelling ? part : 1 - part);
}

void SpotlightRing::paint(QPainter& painter, const QRectF& shape, std::optional<qreal> cornerRadius, double pulse) {
    const double p = std::clamp(pulse, 0.0, 1.0);
    // With p = 0.5: scale 1.02, glow 6, and opacity times 0.775.
    const qreal scale = 0.96 + (largestScale - 0.96) * p;
    const qreal glow = 2 + (largestGlow - 2) * p;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * (0.55 + 0.45 * p));
    painter.translate(shape.center());
    painter.scale(scale, scale);
    painter.translate(-shape.center());
    const QPainterPath path = shapePath(shape, cornerRadius);
    // The glow: the line blurred, in yellow at 80%.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Pads by the line width plus twice the glow, so the blur has transparent room to spread into.
    const qreal room = lineWidth + 2 * glow;
    const QRectF area = shape.adjusted(-room, -room, room, room);
    // The image is made in device pixels times the scale, so it stays sharp under the scaled
    // painter; the extra 2 px absorb rounding.
    QImage shadow((area.size() * ratio * scale).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter line(&shadow);
        line.setRenderHint(QPainter::Antialiasing);
        line.scale(ratio * scale, ratio * scale);
        line.translate(-area.topLeft());
        // The glow's source stroke is 2 px wider than the sharp line.
        line.strokePath(path, QPen(Theme::yellow(), lineWidth + 2));
    }
    // The blur radius is in image pixels: with glow 10, ratio 1 and scale 1.08 it is lround(4.86)
    // = 5.
    blur(shadow, int(std::lround(glow * 0.45 * ratio * scale)));
    // Setting the image's pixel ratio makes `drawImage` lay it back over `area` at its logical
    // size.
    shadow.setDevicePixelRatio(ratio * scale);
    painter.save();
    painter.setOpacity(painter.opacity() * 0.8);
    painter.drawImage(area.topLeft(), shadow);
    painter.restore();
    // The sharp line goes on top, after the glow.
    painter.strokePath(path, QPen(Theme::yellow(), lineWidth));
    painter.restore();
}

void SpotlightRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, shapeRect(), cornerRadius_, pulse_);
}

void SpotlightRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A ring that comes on screen starts small and begins to swell.
    shownAt_ = ticker_.clock().now();
    pulse_ = 0;
    // Assigning the new subscription replaces any earlier one.
    frames_ = ticker_.subscribe([this](Clock::Instant now) {
        pulse_ = pulseAt(std::chrono::duration<double>(now - shownAt_).count());
        update();
    });
}

void SpotlightRing::hideEvent(QHideEvent* event) {
    frames_.cancel();
    QWidget::hideEvent(event);
}

} // namespace vl
