// A plug-in's own X11 interface inside a native child window: it runs at 30 Hz, hears of every
// parameter change, and what it writes reaches the plug-in as its own interface's writes do. The
// panel shows it where the plug-in has one and the display is X11.
//
// Threads: main thread.
#pragma once

#include "app/pluginviews/PluginScreens.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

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
    // Whether the plug-in has an X11 interface this host can load, and the display is X11.
    static bool available(const std::string& pluginURI);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::shared_ptr<PluginUnit> unit_;
    std::unique_ptr<Lv2UiHost> ui_;
    std::uint64_t observer_ = 0;
    QSize preferred_;
    int timer_ = 0;
};

} // namespace vl
