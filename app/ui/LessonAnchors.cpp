/*
 * Keeps one rectangle per anchor id and signals each change; reveal only passes a request on to
 * whichever modifier reports the id.
 */
#include "app/ui/LessonAnchors.h"

namespace vl {

LessonAnchors::LessonAnchors(QObject* parent) : QObject(parent) {}

LessonAnchors& LessonAnchors::shared() {
    static LessonAnchors anchors;
    return anchors;
}

void LessonAnchors::set(const QString& id, const QRectF& rect) {
    // try_emplace stores only a new id. An existing one is overwritten below, and an identical
    // rectangle emits nothing.
    const auto [place, added] = anchors_.try_emplace(id, rect);
    if (!added) {
        if (place->second == rect) return;
        place->second = rect;
    }
    Q_EMIT changed(id);
}

void LessonAnchors::remove(const QString& id) {
    if (anchors_.erase(id) != 0) Q_EMIT changed(id);
}

std::optional<QRectF> LessonAnchors::rect(const QString& id) const {
    const auto found = anchors_.find(id);
    if (found == anchors_.end()) return std::nullopt;
    return found->second;
}

void LessonAnchors::reveal(const QString& id) {
    // Unknown ids are ignored, so no view scrolls for an anchor that nothing reports.
    if (anchors_.contains(id)) Q_EMIT revealRequested(id);
}

std::optional<QPointF> LessonAnchors::center(const QString& id) const {
    auto found = anchors_.find(id);
    if (found == anchors_.end()) return std::nullopt;
    return found->second.center();
}

} // namespace vl
