// The views of a face of a module of your own that show its pictures: PanelPicture (an Image view: its
// picture scaled to fit, or a dashed "Choose a picture" box), the sliced background picture (drawn at
// three pixels to a point with its nine-slice borders kept), and PanelSwitchView (a Switch: its strip
// frame, a toggle or a row of dots, with its label and state beneath; a click moves it to the next
// state, wrapping round). Frames come from the shared picture-strip cache.
//
// Threads: main thread.
#pragma once

#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/faces/PanelView.h"
#include "SynthEngine/patch/Patch.h"
#include "app/rack/PanelSwitchState.h"

#include <QWidget>

#include <optional>
#include <string>

namespace vl {

// Draws a picture stretched over the box: at scale 3, with the slice's four insets (top, leading,
// bottom, trailing, in pixels) kept at their size when it has exactly four; else stretched whole.
// Nothing when the picture is missing or does not decode.
void paintSlicedPicture(QPainter& painter, const QRectF& box, const std::optional<PanelImage>& image);
void paintSlicedPicture(QPainter& painter, const QRectF& box, const PanelImage* image);

class PanelPictureView : public QWidget {
    Q_OBJECT

public:
    explicit PanelPictureView(std::optional<PanelImage> image, QWidget* parent = nullptr);
    void setImage(std::optional<PanelImage> image);
    // Whether it shows the placeholder.
    bool showsPlaceholder() const;
    // Draws the first frame of the picture fitted into the box with its proportions kept, centred;
    // with none (or one that does not decode), the dashed "Choose a picture" placeholder over the box.
    static void paint(QPainter& painter, const QRectF& box, const PanelImage* image);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<PanelImage> image_;
};

class PanelSwitchView : public QWidget {
    Q_OBJECT

public:
    // The switch `view` on the face of the module at `module`, moved through the stepper.
    PanelSwitchView(FaceSwitchStepper& stepper, std::string module, PanelView view, const Patch& patch,
                    QWidget* parent = nullptr);

    // The sound or the view changed: shown anew.
    void refresh(PanelView view, const Patch& patch);
    const PanelSwitchState& state() const { return state_; }
    // The control's box (strip frame, toggle or dots) in the widget's coordinates.
    QRectF controlRect() const;

    void step(int direction);
    // Accessibility: the adjustment stops at the ends.
    void increment();
    void decrement();

    QSize sizeHint() const override;
    // The size a switch of this state takes: its control, its label and its state text beneath.
    static QSize sizeFor(const PanelSwitchState& state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static QSizeF controlSize(const PanelSwitchState& state);

    FaceSwitchStepper& stepper_;
    std::string module_;
    PanelView view_;
    PanelSwitchState state_;
};

} // namespace vl
