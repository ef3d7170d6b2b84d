// The visuals view: the open sound's visual drawn full size with OpenGL, redrawn from what is heard.
// A timer asks the headless renderer (VisualsRenderer) for each frame at the rate it chooses (60 with
// sound, fewer when quiet) and the view draws what it says: the visual's program, an art chain, or the
// fallback pulse while a program compiles or after it failed. GPU time comes from timer queries read a
// frame later; on a software renderer the picture is drawn at half size and scaled up. While the
// window is hidden the played notes are dropped, so it opens on what plays now. Main thread.
#pragma once

#include <QOpenGLWidget>
#include <memory>
#include <string>

namespace vl {

class SynthModel;

class VisualsView : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit VisualsView(SynthModel& model, QWidget* parent = nullptr);
    ~VisualsView() override;

    // What the last frame drew: "visual “Pulse”", "art chain", "XY screen (2 plots)" or "fallback".
    std::string drawingText() const;
    // The redraw rate the last frame asked for.
    int framesPerSecond() const;
    // Notes the driver lists now.
    std::size_t notesListed() const;
    // Frames drawn since the view was made.
    long long framesDrawn() const;
    // Whether a visual's program is still compiling in the background (the fallback draws meanwhile).
    static bool isCompiling();
    // Whether the picture is drawn smaller and scaled up (a software renderer).
    bool drawsScaled() const;

    // One frame of the renderer, as the timer makes it (tests step it by hand too).
    void advance();
    // The XY plots the last frame read for the screen (none when it drew something else).
    std::size_t xyPlotsDrawn() const;

    // Whether this platform gives OpenGL contexts (the offscreen platform does not): asked once.
    static bool openGLAvailable();

protected:
    void initializeGL() override;
    void paintGL() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vl
