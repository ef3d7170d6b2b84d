#pragma once

#include <QWidget>

class QTimer;

namespace vl {

// A small indeterminate progress indicator (16 × 16): twelve spokes, the brightest turning while the
// spinner is shown and still while it is hidden.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

} // namespace vl
