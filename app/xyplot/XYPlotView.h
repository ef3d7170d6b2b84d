// The XY plot on its module's card: a small OpenGL view that, 60 times a second while it is shown,
// reads the node's new points from the selected part's engine up to the sample heard when the frame
// shows and draws them as glowing light or paint (XYScreenRenderer). Named "XY Plot <node>" for
// assistive technology, identified "xyplot.<node>". The rack's xyPlot insert. Main thread.
#pragma once

#include <QOpenGLWidget>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

namespace vl {

class SynthModel;
class XYCapture;
class XYScreenRenderer;

class XYPlotView : public QOpenGLWidget {
    Q_OBJECT

public:
    XYPlotView(SynthModel& model, std::string node, QWidget* parent = nullptr);
    ~XYPlotView() override;

    const std::string& node() const { return node_; }
    // Another node: the capture starts over (its next frame reads one window, not continuous).
    void setNode(std::string node);

    // Frames drawn, and those that drew points or light, since the view was made.
    long long framesDrawn() const { return framesDrawn_; }
    long long pointsDrawn() const { return pointsDrawn_; }
    // Whether the GPU objects could be made (false: the view shows black).
    bool hasRenderer() const;
    bool isRefreshing() const { return timer_.isActive(); }
    static constexpr int framesPerSecond = 60;
    // Whether this platform gives OpenGL contexts (the offscreen platform does not): asked once.
    static bool openGLAvailable();

    QSize sizeHint() const override { return {240, 240}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SynthModel& model_;
    std::string node_;
    std::unique_ptr<XYCapture> capture_;
    std::unique_ptr<XYScreenRenderer> screen_;
    bool screenTried_ = false;
    std::optional<double> lastTime_;
    QTimer timer_;
    long long framesDrawn_ = 0, pointsDrawn_ = 0;
};

// Registers the view as the rack's XY plot insert.
void registerXYPlotCardInsert();

} // namespace vl
