/*
 * Mirrors a widget's rectangle and its painted items' rectangles into a LessonAnchors registry, in
 * window coordinates. Event filters on the widget and each ancestor call refresh. When reporting
 * is on, refresh sets every current id again; when it is off, it withdraws what reported_ says is
 * in the registry. The registry's revealRequested signal drives reveal.
 */
#include "app/ui/LessonAnchorModifier.h"

#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QScrollArea>
#include <algorithm>

namespace vl {

namespace {

// A dynamic property on a widget: only an explicit false turns reporting off, and a widget without
// it counts as on.
const char* const reportsProperty = "vellora.reportsLessonAnchors";

} // namespace

void setReportsLessonAnchors(QWidget* widget, bool reports) {
    widget->setProperty(reportsProperty, reports);
}

bool reportsLessonAnchors(const QWidget* widget) {
    // A false on the widget or on any ancestor wins, and a true set lower down does not override
    // it.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(reportsProperty);
        if (value.isValid() && !value.toBool()) return false;
    }
    return true;
}

LessonAnchorModifier::LessonAnchorModifier(QWidget* widget, const QString& id, LessonAnchors& anchors)
    : QObject(widget), widget_(widget), id_(id), anchors_(anchors) {
    connect(&anchors_, &LessonAnchors::revealRequested, this, &LessonAnchorModifier::reveal);
    watchAncestors();
    refresh();
}

void LessonAnchorModifier::reveal(const QString& id) {
    if (!widget_ || !reports()) return;
    QRectF rect;
    // Items' rectangles are in the widget's own coordinates, as widget_->rect() is, so both are
    // mapped the same way below.
    if (!id_.isEmpty() && id == id_) rect = QRectF(widget_->rect());
    else if (auto found = items_.find(id); found != items_.end()) rect = found->second;
    else return;
    // The innermost scroll area first, then those around it.
    for (QWidget* w = widget_->parentWidget(); w != nullptr; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (area == nullptr || area->widget() == nullptr || !area->widget()->isAncestorOf(widget_)) continue;
        const QPointF centre = widget_->mapTo(area->widget(), rect.center().toPoint());
        // The margins of half the rectangle plus 24 keep the whole anchor and a border in sight: a
        // 100 × 40 rectangle asks for 74 and 44 around its centre.
        area->ensureVisible(int(centre.x()), int(centre.y()), int(rect.width() / 2) + 24, int(rect.height() / 2) + 24);
    }
}

LessonAnchorModifier::~LessonAnchorModifier() {
    withdraw();
}

void LessonAnchorModifier::setItem(const QString& id, const QRectF& rect) {
    items_[id] = rect;
    refresh();
}

void LessonAnchorModifier::removeItem(const QString& id) {
    if (items_.erase(id) == 0) return;
    anchors_.remove(id);
    // It is dropped from reported_ too, so a later withdraw does not remove it from the registry
    // again.
    std::erase(reported_, id);
    refresh();
}

void LessonAnchorModifier::setItems(std::map<QString, QRectF> items) {
    std::vector<QString> gone;
    for (const auto& [id, rect] : items_)
        if (!items.contains(id)) gone.push_back(id);
    items_ = std::move(items);
    // refresh reports only the new items, so the ids no longer present are taken out of the
    // registry by hand.
    refresh();
    for (const QString& id : gone) anchors_.remove(id);
}

bool LessonAnchorModifier::reports() const {
    return widget_ && widget_->isVisible() && reportsLessonAnchors(widget_);
}

bool LessonAnchorModifier::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        refresh();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        refresh();
        break;
    case QEvent::DynamicPropertyChange:
        if (static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == reportsProperty) refresh();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void LessonAnchorModifier::watchAncestors() {
    // QPointer skips ancestors already destroyed, and the old chain is unhooked before the current
    // one is hooked.
    for (const QPointer<QWidget>& w : watched_)
        if (w) w->removeEventFilter(this);
    watched_.clear();
    for (QWidget* w = widget_; w != nullptr; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.emplace_back(w);
    }
}

void LessonAnchorModifier::refresh() {
    if (!reports()) {
        withdraw();
        return;
    }
    // Items are shifted by the widget's top-left in its window: for a widget at (30, 50), an item
    // at (10, 0, 20, 20) is reported at (40, 50, 20, 20).
    const QPointF origin = widget_->mapTo(widget_->window(), QPointF(0, 0));
    std::vector<QString> reporting;
    if (!id_.isEmpty()) {
        anchors_.set(id_, QRectF(origin, widget_->size()));
        reporting.push_back(id_);
    }
    for (const auto& [id, rect] : items_) {
        anchors_.set(id, rect.translated(origin));
        reporting.push_back(id);
    }
    reported_ = std::move(reporting);
}

void LessonAnchorModifier::withdraw() {
    for (const QString& id : reported_) anchors_.remove(id);
    reported_.clear();
}

} // namespace vl
