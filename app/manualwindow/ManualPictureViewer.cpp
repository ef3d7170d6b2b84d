/*
 * Shows a page's pictures one at a time on black, between a band above and a band below that hold
 * the controls, and lets the user zoom, pan, turn pages, swap a close-up with its whole screen, or
 * close the viewer. The constructor finds the start picture among the images, builds the painted
 * close and swap buttons, the caption label and a 16 ms frame timer, then runs pageChanged.
 * pageChanged is the common step after turning or swapping: it tells ManualZoom the shot changed,
 * shows the swap button only when a close-up exists, rebuilds the caption and lays out the
 * controls again. Pinch, Ctrl+wheel, drag and double-click events go to ManualZoom. keepAnimating
 * starts the timer, which repaints until the zoom stops animating. paintEvent draws the shot with
 * the zoom's shown scale, offset and pull-down distance.
 */
#include "app/manualwindow/ManualPictureViewer.h"

#include "app/manual/ManualPicture.h"
#include "app/manual/ManualZoom.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"
#include "platform/foundation/Clock.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// paintEvent takes this twice from the height for the picture area, so a window shorter than 112
// px leaves an area of zero height.
constexpr double bandHeight = 56; // above and below the picture, for the controls
constexpr double margin = 16;

// A button drawn by its painter (the close circle, the swap inset).
class PaintedButton : public QPushButton {
public:
    std::function<void(QPainter&, const QRectF&)> paint;
    explicit PaintedButton(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (paint) paint(painter, QRectF(rect()));
        if (hasFocus()) Theme::paintFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 6);
    }
};

} // namespace

void paintManualInset(QPainter& painter, const QRectF& box, const std::optional<ManualPicture>& picture) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // Four rounded rects, grown by 4 px down to 1 px, each with alpha 38, overlap. Just outside
    // the box all four cover a pixel, so the shadow is darkest at the edge and fades outward.
    for (int i = 4; i > 0; --i) {
        painter.setBrush(QColor(0, 0, 0, 38));
        painter.drawRoundedRect(box.adjusted(-i, -i, i, i), 5 + i, 5 + i);
    }
    QPainterPath clip;
    clip.addRoundedRect(box, 5, 5);
    painter.setClipPath(clip);
    if (picture) painter.drawImage(box, picture->image);
    else painter.fillRect(box, QColor(255, 255, 255, 26));
    // Clipping is switched off before the outline is drawn. The outline is inset by half a pixel
    // so the 1 px pen falls on whole pixels.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 191), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.restore();
}

