// The panel of one plug-in: its header (name, maker, Done), a divider, and its view at the size
// agreed. The view is the plug-in's X11 interface (PluginX11View) where it has one and a display can
// take it, else a generic view of its parameters (PluginGenericView), else a line saying it has no
// view; the plug-in host's slot keeps the view for the next opening. Done runs the close it is given
// (the panel layer's keeps what changed inside the plug-in as one undo step); Return, Enter and
// Escape press it.
//
// The panel never takes more than the room it is given (the layer gives the window's): a view larger
// than that scrolls inside the panel, under the header, so Done stays in reach at every window size.
//
// Threads: main thread.
#pragma once

#include "app/pluginviews/PluginScreens.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QPushButton;
class QScrollArea;

namespace vl {

class SynthModel;

class PluginWindowView : public QWidget {
    Q_OBJECT
public:
    PluginWindowView(SynthModel& model, std::string path, std::function<void()> close, QWidget* parent = nullptr);
    ~PluginWindowView() override;

    const std::string& path() const { return path_; }
    bool loaded() const { return loaded_; }
    QSize viewSize() const { return size_; }
    // The most the whole panel may take; it shrinks to it, its view scrolling. Empty: no limit.
    void setRoom(QSize room);
    QSize room() const { return room_; }
    // The plug-in's view, once loaded; none when it has none.
    QWidget* pluginView() const { return view_.data(); }
    QPushButton* doneButton() const { return done_; }
    // Loads the view now rather than after the panel first shows.
    void loadNow();
    // The panel as it looks now, the plug-in's own native view included (as the screen shows it).
    QPixmap picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finishLoading(QWidget* view);
    void showArea(QWidget* area);
    void applySize();

    SynthModel& model_;
    std::string path_;
    std::function<void()> close_;
    QSize size_ = pluginViewDefaultSize;
    QSize room_;
    bool loaded_ = false;
    bool loading_ = false;
    QPointer<QWidget> view_;
    std::shared_ptr<QObject> keep_; // the slot's view, while embedded
    QWidget* area_ = nullptr;
    QScrollArea* scroller_ = nullptr; // holds the area, as large as the room allows
    QPushButton* done_ = nullptr;
};

} // namespace vl
