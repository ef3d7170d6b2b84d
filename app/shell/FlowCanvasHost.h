// The flow canvas of the main window: the open sound as one editable flow canvas, or, while modules of
// your own are open, a scrolling stack of levels (the top level, shortened, then each open module's
// inside under a bar that names it and closes it), scrolled so the newest level ends at the bottom.
// Picking a module changes the flow selection (Shift or Control add to it or take it away) and
// tells the window, which focuses it. Wires glow with the model's live levels; a plug-in module whose
// plug-in is not installed on the selected part shows as missing.
//
// Threads: main thread.
#pragma once

#include "app/ui/FrameTicker.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace vl {

class FlowCanvasWidget;
class Settings;
class SynthModel;

// The bar above an open module's level: "Inside " and the module's name, and Close.
class InsideBar : public QWidget {
    Q_OBJECT

public:
    InsideBar(QString name, std::function<void()> close, QWidget* parent = nullptr);
    QString text() const { return QStringLiteral("Inside ") + name_; }
    QRectF closeRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString name_;
    std::function<void()> close_;
};

class FlowCanvasHost : public QWidget {
    Q_OBJECT

public:
    FlowCanvasHost(SynthModel& model, Settings& settings, std::function<void(const std::string&)> onSelect,
                   QWidget* parent = nullptr, FrameTicker& ticker = FrameTicker::shared());
    ~FlowCanvasHost() override;

    // The module the window has in focus, marked in every level.
    void setSelected(std::optional<std::string> id);

    // The top level's canvas (the only one while no module is open).
    FlowCanvasWidget* topCanvas() const { return top_; }
    // The open modules' levels, in order, with their bars; empty while none is open.
    struct Level {
        std::string path;
        InsideBar* bar = nullptr;
        FlowCanvasWidget* canvas = nullptr;
    };
    const std::vector<Level>& levels() const { return levels_; }
    // The scrolling stack while modules are open; null otherwise.
    QScrollArea* scroller() const { return scroller_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Escape that nothing inside took goes up one level while a module of your own is open.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void layoutLevels();
    void pick(const std::string& id);
    void syncCanvases();
    std::unique_ptr<FlowCanvasWidget> makeCanvas(const class Patch& patch, bool editable);

    SynthModel& model_;
    Settings& settings_;
    FrameTicker& ticker_;
    std::function<void(const std::string&)> onSelect_;
    std::optional<std::string> selected_;
    QVBoxLayout* layout_;
    QScrollArea* scroller_ = nullptr;
    FlowCanvasWidget* top_ = nullptr;
    std::vector<Level> levels_;
    std::vector<std::string> builtFor_;
};

} // namespace vl
