// Reports where a widget, and items it paints itself, are on screen to the lesson anchors: the
// widget's rectangle under its anchor id, each painted item's rectangle under its own id, all in the
// window's coordinates. The rectangles follow the widget as it or any ancestor moves or resizes, and
// go when it is hidden or destroyed. An ancestor can turn reporting off for everything inside it
// (a read-only copy of a view shown beside the real one): then nothing inside reports.
//
// Threads: main thread.
#pragma once

#include "app/ui/LessonAnchors.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

namespace vl {

class LessonAnchorModifier : public QObject {
    Q_OBJECT

public:
    // Reports the widget under `id` (none: only painted items) to the registry. Owned by the widget.
    LessonAnchorModifier(QWidget* widget, const QString& id, LessonAnchors& anchors = LessonAnchors::shared());
    // Takes back everything it reported.
    ~LessonAnchorModifier() override;

    // A painted item of the widget, its rectangle in the widget's own coordinates.
    void setItem(const QString& id, const QRectF& rect);
    void removeItem(const QString& id);
    // Every painted item at once (those not among them go), reported in one pass: for a widget of
    // many items, where setting them one by one reports all of them again for each.
    void setItems(std::map<QString, QRectF> items);
    // Whether it reports now: the widget is shown and no ancestor turned reporting off.
    bool reports() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Scrolls the scroll areas around the widget so that the anchor is in sight, when it is its own.
    void reveal(const QString& id);
    void watchAncestors();
    void refresh();
    void withdraw();

    QPointer<QWidget> widget_;
    QString id_;
    LessonAnchors& anchors_;
    std::map<QString, QRectF> items_;
    std::vector<QPointer<QWidget>> watched_;
    std::vector<QString> reported_;
};

// Turns anchor reporting off (or back on) for the widget and everything inside it.
void setReportsLessonAnchors(QWidget* widget, bool reports);
// Whether widgets inside this one report (no ancestor, nor the widget, turned it off).
bool reportsLessonAnchors(const QWidget* widget);

} // namespace vl
