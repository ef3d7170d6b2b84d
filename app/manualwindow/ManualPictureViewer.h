// The manual's picture viewer: the pictures of a page one at a time, large, on black; a close-up and
// its whole screen swap with one control; a picture zooms with a pinch, Ctrl+wheel or a double click,
// pans when zoomed and closes when pulled down unzoomed. The arrow and Page keys turn the pages.
//
// Threads: main thread.
#pragma once

#include "app/manual/Manual.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QPushButton;
class QRectF;
class QLabel;
class QTimer;

namespace vl {

class Clock;
class ManualZoom;
struct ManualPicture;

// A close-up drawn small over its picture: a soft shadow, the picture clipped to a rounded box (a
// faint fill while it is missing) and a thin light outline.
void paintManualInset(QPainter& painter, const QRectF& box, const std::optional<ManualPicture>& picture);

class ManualPictureViewer : public QWidget {
    Q_OBJECT
public:
    ManualPictureViewer(std::vector<ManualImage> images, ManualImage start, bool startFull, std::string folder,
                        std::function<void()> close, Clock& clock, QWidget* parent = nullptr);
    ~ManualPictureViewer() override;

    // The picture of the page shown, and the shot it shows (its close-up or itself). A start picture
    // that is not among the pictures is shown until the user turns to one of them.
    const ManualImage& current() const { return index_ ? images_[*index_] : start_; }
    ManualImage shownShot() const;
    bool full() const { return full_; }
    ManualZoom& zoom() { return *zoom_; }
    // "3 of 5"; empty for a single picture, and for a start picture that is not among them.
    QString position() const;
    void turn(int by);
    void swap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void pageChanged();
    void layoutControls();
    void keepAnimating();

    std::vector<ManualImage> images_;
    ManualImage start_;
    std::optional<std::size_t> index_; // none: the start picture, not among them
    bool full_;
    std::string folder_;
    std::function<void()> close_;
    std::unique_ptr<ManualZoom> zoom_;
    QPushButton* closeButton_ = nullptr;
    QPushButton* swapButton_ = nullptr;
    QLabel* caption_ = nullptr;
    QTimer* frames_ = nullptr;
    std::optional<QPointF> dragStart_;
    double gestureMagnification_ = 1; // of the native pinch under way
};

} // namespace vl