ManualPictureViewer::ManualPictureViewer(std::vector<ManualImage> images, ManualImage start, bool startFull,
                                         std::string folder, std::function<void()> close, Clock& clock,
                                         QWidget* parent)
    : QWidget(parent), images_(std::move(images)), start_(std::move(start)), full_(startFull),
      folder_(std::move(folder)), close_(std::move(close)), zoom_(std::make_unique<ManualZoom>(clock)) {
    setObjectName(QStringLiteral("manual.image.viewer"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Picture"));
    // If the start picture is not found, index_ stays empty and current() returns start_ itself.
    if (const auto found = std::find(images_.begin(), images_.end(), start_); found != images_.end())
        index_ = std::size_t(found - images_.begin());

    auto* closeButton = new PaintedButton(this);
    closeButton->setObjectName(QStringLiteral("manual.image.close"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->paint = [](QPainter& painter, const QRectF& box) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::material(Theme::Material::regular));
        painter.drawEllipse(box);
        // The cross is inset 14 px on a 40 px button, which leaves a 12 px cross.
        const QRectF cross = box.adjusted(14, 14, -14, -14);
        painter.setPen(QPen(Theme::primaryText(), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    };
    closeButton->resize(40, 40);
    connect(closeButton, &QPushButton::clicked, this, [this] { if (close_) close_(); });
    closeButton_ = closeButton;

    auto* swapButton = new PaintedButton(this);
    swapButton->setObjectName(QStringLiteral("manual.image.swap"));
    // The inset shows the shot that is not on screen. Full mode shows the close-up, and close-up
    // mode shows the whole picture, the opposite of shownShot. Without a close-up, pageChanged
    // hides the button.
    swapButton->paint = [this](QPainter& painter, const QRectF& box) {
        const std::optional<ManualImage> detail = current().detail(folder_);
        const ManualImage other = full_ && detail ? *detail : current();
        paintManualInset(painter, box.adjusted(4, 4, -4, -4), ManualPicture::load(other, folder_));
    };
    connect(swapButton, &QPushButton::clicked, this, [this] { swap(); });
    swapButton_ = swapButton;

    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("manual.image.caption"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setFont(Theme::font(TextStyle::callout));
    caption_->setWordWrap(true);
    caption_->setTextFormat(Qt::RichText);
    caption_->setStyleSheet(QStringLiteral("QLabel { background: rgba(60, 60, 64, 0.82); border-radius: 12px;"
                                           " padding: 8px 14px; color: %1; }")
                                .arg(Theme::primaryText().name()));

    // About 60 repaints a second. The timer stops itself on the first tick after the zoom reports
    // it is no longer animating.
    frames_ = new QTimer(this);
    frames_->setInterval(16);
    connect(frames_, &QTimer::timeout, this, [this] {
        update();
        if (!zoom_->animating()) frames_->stop();
    });
    // Sets the first swap visibility, caption and layout before the widget is shown.
    pageChanged();
}

ManualPictureViewer::~ManualPictureViewer() = default;

ManualImage ManualPictureViewer::shownShot() const {
    // Close-up mode shows the detail when the picture has one. In full mode, or when there is no
    // detail, the picture itself is shown.
    if (!full_)
        if (std::optional<ManualImage> detail = current().detail(folder_)) return *detail;
    return current();
}

QString ManualPictureViewer::position() const {
    // For example, index_ 2 of 5 images gives "3 of 5".
    if (images_.size() < 2 || !index_) return {};
    return QStringLiteral("%1 of %2").arg(*index_ + 1).arg(images_.size());
}

void ManualPictureViewer::turn(int by) {
    // From a start picture that is not among them, onward is the first of them.
    const long next = index_ ? long(*index_) + by : (by > 0 ? 0 : -1);
    // Turning past either end does nothing. For example, index 4 of 5 with turn(1) gives 5, which
    // is rejected. With no index, turn(-1) gives -1, which is also rejected.
    if (next < 0 || next >= long(images_.size())) return;
    index_ = std::size_t(next);
    pageChanged();
}

void ManualPictureViewer::swap() {
    full_ = !full_;
    pageChanged();
}

void ManualPictureViewer::pageChanged() {
    zoom_->shotChanged();
    const bool hasDetail = current().detail(folder_).has_value();
    swapButton_->setVisible(hasDetail);
    swapButton_->setAccessibleName(full_ ? QStringLiteral("The detail") : QStringLiteral("The whole screen"));
    QString html;
    // The caption is escaped because the label reads rich text, so <, > and & in a caption show
    // literally.
    auto escape = [](const QString& text) { return text.toHtmlEscaped(); };
    if (!current().caption.empty()) html += escape(QString::fromStdString(current().caption));
    if (const QString where = position(); !where.isEmpty()) {
        if (!html.isEmpty()) html += QStringLiteral("<br>");
        html += QStringLiteral("<span style=\"font-size: small; color: %1\">%2</span>")
                    .arg(Theme::secondaryText().name(), where);
    }
    caption_->setText(html);
    // The spoken description follows the shot on screen, so it gives the close-up's caption in
    // close-up mode, while the visible caption is always that of current().
    setAccessibleDescription(QString::fromStdString(shownShot().caption));
    layoutControls();
    update();
}

void ManualPictureViewer::layoutControls() {
    closeButton_->move(int(width() - margin - 40), int(margin));
    // Caption width is capped at 560 px and at the window less its margins. For example, a 400 px
    // window with a 200 px hint gives min(368, 204) = 204, and never less than 28.
    const int captionWidth = std::min(width() - 2 * int(margin), 560);
    caption_->setFixedWidth(std::max(28, std::min(captionWidth, caption_->sizeHint().width() + 4)));
    caption_->adjustSize();
    caption_->move((width() - caption_->width()) / 2, int(height() - margin - caption_->height()));
    std::optional<double> aspect;
    const std::optional<ManualImage> detail = current().detail(folder_);
    const ManualImage other = full_ && detail ? *detail : current();
    if (auto picture = ManualPicture::load(other, folder_)) aspect = picture->aspect;
    // aspect stays empty when the other shot fails to load. The extra 8 px in each direction is
    // the 4 px padding that the swap button's painter removes on each side.
    const QSizeF inset = ManualPictureSize::inset(aspect, ManualPictureSize::viewerInset) + QSizeF(8, 8);
    swapButton_->resize(inset.toSize());
    // The swap button sits at the right margin, 8 px above the caption.
    swapButton_->move(int(width() - margin - inset.width()), caption_->y() - 8 - int(inset.height()));
}

void ManualPictureViewer::resizeEvent(QResizeEvent*) {
    layoutControls();
}

void ManualPictureViewer::keepAnimating() {
    update();
    if (zoom_->animating() && !frames_->isActive()) frames_->start();
}

void ManualPictureViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    const QRectF page(0, bandHeight, width(), std::max(0.0, height() - 2 * bandHeight));
    const double scale = zoom_->shownScale();
    const QSizeF offset = zoom_->shownOffset();
    const double pull = zoom_->shownDismissDrag();
    // The origin moves to the page centre plus the pan offset and the vertical pull-down, and the
    // scale applies about that point. The picture is drawn centred on the origin, so zoom grows
    // from the middle.
    painter.translate(page.center() + QPointF(offset.width(), offset.height() + pull));
    painter.scale(scale, scale);
    if (const std::optional<ManualPicture> picture = ManualPicture::load(shownShot(), folder_)) {
        const QSizeF size = ManualPictureSize::fitted(picture->aspect, page.size());
        painter.drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), picture->image);
    } else {
        // A missing picture draws a 48 px photo icon, which is also scaled and moved.
        paintIcon(painter, Icon::photo, QRectF(-24, -24, 48, 48), Theme::secondaryText());
    }
}

void ManualPictureViewer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp: turn(-1); return;
    case Qt::Key_Right:
    case Qt::Key_PageDown: turn(1); return;
    case Qt::Key_Escape: if (close_) close_(); return;
    // Other keys go to QWidget so enclosing widgets can still receive them.
    default: QWidget::keyPressEvent(event);
    }
}

