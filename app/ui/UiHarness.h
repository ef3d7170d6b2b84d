// The offscreen harness every view test stands on: shows a widget in a window of its own (under
// QT_QPA_PLATFORM=offscreen no window reaches a screen), renders it to a picture at a device pixel
// ratio, saves the picture where people review them, reads colours and ink from it, drives it with
// mouse and keys, and lists what assistive technology and the Tab key reach.
//
// Threads: main thread, under a QApplication.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace vl::harness {

// Gets a QApplication ready for views, with the application's look (empty, or why the bundled font
// did not load).
QString prepareApplication();

// Shows the widget as a window of the given size (its own size hint when empty), waits until it is
// exposed and active, and lets it lay out and paint. False when the window never came up.
bool show(QWidget& widget, QSize size = {});
// The widget rendered into a picture at the device pixel ratio (2 for a high-density screen).
QImage render(QWidget& widget, qreal devicePixelRatio = 1);
// Where pictures for review go: $VL_UI_REVIEW_DIR, else "vellora-ui-review" in the temporary folder.
QString reviewFolder();
// Saves the picture as NAME.png in the review folder; the path, or empty when it could not be written.
QString save(const QImage& picture, const QString& name);

// The colour at a point given in logical coordinates (the picture's device pixel ratio applied).
QColor colourAt(const QImage& picture, QPointF logical);
// How many pixels of the logical rectangle differ from the background by more than `tolerance` in
// any channel, alpha included.
int inkCount(const QImage& picture, const QRectF& logical, const QColor& background, int tolerance = 24);

// Mouse and keys, at points in the widget's coordinates.
void click(QWidget& widget, QPointF at, Qt::KeyboardModifiers modifiers = {});
void doubleClick(QWidget& widget, QPointF at);
// A press at `from`, moves in `steps` equal steps, and a release at `to`.
void drag(QWidget& widget, QPointF from, QPointF to, int steps = 8, Qt::KeyboardModifiers modifiers = {});
void press(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {});

// The accessibility identifiers (objectNames) of the widgets the Tab key visits in the window, from
// the one focused first, once round.
QStringList tabOrder(QWidget& window);

} // namespace vl::harness
