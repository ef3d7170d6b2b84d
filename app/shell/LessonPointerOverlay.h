// The lesson's pointer drawn over the whole main window: an arrow at the pointer, a ring while it
// presses, a chip with a menu path beside it and the wire it pulls from an output. It takes no
// clicks (they pass to the window below), is hidden from assistive technology, and repaints only
// what the pointer, its chip and its wire covered and now cover. Nothing is drawn while the pointer
// is not; the overlay animates nothing itself (the lesson moves the pointer a frame at a time).
//
// Threads: main thread.
#pragma once

#include <QPixmap>
#include <QRectF>
#include <QWidget>

namespace vl {

class LessonPointer;

class LessonPointerOverlay : public QWidget {
    Q_OBJECT

public:
    // Over the whole of `window` (its child), following its size; draws `pointer`, which must
    // outlive it or be set to another (null: nothing).
    LessonPointerOverlay(QWidget& window, const LessonPointer* pointer);

    void setPointer(const LessonPointer* pointer);
    const LessonPointer* pointer() const { return pointer_; }
    // What the pointer, its chip and its wire cover now, in the overlay's coordinates.
    QRectF covered() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    // The chip and the arrow with their shadows, drawn once (the chip for its text) and then stamped.
    const QPixmap& chipPicture(const QString& text);
    const QPixmap& arrowPicture(bool pressed);

    const LessonPointer* pointer_ = nullptr;
    QString chipText_;
    QPixmap chipPicture_;
    QPixmap arrowPictures_[2];
    QMetaObject::Connection watch_, gone_;
    QRectF drawn_; // what the last state covered
};

} // namespace vl
