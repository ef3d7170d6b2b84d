// A small spinning progress indicator: eight spokes, the brightest turning round every 800 ms while
// it is shown. Main thread.
#pragma once

#include <QWidget>

namespace vl {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int side, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int side_;
    int timer_ = 0;
    int step_ = 0;
};

} // namespace vl
