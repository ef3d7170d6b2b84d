// The main window without widgets: the three pieces of state the window keeps (the module in focus,
// whether the inspector shows, whether the sidebar shows), what it derives from the session (title,
// subtitle, the enabled states and tips of Undo, Redo and the transport, the tempo readout, whether a
// lesson holds the controls), and the actions of its toolbar and canvas. The widgets draw it and call
// it; tests drive it headless.
//
// A lesson that plays or is paused holds Undo, Redo, the transport and the keyboard. Play/Stop is
// disabled only while the song does not play and cannot play, so a playing song can always be
// stopped. The window follows the lesson's focus, and a new lesson that uses the song shows the
// sidebar again.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>

namespace vl {

class AppSession;

class MainWindowState : public QObject {
    Q_OBJECT

public:
    explicit MainWindowState(AppSession& session, QObject* parent = nullptr);
    ~MainWindowState() override;

    AppSession& session() const { return session_; }

    // ---- The window's own state ----------------------------------------------------------------

    const std::optional<std::string>& focusNode() const { return focusNode_; }
    void setFocusNode(std::optional<std::string> id);
    bool showInspector() const { return showInspector_; }
    void setShowInspector(bool show);
    bool showSidebar() const { return showSidebar_; }
    void setShowSidebar(bool show);

    // ---- What it derives -----------------------------------------------------------------------

    bool lessonIsRunning() const;
    std::string songName() const;
    std::string subtitle() const;
    // The sound's name, " — " and the subtitle.
    QString title() const;

    struct Button {
        bool enabled = false;
        QString tip;
        bool operator==(const Button&) const = default;
    };
    Button undoButton() const;
    Button redoButton() const;
    // Play shows "Stop" while the song plays.
    bool isPlaying() const;
    bool playEnabled() const;
    bool isLooping() const;
    // The tempo controls and the loop toggle: enabled unless a lesson holds them.
    bool transportEnabled() const { return !lessonIsRunning(); }
    QString tempoReadout() const;
    double tempo() const;
    bool showsCode() const;

    // ---- Actions -------------------------------------------------------------------------------

    // A module picked in the canvas: it takes the focus and the inspector opens.
    void focusModule(const std::string& id);
    void toggleInspector() { setShowInspector(!showInspector_); }
    // Shows or hides the code pane; whether it shows is kept in the user defaults.
    void toggleCode();
    // Shows every column again (the songs are in the sidebar).
    void revealColumns() { setShowSidebar(true); }
    void undo();
    void redo();
    // Stops a playing song, else plays it; nothing while disabled.
    void playOrStop();
    // One step of the tempo stepper: the tempo plus or minus one, within 20 … 300.
    void stepTempo(int delta);
    void setLooping(bool looping);
    // The window closes: a running lesson stops and is cleared.
    void windowClosed();

    static constexpr double minimumTempo = 20;
    static constexpr double maximumTempo = 300;

Q_SIGNALS:
    // Something the window shows may have changed.
    void changed();
    void focusNodeChanged();
    void showInspectorChanged();
    void showSidebarChanged();

private:
    void lessonChanged();

    AppSession& session_;
    std::optional<std::string> focusNode_;
    bool showInspector_ = true;
    bool showSidebar_ = true;
    const void* lastLesson_ = nullptr;
};

} // namespace vl
