/*
 * Draws the pictures on the face of a module of your own and runs its switches. Each picture comes
 * through the shared strip cache. The sliced picture and PanelPictureView draw only the top frame,
 * while a switch with a picture draws the frame for its state's position. PanelSwitchView holds a
 * PanelSwitchState that refresh rebuilds from the patch. Clicks, keys and the accessibility
 * actions all go through step, which hands the move to the stepper and leaves the state as it is.
 */
#include "app/rack/FacePictures.h"

#include "app/rack/FilmstripCache.h"
#include "app/rack/FilmstripFrame.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vl {
namespace {

// A switch as assistive technology sees it: one button that is also adjustable.
class SwitchAccessible final : public QAccessibleWidget {
public:
    // Presents the switch to assistive technology with the Button role, reading everything from
    // the view at the moment of asking.
    explicit SwitchAccessible(PanelSwitchView* view) : QAccessibleWidget(view, QAccessible::Button) {}
    PanelSwitchView* view() const { return static_cast<PanelSwitchView*>(widget()); }

    // Name and value are the state's label and state text; any other text falls back to the
    // widget's own.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QString::fromStdString(view()->state().label);
        if (t == QAccessible::Value) return QString::fromStdString(view()->state().stateText);
        if (t == QAccessible::Help) return QStringLiteral("Moves it to the next state.");
        return QAccessibleWidget::text(t);
    }
    // A switch is one element with no children.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction(), increaseAction(), decreaseAction()}; }
    // Press moves forward like a click. Increase and decrease go through the bounded increment and
    // decrement, so at an end they do nothing.
    void doAction(const QString& action) override {
        if (action == pressAction()) view()->step(+1);
        else if (action == increaseAction()) view()->increment();
        else if (action == decreaseAction()) view()->decrement();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Only switch views that are not hidden from accessibility get an interface; returning null leaves
// every other object to Qt's other factories and defaults.
QAccessibleInterface* switchFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<PanelSwitchView*>(object); view != nullptr && !isHiddenFromAccessibility(view))
        return new SwitchAccessible(view);
    return nullptr;
}

// The strip's top frame, or a null image when the strip gives no frames; callers test isNull to
// pick their fallback.
QImage firstFrame(const PanelImage& image) {
    const FilmstripCache::Frames frames = FilmstripCache::shared().frames(image);
    if (!frames || frames->empty()) return {};
    return frames->front();
}

QImage firstFrame(const std::optional<PanelImage>& image) {
    return image ? firstFrame(*image) : QImage();
}

} // namespace

// Forwards to the pointer form, with null for no picture.
void paintSlicedPicture(QPainter& painter, const QRectF& box, const std::optional<PanelImage>& image) {
    paintSlicedPicture(painter, box, image ? &*image : nullptr);
}

void paintSlicedPicture(QPainter& painter, const QRectF& box, const PanelImage* image) {
    const QImage frame = image != nullptr ? firstFrame(*image) : QImage();
    // No picture, or no decodable frame: nothing is drawn.
    if (frame.isNull()) return;
    // Saved and restored so the smoothing hint stays local to this drawing.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& slice = image->slice;
    // Without exactly four insets, the whole frame is stretched over the box.
    if (!slice || slice->size() != 4) {
        painter.drawImage(box, frame);
        painter.restore();
        return;
    }
    // Insets in pixels of the picture, and in points on screen (three pixels to a point).
    const double px[4] = {double((*slice)[0]), double((*slice)[1]), double((*slice)[2]), double((*slice)[3])};
    // The slice lists its insets as top, leading, bottom, trailing.
    const double top = px[0], left = px[1], bottom = px[2], right = px[3];
    const double w = frame.width(), h = frame.height();
    // Four edges on each axis cut both picture and box into three bands, and on screen the insets
    // are a third of their pixel size. For example, a 300-pixel-wide picture with 30-pixel sides
    // in a box from 0 to 200 gives sources 0, 30, 270, 300 and targets 0, 10, 190, 200, so only
    // the middle band stretches.
    const double sx[4] = {0, left, w - right, w}, sy[4] = {0, top, h - bottom, h};
    const double dx[4] = {box.left(), box.left() + left / 3, box.right() - right / 3, box.right()};
    const double dy[4] = {box.top(), box.top() + top / 3, box.bottom() - bottom / 3, box.bottom()};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const QRectF source(sx[c], sy[r], sx[c + 1] - sx[c], sy[r + 1] - sy[r]);
            const QRectF target(dx[c], dy[r], dx[c + 1] - dx[c], dy[r + 1] - dy[r]);
            // Cells of zero or negative size are skipped. This happens with a zero inset, or with
            // insets larger than the picture or the box.
            if (source.width() > 0 && source.height() > 0 && target.width() > 0 && target.height() > 0)
                painter.drawImage(target, frame, source);
        }
    painter.restore();
}

