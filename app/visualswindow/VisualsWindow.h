// The content of the visuals window: the open sound's visual full size, drawn from what is heard
// (VisualsView.h), a toolbar with the menu of built-in visuals
// titled with the visual's name ("Choose the visual") and the "Knobs" toggle, and, while that is on,
// a translucent panel of one knob per shader parameter over the bottom of the picture, in as many rows
// as the window's width needs, each knob as wide as its title (the widest title sets them all). The knobs and
// the menu edit the model's visual (VisualKnobs.h); the panel and the title follow the model at once.
// Main thread.
#pragma once

#include "app/visualswindow/VisualKnobs.h"

#include <QWidget>

#include <vector>

class QGridLayout;
class QMenu;
class QToolButton;

namespace vl {

class KnobView;
class SynthModel;
class VisualsView;

class VisualsWindow : public QWidget {
    Q_OBJECT

public:
    explicit VisualsWindow(SynthModel& model, QWidget* parent = nullptr);

    QToolButton& visualMenuButton() const { return *menuButton_; }
    QMenu& visualMenu() const { return *menu_; }
    QToolButton& knobsToggle() const { return *knobsToggle_; }
    QWidget& knobsPanel() const { return *panel_; }
    const std::vector<KnobView*>& knobs() const { return knobs_; }
    // The view that draws the visual; none where the platform gives no OpenGL (the picture is then the
    // window's dark ground).
    VisualsView* view() const { return view_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The part patches changed: whether the picture shows the XY screen, then follow.
    void followParts();
    // The visual changed: the title and the knobs.
    void follow();
    void rebuildKnobs();
    // The knobs in rows of as many as the window's width holds.
    void arrangeKnobs();
    void placePanel();

    SynthModel& model_;
    VisualKnobActions actions_;
    QWidget* toolbar_;
    VisualsView* view_ = nullptr;
    QToolButton* menuButton_;
    QMenu* menu_;
    QToolButton* knobsToggle_;
    QWidget* panel_;
    QGridLayout* panelGrid_;
    std::vector<KnobView*> knobs_;
    int knobWidth_ = 0;
    std::size_t columns_ = 0;
    VisualShader shownShader_;
    bool showsXYScreen_ = false;
};

} // namespace vl
