// The shared registry of lesson anchors: an anchor id ("knob.filter.cutoff", "transport.play") and
// the rectangle, in its window's coordinates, of what carries it on screen. Views report their
// rectangles here (LessonAnchorModifier); the lesson pointer looks an anchor up by id and points at
// its centre.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <map>
#include <optional>

namespace vl {

class LessonAnchors : public QObject {
    Q_OBJECT

public:
    explicit LessonAnchors(QObject* parent = nullptr);

    // The application's registry.
    static LessonAnchors& shared();

    // Records the anchor's rectangle (window coordinates); tells `changed` when it differs.
    void set(const QString& id, const QRectF& rect);
    // Forgets the anchor; tells `changed` when it was there.
    void remove(const QString& id);
    // The anchor's rectangle; none when nothing reports it.
    std::optional<QRectF> rect(const QString& id) const;
    // The middle of the anchor's rectangle, where the lesson pointer aims; none when nothing reports it.
    std::optional<QPointF> center(const QString& id) const;
    // Every anchor, by id.
    const std::map<QString, QRectF>& all() const { return anchors_; }
    // Asks the view that reports the anchor to bring it into sight: the scroll areas around it scroll
    // to it (the lesson pointer is about to go there). Its new rectangle is reported as it moves.
    void reveal(const QString& id);

Q_SIGNALS:
    void changed(const QString& id);
    void revealRequested(const QString& id);

private:
    std::map<QString, QRectF> anchors_;
};

} // namespace vl
