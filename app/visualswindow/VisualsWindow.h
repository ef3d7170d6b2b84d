// The content of the visuals window: the open sound's visual full size (until the renderer exists,
// the picture says that visuals are not available yet), a toolbar with the menu of built-in visuals
// titled with the visual's name ("Choose the visual") and the "Knobs" toggle, and, while that is on,
// a translucent panel of one knob per shader parameter over the bottom of the picture, in as many rows
// as the window's width needs, each knob as wide as its title (the widest title sets them all). The knobs and
// the menu edit the model's visual (VisualKnobs.h); the panel and the title follow the model at once.
// Main thread.
#pragma once

#include "app/visualswindow/VisualKnobs.h"

#include <QPixmap>
#include <QWidget>

#include <vector>

class QGridLayout;
class QMenu;
class QToolButton;

namespace vl {

class KnobView;
class SynthModel;

// What the picture says until the visuals are drawn.
inline constexpr const char* visualsUnavailableText = "Visuals are not available yet";

class VisualsWindow : public QWidget {
    Q_OBJECT

public:
    explicit VisualsWindow(SynthModel& model, QWidget* parent = nullptr);

    QToolButton& visualMenuButton() const { return *menuButton_; }
    QMenu& visualMenu() const { return *menu_; }
    QToolButton& knobsToggle() const { return *knobsToggle_; }
    QWidget& knobsPanel() const { return *panel_; }
    const std::vector<KnobView*>& knobs() const { return knobs_; }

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
    QPixmap background_;
    QRect backgroundPanel_;
};

} // namespace vl
