/*
 * Keeps one ring's look cached in the widget. The look is worked out at construction, again on
 * each patchChanged signal, on setPatch, and on every frame tick while the widget is shown. The
 * widget repaints only when a fresh look differs from the cached one, and painting and the
 * accessible value both read that same cache.
 */
#include "app/controls/EuclidRingView.h"

#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"

#include <QPainter>

namespace vl {

EuclidRingView::EuclidRingView(SynthModel& model, std::string node, std::optional<int> part,
                               std::optional<Patch> patch, bool compact, QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), model_(model), node_(std::move(node)), part_(part), patch_(std::move(patch)),
      compact_(compact), ticker_(ticker) {
    setObjectName(QString::fromStdString(euclidRingIdentifier(node_, part_, compact_)));
    setAccessibleName(QStringLiteral("Euclid ring"));
    // Mouse events pass through to whatever lies beneath; the ring only displays.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Together with heightForWidth returning the width, this lets layouts keep the ring square.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    installAccessibility();
    look_ = euclidRingLook(model_, node_, part_, patch_ ? &*patch_ : nullptr);
    connect(&model, &SynthModel::patchChanged, this, [this] { refresh(); });
}

void EuclidRingView::setPatch(std::optional<Patch> patch) {
    patch_ = std::move(patch);
    refresh();
}

void EuclidRingView::refresh() {
    EuclidRingLook look = euclidRingLook(model_, node_, part_, patch_ ? &*patch_ : nullptr);
    // Equal looks skip the repaint, so a ring that is not playing costs no paint per tick.
    if (look == look_) return;
    look_ = std::move(look);
    update();
}

QSize EuclidRingView::sizeHint() const {
    return compact_ ? QSize(26, 26) : QSize(150, 150);
}

std::vector<AccessibleElement> EuclidRingView::accessibleElements() const {
    AccessibleElement element;
    element.identifier = objectName();
    element.role = QAccessible::Graphic;
    element.name = QStringLiteral("Euclid ring");
    element.value = QString::fromStdString(euclidRingSummary(look_.pattern, look_.current));
    element.rect = QRectF(rect());
    return {element};
}

void EuclidRingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintEuclidRing(painter, QRectF(rect()), look_, compact_);
}

void EuclidRingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    // Repeated shows never add a second subscription, and hideEvent cancels it, so a hidden ring
    // does no per-frame work.
    if (!frames_.isActive()) frames_ = ticker_.subscribe([this](Clock::Instant) { refresh(); });
}

void EuclidRingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.cancel();
}

void registerEuclidRingInsert() {
    CardInserts::shared().add(InsertKind::euclidRing, [](QWidget* parent, SynthModel& model, const std::string& id) -> QWidget* {
        // With no part and no patch, the ring reads the open sound and the selected part's engine,
        // with the inserted id as its node.
        return new EuclidRingView(model, id, std::nullopt, std::nullopt, false, parent);
    });
}

} // namespace vl
