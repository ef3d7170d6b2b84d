// One frame of a picture strip, for a position from 0 to 1: the frame the position picks, scaled to
// fit the space with its aspect ratio kept, smoothly; a warning symbol in the secondary colour when
// the strip has no frames (it could not be decoded). Frames come from the shared cache, so drawing a
// new position decodes nothing. The picture is decoration of the control that shows it and has no
// accessibility label of its own.
//
// Threads: main thread.
#pragma once

#include "SynthEngine/faces/PanelImage.h"

#include <QWidget>

namespace vl {

class FilmstripFrame : public QWidget {
    Q_OBJECT

public:
    explicit FilmstripFrame(QWidget* parent = nullptr);

    void setImage(PanelImage image);
    void setPosition(double position);
    const PanelImage& image() const { return image_; }
    double position() const { return position_; }

    // Draws the frame of the strip for the position into the box, for views that paint strips
    // themselves.
    static void paint(QPainter& painter, const QRectF& box, const PanelImage& image, double position);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelImage image_;
    double position_ = 0;
};

} // namespace vl
