// The menu bar's commands: installMenus adds to a window's menu bar the sound's own Undo and Redo,
// Paste as New Sound, New Sound from Description… and the commands of modules of your own (Edit), the Listen As submenu (View),
// the manual, the community, the two links, lessons and tutorials (Help) and the Song menu. Titles,
// shortcuts and enabled states come from the command table (CommandTable.h), asked again whenever
// refresh is called and before a menu opens; the actions go to the hooks the window gives.
//
// Threads: main thread.
#pragma once

#include "app/commands/CommandTable.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace vl {

class AudioHost;
class ListenAsPicker;
class SynthModel;

// A lesson or tutorial as the Help menu lists it.
struct CatalogueItem {
    std::string id;
    std::string title;
    bool finished = false; // a tutorial the user finished shows a check mark
    bool operator==(const CatalogueItem&) const = default;
};

// What the commands act on. An empty hook does nothing.
struct MenuHooks {
    std::function<CommandInputs()> inputs;
    std::function<void()> undo;
    std::function<void()> redo;
    // Opens the pasted text as a new sound; throws what refuses it (PasteAsNewSound.h).
    std::function<void(const std::string& pasted)> importSharedSound;
    // Opens the sheet that invents a new sound from a description.
    std::function<void()> newSoundFromDescription;
    std::function<void()> makeModule;
    std::function<void()> openModule;
    std::function<void()> enclosingLevel;
    std::function<void()> editFace;
    std::function<void()> playStop;
    std::function<void()> stopAllSound;
    std::function<void()> newSongWithTrack;
    // Opens the window with the id ("manual", "community").
    std::function<void(const QString& id)> openWindow;
    // Opens an address in the browser (QDesktopServices when empty).
    std::function<void(const QUrl& address)> openLink;
    // The lessons and the tutorials, in menu order; asked each time their submenu opens.
    std::function<std::vector<CatalogueItem>()> lessons;
    std::function<std::vector<CatalogueItem>()> tutorials;
    // Start the lesson or the tutorial with the id.
    std::function<void(const std::string& id)> startLesson;
    std::function<void(const std::string& id)> startTutorial;
    // The audio host whose listening mode the Listen As submenu shows; none: the submenu is empty.
    AudioHost* audio = nullptr;
};

// The hooks the sound editing model answers: the inputs (with the lesson's phase, the song's state
// and the module maker's answer from the functions given, none: no lesson, not playing, nothing to
// put inside), undo and redo, paste through importPastedSound, opening and closing modules of your
// own and editing their faces, and the model's audio host. The transport and window hooks are left
// to the caller.
MenuHooks modelMenuHooks(SynthModel& model, std::function<CommandLessonPhase()> lesson = {},
                         std::function<bool()> isPlaying = {});

// The two Help links: settings "help.discordURL" and "help.youtubeURL" of the application's QSettings,
// else these addresses.
inline constexpr std::string_view defaultDiscordURL = "https://discord.gg/vellora";
inline constexpr std::string_view defaultYouTubeURL = "https://www.youtube.com/@vellora";
QUrl helpLink(Command command);

// The item each of the Lessons and Tutorials submenus holds (disabled) while it lists nothing.
inline constexpr std::string_view lessonsUnavailable = "Lessons are not available yet";
inline constexpr std::string_view tutorialsUnavailable = "Tutorials are not available yet";

class MenuCommands : public QObject {
    Q_OBJECT

public:
    MenuCommands(QMenuBar& bar, MenuHooks hooks);

    // The action of a command (a submenu's action for Listen As, Lessons and Tutorials).
    QAction* action(Command command) const;
    // Asks the table again: titles, shortcuts and enabled states.
    void refresh();
    // Runs a command as its menu item would, when it is enabled.
    void perform(Command command);
    // Lists the lessons and the tutorials again (done whenever their submenus open).
    void refreshCatalogue();
    const MenuHooks& hooks() const { return hooks_; }

    // Shows the paste failure; by default a modal warning that waits until it is dismissed.
    std::function<void(const QString& message, const QString& informative)> alert;

private:
    // Adds the item of the command to the menu, before the item given (at the end without one).
    QAction* add(QMenu& menu, Command command, QAction* before = nullptr);
    void pasteAsNewSound();
    void fillCatalogue(Command submenu);

    MenuHooks hooks_;
    std::map<Command, QAction*> actions_;
    ListenAsPicker* listenAs_ = nullptr;
};

// Installs the commands in the menu bar, adding to its "Edit", "View" and "Help" menus when it has
// them (Undo and Redo at the top of Edit, the rest after what it holds) and making them otherwise,
// and adds "Song". The commands belong to the menu bar.
MenuCommands& installMenus(QMenuBar& bar, MenuHooks hooks);
// The same over the sound editing model's hooks, refreshed whenever the model changes.
MenuCommands& installMenus(QMenuBar& bar, SynthModel& model);

} // namespace vl
