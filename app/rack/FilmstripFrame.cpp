/*
 * Draws the strip frame for a position, either as a widget of its own or for views that paint
 * strips themselves.
 */
#include "app/rack/FilmstripFrame.h"

#include "app/rack/FilmstripCache.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QPainter>

namespace vl {

FilmstripFrame::FilmstripFrame(QWidget* parent) : QWidget(parent) {
    // Hidden from assistive technology; the control that shows it carries the label.
    hideFromAccessibility(this);
}

void FilmstripFrame::setImage(PanelImage image) {
    image_ = std::move(image);
    update();
}

void FilmstripFrame::setPosition(double position) {
    // Skips the repaint when the position has not changed.
    if (position == position_) return;
    position_ = position;
    update();
}

QSize FilmstripFrame::sizeHint() const {
    return {58, 58};
}

void FilmstripFrame::paint(QPainter& painter, const QRectF& box, const PanelImage& image, double position) {
    const FilmstripCache::Frames frames = FilmstripCache::shared().frames(image);
    if (frames->empty()) {
        // A strip without frames shows a warning icon, centred, half the box's shorter side.
        const qreal side = std::min(box.width(), box.height()) * 0.5;
        paintIcon(painter, Icon::exclamationmarkTriangle,
                  QRectF(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), Theme::secondaryText());
        return;
    }
    const QImage& frame = (*frames)[frameIndex(frames->size(), position)];
    // Fitted inside the box with the frame's proportions and centred; save and restore keep the
    // smoothing hint local.
    const QSizeF fitted = QSizeF(frame.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
    painter.restore();
}

void FilmstripFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), image_, position_);
}

} // namespace vl