PanelPictureView::PanelPictureView(std::optional<PanelImage> image, QWidget* parent)
    : QWidget(parent), image_(std::move(image)) {
    setObjectName(QStringLiteral("panelPicture"));
}

void PanelPictureView::setImage(std::optional<PanelImage> image) {
    image_ = std::move(image);
    // The size hint depends on the frame, so the layout measures again before the repaint.
    updateGeometry();
    update();
}

bool PanelPictureView::showsPlaceholder() const {
    return firstFrame(image_).isNull();
}

// The first frame's size in pixels; 140 by 64 while the placeholder shows.
QSize PanelPictureView::sizeHint() const {
    const QImage frame = firstFrame(image_);
    if (frame.isNull()) return {140, 64};
    return frame.size();
}

// A picture is scaled to fit, so it may shrink to 8 by 8; the placeholder keeps at least 120 by
// 60.
QSize PanelPictureView::minimumSizeHint() const {
    return showsPlaceholder() ? QSize(120, 60) : QSize(8, 8);
}

void PanelPictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), image_ ? &*image_ : nullptr);
}

void PanelPictureView::paint(QPainter& painter, const QRectF& box, const PanelImage* image) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QImage frame;
    if (image != nullptr)
        if (const FilmstripCache::Frames frames = FilmstripCache::shared().frames(*image); frames && !frames->empty())
            frame = frames->front();
    if (!frame.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSizeF size = frame.size();
        // Scaled to the largest size with the frame's proportions that fits the box, then centred.
        // A 100×50 frame in a 200×200 box becomes 200×100 starting at y 50.
        size.scale(box.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), size),
                          frame);
        painter.restore();
        return;
    }
    // Inset by half a point so the one-point dashed line lies wholly inside the box.
    const QRectF outline = box.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, 8, 8);
    QPen dashed(Theme::secondaryText(), 1);
    dashed.setDashPattern({4, 3});
    painter.setPen(dashed);
    painter.drawPath(shape);
    const QFont font = Theme::font(TextStyle::caption);
    const QString label = QStringLiteral("Choose a picture");
    const QFontMetricsF metrics(font);
    const double iconSide = metrics.height();
    // The icon, a 4-point gap and the text are centred as one group, with a square icon as tall as
    // a caption line.
    const double total = iconSide + 4 + metrics.horizontalAdvance(label);
    const QPointF start(box.center().x() - total / 2, box.center().y() - iconSide / 2);
    paintIcon(painter, Icon::photo, QRectF(start, QSizeF(iconSide, iconSide)), Theme::secondaryText());
    painter.setFont(font);
    painter.setPen(Theme::secondaryText());
    painter.drawText(QRectF(start.x() + iconSide + 4, box.top(), total, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     label);
    painter.restore();
}

PanelSwitchView::PanelSwitchView(FaceSwitchStepper& stepper, std::string module, PanelView view, const Patch& patch,
                                 QWidget* parent)
    : QWidget(parent), stepper_(stepper), module_(std::move(module)) {
    // A function-local static runs its initialiser once, so only the first switch made installs
    // the factory.
    static const bool installed = [] {
        QAccessible::installFactory(switchFactory);
        return true;
    }();
    (void)installed;
    // Strong focus lets Tab and clicks focus the switch, which the key handling needs.
    setFocusPolicy(Qt::StrongFocus);
    // Refresh must come first: the object name is the state's identifier, which refresh computes,
    // and the lesson anchor uses that same name.
    refresh(std::move(view), patch);
    setObjectName(QString::fromStdString(state_.identifier));
    new LessonAnchorModifier(this, objectName());
}

void PanelSwitchView::refresh(PanelView view, const Patch& patch) {
    view_ = std::move(view);
    // Only refresh assigns state_, so a step shows on screen once refresh runs again.
    state_ = PanelSwitchState::of(patch, module_, view_);
    updateGeometry();
    update();
}

void PanelSwitchView::step(int direction) {
    // Hands the move to the stepper, addressed by the module and the view's id.
    stepper_.stepFaceSwitch(module_, view_.id, direction);
}

void PanelSwitchView::increment() {
    // Bounded by the state: at the end nothing is sent.
    if (state_.canIncrement()) step(+1);
}

void PanelSwitchView::decrement() {
    if (state_.canDecrement()) step(-1);
}

