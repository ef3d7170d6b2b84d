// The main window: three columns side by side in a splitter (the library sidebar, 220 to 360 wide;
// the detail column with the flow canvas, the code pane beside it while shown, the sound assistant's
// bar and the keyboard strip, 130 high; the inspector with the rack, 280 to 460 wide), the toolbar
// (the transport of the open song on the leading side; Undo, Redo, Community, Visuals, Code and
// Modules on the trailing side), the menu bar (File with Settings…, Close and Quit, then the
// commands' Edit, View, Song and Help), and the listening badge over the columns, just
// below the toolbar and 16 in from the trailing edge, in a strip that the column under it (the
// inspector, else the code pane) leaves free while it shows. Its state and actions are
// MainWindowState's.
//
// Space plays and stops the song unless a text field has the keyboard. When it first shows, the
// window starts the audio and then the session's start work, once a process. Closing it stops a
// running lesson.
//
// Threads: main thread.
#pragma once

#include "app/codepane/CodePaneView.h"
#include "app/shell/MainWindowState.h"
#include "app/ui/FrameTicker.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "app/shell/ShellWidgets.h"

class QDialog;
class QLabel;
class QSplitter;

namespace vl {

class AppSession;
class FlowCanvasHost;
class SongRingsLayer;
class InspectorColumn;
class KeyboardStrip;
class ListenAsBadge;
class ModuleBreadcrumb;
class MenuCommands;
class PluginPanelLayer;
class PromptAssistant;
class ConsentDialog;
class PromptBar;
class SettingsCommunity;
class SettingsWindow;
class ShellButton;
class SidebarModel;
class SidebarView;
class SoundDeviceNotice;
class StandInPane;
class TutorialCard;
class LessonPointerOverlay;
class WindowRouter;

// The transport of the open song: Play/Stop, the tempo readout, the tempo stepper and Loop.
class TransportControls : public QWidget {
    Q_OBJECT

public:
    TransportControls(MainWindowState& state, QWidget* parent = nullptr);
    void refresh();

    ShellButton* play() const { return play_; }
    QLabel* tempo() const { return tempo_; }
    ShellButton* tempoDown() const { return down_; }
    ShellButton* tempoUp() const { return up_; }
    ShellButton* loop() const { return loop_; }

private:
    MainWindowState& state_;
    ShellButton* play_;
    QLabel* tempo_;
    ShellButton* down_;
    ShellButton* up_;
    ShellButton* loop_;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultWindowSize{1440, 900};
    static constexpr QSize minimumWindowSize{960, 640};

    explicit MainWindow(AppSession& session, QWidget* parent = nullptr, FrameTicker& ticker = FrameTicker::shared());
    ~MainWindow() override;

    MainWindowState& state() { return state_; }
    WindowRouter& router() const { return *router_; }

    QSplitter* columns() const { return columns_; }
    QWidget* sidebar() const;
    SidebarView* sidebarView() const { return sidebar_; }
    QWidget* detail() const { return detail_; }
    FlowCanvasHost* canvas() const { return canvas_; }
    // The song's rings over the flow area while a lesson shows them.
    SongRingsLayer* songRings() const { return songRings_; }
    QWidget* codePane() const { return codePane_; }
    PromptBar* promptBar() const { return promptBar_; }
    // The question before requests first go to a server, while it is open.
    ConsentDialog* consentDialog() const;
    MenuCommands& menus() const { return *menus_; }
    // Opens the settings window, or brings forward the one that is open. The window.
    SettingsWindow* openSettings();
    SettingsWindow* settingsWindow() const;
    KeyboardStrip* keyboard() const { return keyboard_; }
    InspectorColumn* inspector() const { return inspector_; }
    // Where the user is among the open modules of your own, above the flow area.
    ModuleBreadcrumb* breadcrumb() const { return breadcrumb_; }
    TransportControls* transport() const { return transport_; }
    ShellButton* undoButton() const { return undo_; }
    ShellButton* redoButton() const { return redo_; }
    ShellButton* communityButton() const { return communityButton_; }
    ShellButton* visualsButton() const { return visuals_; }
    ShellButton* codeButton() const { return code_; }
    ShellButton* modulesButton() const { return modules_; }
    ListenAsBadge* badge() const { return badge_; }
    // The tutorial card, while the session has a built-in tutorial and no lesson runs.
    TutorialCard* tutorialCard() const;
    // The running lesson's pointer, over the whole window (hidden while it draws nothing).
    LessonPointerOverlay* lessonPointer() const { return lessonPointer_; }
    // The lesson card, while the session has a lesson that is not being recorded; the locks over
    // the sidebar and the inspector, while it has a lesson.
    QWidget* lessonCard() const;
    QWidget* sidebarLock() const;
    QWidget* inspectorLock() const;

    // Brings every view up to date with the state (it also does on every change).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void buildMenus();
    void placeBadge();
    // Shows the card of the session's tutorial (a new card for a new runner), or none; places it
    // 10 from the top of the columns, over the middle one.
    void showTutorialCard();
    void placeTutorialCard();
    // The lesson's card and locks for the session's lesson (new ones for a new runner), or none; the
    // card 10 below the detail column's top, over its leading side.
    void showLessonViews();
    void placeLessonCard();
    // Stacks what floats over the columns, from below: the tutorial's or the lesson's card, the
    // plug-in panel's layer (which dims the cards with the rest), the lesson's pointer, the Listen
    // As badge.
    void restack();
    // Where the cards stand: the detail column (the columns while it is hidden), below the line
    // that says no sound device plays while it shows.
    QRect cardArea() const;
    // Asks whether requests may go to the server the assistant is waiting on; Send agrees and sends
    // the same prompt again, Cancel drops the question.
    void askConsent();

    AppSession& session_;
    MainWindowState state_;
    std::unique_ptr<WindowRouter> router_;
    QSplitter* columns_ = nullptr;
    SidebarModel* sidebarModel_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    QWidget* detail_ = nullptr;
    FlowCanvasHost* canvas_ = nullptr;
    SongRingsLayer* songRings_ = nullptr;
    QWidget* codeDivider_ = nullptr;
    CodePaneView* codePane_ = nullptr;
    PromptAssistant* assistant_ = nullptr;
    SettingsCommunity* community_ = nullptr;
    PromptBar* promptBar_ = nullptr;
    QPointer<QDialog> consent_; // a ConsentDialog
    MenuCommands* menus_ = nullptr;
    QPointer<SettingsWindow> settings_;
    KeyboardStrip* keyboard_ = nullptr;
    InspectorColumn* inspector_ = nullptr;
    ModuleBreadcrumb* breadcrumb_ = nullptr;
    SoundDeviceNotice* deviceNotice_ = nullptr;
    TransportControls* transport_ = nullptr;
    ShellButton* undo_ = nullptr;
    ShellButton* redo_ = nullptr;
    ShellButton* communityButton_ = nullptr;
    ShellButton* visuals_ = nullptr;
    ShellButton* code_ = nullptr;
    ShellButton* modules_ = nullptr;
    ListenAsBadge* badge_ = nullptr;
    PluginPanelLayer* pluginLayer_ = nullptr;
    QPointer<TutorialCard> tutorialCard_;
    LessonPointerOverlay* lessonPointer_ = nullptr;
    QPointer<QWidget> lessonCard_;
    QPointer<QWidget> sidebarLock_;
    QPointer<QWidget> inspectorLock_;
    const void* lessonShown_ = nullptr; // the runner the lesson views were made for
    bool appeared_ = false;
};

} // namespace vl
