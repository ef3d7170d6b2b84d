// A plug-in's own X11 interface: it runs at 30 Hz, hears of every parameter change, and what it
// writes reaches the plug-in as its own interface's writes do. The panel shows it where the plug-in
// has one and the display is X11.
//
// The interface lives in a native window of its own (the holder), never in a native widget: a
// widget that turns native turns its ancestors and their siblings native with it, and a window of
// native widgets cannot be drawn over with overlays, fades or translucent cards. The view itself is
// an ordinary widget that keeps the holder over itself: a child window of its top-level window at
// its place, cut to the part of it that its ancestors show, shown while it shows.
//
// Threads: main thread.
#pragma once

#include "app/pluginviews/PluginScreens.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWindow;

namespace vl {

class Lv2UiHost;
class PluginUnit;

class PluginX11View : public QWidget {
    Q_OBJECT
public:
    static constexpr int idleMilliseconds = 33;
    // Throws std::runtime_error when the interface does not load.
    PluginX11View(std::shared_ptr<PluginUnit> unit, const std::string& pluginURI, double sampleRate,
                  QWidget* parent = nullptr);
    ~PluginX11View() override;
    QSize sizeHint() const override { return preferred_.isValid() ? preferred_ : pluginViewDefaultSize; }
    Lv2UiHost& interface() { return *ui_; }
    // The native window the interface lives in; a child of this view's top-level window while the
    // view shows.
    QWindow* holder() const;
    // Whether the plug-in has an X11 interface this host can load, and the display is X11.
    static bool available(const std::string& pluginURI);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void follow(const QEvent& event);
    void watchAncestors();
    void place();

    std::shared_ptr<PluginUnit> unit_;
    QPointer<QWindow> holder_;
    std::unique_ptr<Lv2UiHost> ui_;
    std::uint64_t observer_ = 0;
    QSize preferred_;
    int timer_ = 0;
    std::vector<QPointer<QWidget>> ancestors_;
};

} // namespace vl
