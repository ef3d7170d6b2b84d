// Over a window's content: nothing while the model shows no plug-in window, else a black layer at
// 0.32 that takes every click and the panel (PluginWindowView) of that plug-in, centred, over its
// shadow. Every change of the window shown is a transition: the layer fades in or out, and a panel
// comes and goes fading as it scales from 0.97 about its centre. A panel whose plug-in is no longer
// shown fades out, taking no input, and is deleted once gone. The panel's Done keeps what changed
// inside the plug-in as one undo step.
//
// What fades and scales is a picture of the panel, painted by the layer; the panel itself is drawn
// only once fully in, as it is, with no effect over it. An effect over live widgets leaves stale
// parts on the screen when they change beneath it (the view that loads as the panel comes in), and
// cannot hold a plug-in's own native window at all.
//
// The panel fits inside the layer at every size, 16 pixels from its edges (its view scrolls when it
// is larger). While a panel shows it has the keys: it takes them when it opens or is asked for again,
// focus cannot move onto the covered window, and they go back where they were when it closes.
//
// Threads: main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

namespace vl {

class PluginPanelStage;
class PluginWindowView;
class SynthModel;
class Transition;

class PluginPanelLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr double dimming = 0.32;
    static constexpr std::chrono::milliseconds transitionTime{180};
    // The scale a panel comes from and goes to.
    static constexpr double arrivingScale = 0.97;

    // Over `content`: its child, or, given a parent, a child of that parent laid over the content
    // (so that the parent can stack it over other widgets that float over the content).
    PluginPanelLayer(SynthModel& model, QWidget* content, QWidget* parent = nullptr);
    ~PluginPanelLayer() override;
    // The panel of the plug-in window the model shows; none while it shows none.
    PluginWindowView* panel() const;
    // The panels on their way out.
    std::vector<PluginWindowView*> leavingPanels() const;
    // How far the layer has come in: 0 (gone) … 1, the backdrop at `dimming` times this.
    double presence() const;
    // How a panel of this layer is drawn now: its opacity (0…1) and scale about its centre, and
    // whether it is drawn as itself (fully in) rather than as a picture of it.
    struct Appearance {
        double opacity = 1;
        double scale = 1;
        bool live = true;
    };
    // None for a widget that is no panel of a layer.
    static std::optional<Appearance> appearance(const PluginWindowView* panel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void leave(PluginPanelStage* stage);
    void hideWhenGone();
    void place();
    void keepFocus(QWidget* old, QWidget* now);
    SynthModel& model_;
    QPointer<QWidget> content_; // may go first, as the window's children go
    Transition* backdrop_;
    PluginPanelStage* stage_ = nullptr;
    std::vector<QPointer<PluginPanelStage>> leaving_;
    QPointer<QWidget> returnFocus_;
};

} // namespace vl