void ManualPictureViewer::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // A plain wheel event is ignored so that it propagates to the parent.
        event->ignore();
        return;
    }
    // Each wheel step is a short pinch.
    zoom_->pinchChanged(std::pow(1.0015, event->angleDelta().y()));
    // Ending the pinch at once makes every notch complete. For example, angleDelta 120 gives
    // 1.0015^120 ≈ 1.197, and -120 gives ≈ 0.835.
    zoom_->pinchEnded();
    keepAnimating();
}

bool ManualPictureViewer::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        // Each zoom event's value is a change relative to the last one, so the factor is a running
        // product from 1. For example, two events of 0.1 give 1.21. Returning true consumes every
        // native gesture.
        case Qt::BeginNativeGesture: gestureMagnification_ = 1; break;
        case Qt::ZoomNativeGesture:
            gestureMagnification_ *= 1 + gesture->value();
            zoom_->pinchChanged(gestureMagnification_);
            break;
        case Qt::EndNativeGesture: zoom_->pinchEnded(); break;
        default: break;
        }
        keepAnimating();
        return true;
    }
    return QWidget::event(event);
}

void ManualPictureViewer::mousePressEvent(QMouseEvent* event) {
    // Only a left press starts a drag. Moves and releases without a recorded start are ignored.
    if (event->button() == Qt::LeftButton) dragStart_ = event->position();
}

void ManualPictureViewer::mouseMoveEvent(QMouseEvent* event) {
    if (!dragStart_) return;
    // The drag is measured from the press point, not from the last move.
    const QPointF moved = event->position() - *dragStart_;
    zoom_->dragChanged(QSizeF(moved.x(), moved.y()));
    update();
}

void ManualPictureViewer::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragStart_) return;
    const QPointF moved = event->position() - *dragStart_;
    dragStart_.reset();
    // When ManualZoom ends the drag as a dismissal, the viewer closes and returns without
    // restarting the animation.
    if (zoom_->dragEnded(QSizeF(moved.x(), moved.y()))) {
        if (close_) close_();
        return;
    }
    keepAnimating();
}

void ManualPictureViewer::mouseDoubleClickEvent(QMouseEvent*) {
    // Clearing the start means the release that follows the double click does not also end a drag.
    dragStart_.reset();
    zoom_->doubleClick();
    keepAnimating();
}

} // namespace vl