// A picture switch is a square of the state's size and two states make a 44 by 26 toggle.
// Otherwise it is a row of 9-point dots with 5-point gaps; for example, three states give 3 × 9 +
// 2 × 5 = 37 wide.
QSizeF PanelSwitchView::controlSize(const PanelSwitchState& state) {
    if (state.picture) return {state.size, state.size};
    if (state.states == 2) return {44, 26};
    return {state.states * 9.0 + (state.states - 1) * 5.0, 26};
}

QRectF PanelSwitchView::controlRect() const {
    const QSizeF size = controlSize(state_);
    // Centred across the widget, 4 points from its top, as sizeFor counts it.
    return {(width() - size.width()) / 2, 4, size.width(), size.height()};
}

QSize PanelSwitchView::sizeHint() const {
    return sizeFor(state_);
}

QSize PanelSwitchView::sizeFor(const PanelSwitchState& state) {
    const QSizeF control = controlSize(state);
    const double label = QFontMetricsF(Theme::font(TextStyle::caption, FontWeight::semibold)).height();
    const double value = QFontMetricsF(Theme::font(TextStyle::caption2)).height();
    const QFontMetricsF labelMetrics(Theme::font(TextStyle::caption, FontWeight::semibold));
    // At least 64 wide, leaving 4 points on each side of the control and of the label.
    const double wide = std::max({64.0, control.width() + 8, labelMetrics.horizontalAdvance(QString::fromStdString(state.label)) + 8});
    // The height stacks the paint layout: 4, control, 6, label line, 6, state line, 4. With a
    // 26-point toggle and lines of 16 and 13 that is 75.
    return {int(std::ceil(wide)), int(std::ceil(4 + control.height() + 6 + label + 6 + value + 4))};
}

void PanelSwitchView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF control = controlRect();
    if (state_.picture) {
        FilmstripFrame::paint(painter, control, *state_.picture, state_.position());
    } else if (state_.states == 2) {
        // Two states draw a toggle that is on at index 1: an orange capsule with its thumb at the
        // right, else a faint white one with the thumb at the left.
        const bool on = state_.index == 1;
        QPainterPath capsule;
        capsule.addRoundedRect(control, control.height() / 2, control.height() / 2);
        painter.fillPath(capsule, on ? Theme::orange() : QColor(255, 255, 255, int(0.15 * 255)));
        // The thumb sits 3 points inside the capsule on every side.
        const double knob = control.height() - 6;
        const double x = on ? control.right() - 3 - knob : control.left() + 3;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(x, control.top() + 3, knob, knob));
    } else {
        painter.setPen(Qt::NoPen);
        // Dots stand 14 points apart, 9 wide plus the 5-point gap that controlSize counts; the
        // current one is orange.
        for (int i = 0; i < state_.states; ++i) {
            painter.setBrush(i == state_.index ? Theme::orange() : QColor(255, 255, 255, int(0.2 * 255)));
            painter.drawEllipse(QRectF(control.left() + i * 14.0, control.center().y() - 4.5, 9, 9));
        }
    }
    // The focus ring lies 2 points outside the control, rounded like the capsule, or with radius 6
    // around a picture.
    if (hasFocus()) Theme::paintFocusRing(painter, control.adjusted(-2, -2, 2, 2), state_.picture ? 6 : control.height() / 2 + 2);
    const QFont labelFont = Theme::font(TextStyle::caption, FontWeight::semibold);
    const double labelTop = control.bottom() + 6;
    painter.setFont(labelFont);
    painter.setPen(Theme::primaryText());
    const QFontMetricsF labelMetrics(labelFont);
    painter.drawText(QRectF(0, labelTop, width(), labelMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(state_.label));
    const QFont valueFont = Theme::font(TextStyle::caption2);
    painter.setFont(valueFont);
    painter.setPen(Theme::secondaryText());
    painter.drawText(QRectF(0, labelTop + labelMetrics.height() + 6, width(), QFontMetricsF(valueFont).height()),
                     Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(state_.stateText));
}

void PanelSwitchView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left button released inside the widget steps, so pressing and then leaving the switch
    // cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) step(+1);
}

void PanelSwitchView::keyPressEvent(QKeyEvent* event) {
    // Space and Return act as a click, and the arrows move within the ends. Other keys go to the
    // base class, which passes them on.
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return: step(+1); return;
    case Qt::Key_Up:
    case Qt::Key_Right: increment(); return;
    case Qt::Key_Down:
    case Qt::Key_Left: decrement(); return;
    default: QWidget::keyPressEvent(event);
    }
}

} // namespace vl
