// The small "New" badge that marks a new item in a list: the word in bold on a yellow capsule. It
// shows wherever a list places it and tests nothing itself; assistive technology reads it as one
// element, "New".
//
// Threads: main thread.
#pragma once

#include <QWidget>

namespace vl {

class NewTag : public QWidget {
    Q_OBJECT

public:
    static constexpr int insetAcross = 6;
    static constexpr int insetDown = 2;

    explicit NewTag(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Paints the badge into a box of its size hint (lists that paint their rows themselves).
    static void paint(QPainter& painter, const QRectF& box);
    static QSize badgeSize();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vl
