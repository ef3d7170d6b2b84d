/*
 * Puts the Edit, View, Help and Song command items into an existing menu bar and runs them through
 * a MenuHooks record of callbacks. Each item's text, shortcuts and enabled state come from
 * commandState on what the inputs hook returns; they are refreshed when a menu is about to show,
 * after every command, and, with the model overload of installMenus, on the model's change
 * signals. perform asks the table again before calling a hook, so a shortcut arriving with stale
 * states cannot run a disabled command. The Lessons and Tutorials submenus are rebuilt from their
 * list hooks each time they open.
 */
#include "app/commands/MenuCommands.h"

#include "app/commands/PasteAsNewSound.h"
#include "app/model/SynthModel.h"
#include "app/settings/ListenAsPicker.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>

namespace vl {
namespace {

// Built from pointer and length, so the view need not end in a null character.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The menu of the bar with the title, made at the end when there is none.
QMenu& menuTitled(QMenuBar& bar, const QString& title) {
    // Mnemonic ampersands are removed before comparing, so a window menu titled "&Edit" is found
    // and reused for "Edit".
    for (QAction* action : bar.actions())
        if (action->menu() != nullptr && action->menu()->title().remove('&') == title) return *action->menu();
    QMenu* menu = bar.addMenu(title);
    menu->setObjectName("menu." + title);
    return *menu;
}

// An unset hook does nothing.
void run(const std::function<void()>& hook) {
    if (hook) hook();
}

} // namespace

QUrl helpLink(Command command) {
    const bool discord = command == Command::discord;
    const QString fallback = qText(discord ? defaultDiscordURL : defaultYouTubeURL);
    const QString stored = QSettings().value(discord ? "help.discordURL" : "help.youtubeURL").toString().trimmed();
    const QUrl address(stored, QUrl::StrictMode);
    // Only a web address is opened: a stored value that is anything else reads as the default.
    if (!stored.isEmpty() && address.isValid() && (address.scheme() == "https" || address.scheme() == "http") &&
        !address.host().isEmpty())
        return address;
    return QUrl(fallback);
}

// The hooks capture the model by reference, so it must outlive them; an unset lesson hook reads as
// no lesson, an unset isPlaying as not playing.
MenuHooks modelMenuHooks(SynthModel& model, std::function<CommandLessonPhase()> lesson,
                         std::function<bool()> isPlaying) {
    MenuHooks hooks;
    hooks.inputs = [&model, lesson, isPlaying] {
        return commandInputs(model, lesson ? lesson() : CommandLessonPhase::none, isPlaying && isPlaying());
    };
    // The Make Module sheet opens over the pending module; nothing happens when nothing can go inside.
    hooks.makeModule = [&model] { model.requestMakeModule(); };
    hooks.undo = [&model] { model.undo(); };
    hooks.redo = [&model] { model.redo(); };
    hooks.importSharedSound = [&model](const std::string& pasted) { importPastedSound(model, pasted); };
    // Does nothing when the selection does not point at a module.
    hooks.openModule = [&model] {
        if (const auto target = targetModule(model.patch(), model.flowSelection())) model.openModule(*target);
    };
    // Closes the innermost open level, the last of currentLevel; with none open nothing happens.
    hooks.enclosingLevel = [&model] {
        const std::vector<SynthModel::OpenLevel> levels = model.currentLevel();
        if (!levels.empty()) model.closeModule(levels.back().path);
    };
    // The innermost open module wins over the selected one; with neither, nothing starts.
    hooks.editFace = [&model] {
        const std::vector<SynthModel::OpenLevel> levels = model.currentLevel();
        std::optional<std::string> path;
        if (!levels.empty()) path = levels.back().path;
        else path = targetModule(model.patch(), model.flowSelection());
        if (path) model.startEditingFace(*path);
    };
    // With this set, the constructor adds a Listen As picker under View.
    hooks.audio = &model.audio();
    return hooks;
}

// The bar is the QObject parent, so it owns and deletes these commands; the default alert is a
// modal warning box over the bar's window.
MenuCommands::MenuCommands(QMenuBar& bar, MenuHooks hooks) : QObject(&bar), hooks_(std::move(hooks)) {
    setObjectName("menuCommands");
    alert = [&bar](const QString& message, const QString& informative) {
        QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::Ok, bar.window());
        box.setInformativeText(informative);
        box.exec();
    };

    QMenu& edit = menuTitled(bar, "Edit");
    // The sound's own Undo and Redo come first, above what the window put there (Cut, Copy, Paste).
    QAction* first = edit.actions().isEmpty() ? nullptr : edit.actions().first();
    add(edit, Command::undo, first);
    add(edit, Command::redo, first);
    if (first != nullptr) edit.insertSeparator(first);
    edit.addSeparator();
    add(edit, Command::pasteAsNewSound);
    add(edit, Command::newSoundFromDescription);
    edit.addSeparator();
    add(edit, Command::makeModule);
    add(edit, Command::openModule);
    add(edit, Command::enclosingLevel);
    add(edit, Command::editFace);

    QMenu& view = menuTitled(bar, "View");
    QMenu* listenAs = view.addMenu("Listen As");
    // Registered as a command so refresh sets its title and enabled state; a submenu action gets
    // no shortcuts.
    actions_[Command::listenAs] = listenAs->menuAction();
    if (hooks_.audio != nullptr) listenAs_ = new ListenAsPicker(*hooks_.audio, *listenAs);

    QMenu& help = menuTitled(bar, "Help");
    add(help, Command::manual);
    add(help, Command::community);
    help.addSeparator();
    add(help, Command::discord);
    add(help, Command::youtube);
    help.addSeparator();
    for (const Command command : {Command::lessons, Command::tutorials}) {
        // Titled from empty inputs, since these two titles do not depend on the inputs.
        QMenu* submenu = help.addMenu(qText(commandState(command, {}).title));
        submenu->setObjectName(QString("menu.") + qText(commandName(command)));
        actions_[command] = submenu->menuAction();
        // Refilled on every opening, so finished marks and new entries show without a signal.
        connect(submenu, &QMenu::aboutToShow, this, [this, command] { fillCatalogue(command); });
    }
    refreshCatalogue();

    QMenu& song = menuTitled(bar, "Song");
    add(song, Command::playStop);
    add(song, Command::stopAllSound);
    add(song, Command::newSongWithTrack);

    for (QMenu* menu : {&edit, &view, &help, &song}) connect(menu, &QMenu::aboutToShow, this, &MenuCommands::refresh);
    refresh();
}

// A null before appends the item; the window shortcut context lets the keys work anywhere in the
// bar's window.
QAction* MenuCommands::add(QMenu& menu, Command command, QAction* before) {
    auto* item = new QAction(&menu);
    menu.insertAction(before, item);
    item->setObjectName(QString("command.") + qText(commandName(command)));
    item->setShortcutContext(Qt::WindowShortcut);
    connect(item, &QAction::triggered, this, [this, command] { perform(command); });
    actions_[command] = item;
    return item;
}

QAction* MenuCommands::action(Command command) const {
    const auto found = actions_.find(command);
    return found == actions_.end() ? nullptr : found->second;
}

void MenuCommands::refresh() {
    const CommandInputs inputs = hooks_.inputs ? hooks_.inputs() : CommandInputs{};
    for (const auto& [command, item] : actions_) {
        const CommandState state = commandState(command, inputs);
        item->setText(qText(state.title));
        // Only plain items get shortcuts; an empty shortcut text gives an empty key sequence.
        if (item->menu() == nullptr) {
            QList<QKeySequence> keys{QKeySequence(qText(state.shortcut), QKeySequence::PortableText)};
            // Ctrl+Y redoes too, as it does in text fields on this desktop.
            if (command == Command::redo) keys.append(QKeySequence(Qt::CTRL | Qt::Key_Y));
            item->setShortcuts(keys);
        }
        item->setEnabled(state.enabled);
    }
}

void MenuCommands::perform(Command command) {
    // The states may be stale when a shortcut arrives: ask the table again first.
    refresh();
    if (!commandState(command, hooks_.inputs ? hooks_.inputs() : CommandInputs{}).enabled) return;
    switch (command) {
    case Command::undo: run(hooks_.undo); break;
    case Command::redo: run(hooks_.redo); break;
    case Command::pasteAsNewSound: pasteAsNewSound(); break;
    case Command::newSoundFromDescription: run(hooks_.newSoundFromDescription); break;
    case Command::makeModule: run(hooks_.makeModule); break;
    case Command::openModule: run(hooks_.openModule); break;
    case Command::enclosingLevel: run(hooks_.enclosingLevel); break;
    case Command::editFace: run(hooks_.editFace); break;
    case Command::manual:
        if (hooks_.openWindow) hooks_.openWindow("manual");
        break;
    case Command::community:
        if (hooks_.openWindow) hooks_.openWindow("community");
        break;
    case Command::discord:
    case Command::youtube:
        // An openLink hook takes precedence; otherwise the system opens the address.
        if (hooks_.openLink) hooks_.openLink(helpLink(command));
        else QDesktopServices::openUrl(helpLink(command));
        break;
    case Command::playStop: run(hooks_.playStop); break;
    case Command::stopAllSound: run(hooks_.stopAllSound); break;
    case Command::newSongWithTrack: run(hooks_.newSongWithTrack); break;
    // Submenu commands have nothing to run themselves.
    case Command::listenAs:
    case Command::lessons:
    case Command::tutorials: break;
    }
    // The command may have changed the inputs, such as the undo history or the transport, so the
    // states are asked again.
    refresh();
}

void MenuCommands::pasteAsNewSound() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard an empty text is passed on, and the import decides what that means.
    const std::string pasted = clipboard != nullptr ? clipboard->text().toStdString() : std::string();
    try {
        // A missing hook is reported like any failed import, through the same alert path.
        if (!hooks_.importSharedSound) throw PastedSoundError(std::string(genericFailureText));
        hooks_.importSharedSound(pasted);
    } catch (...) {
        // Any exception, of any type, is turned into the alert's text; with no alert set it is
        // swallowed.
        if (alert) alert(qText(pasteFailureTitle), QString::fromStdString(pasteFailureText(std::current_exception())));
    }
}

void MenuCommands::refreshCatalogue() {
    fillCatalogue(Command::lessons);
    fillCatalogue(Command::tutorials);
}

void MenuCommands::fillCatalogue(Command submenu) {
    // Relies on the constructor having registered both submenu actions before refreshCatalogue
    // runs.
    QMenu* menu = action(submenu)->menu();
    const bool lessons = submenu == Command::lessons;
    const auto& list = lessons ? hooks_.lessons : hooks_.tutorials;
    const std::vector<CatalogueItem> items = list ? list() : std::vector<CatalogueItem>{};
    menu->clear();
    if (items.empty()) {
        // An empty list shows one disabled placeholder rather than an empty submenu.
        menu->addAction(qText(lessons ? lessonsUnavailable : tutorialsUnavailable))->setEnabled(false);
        return;
    }
    for (const CatalogueItem& item : items) {
        QAction* entry = menu->addAction(QString::fromStdString(item.title));
        entry->setObjectName(QString(lessons ? "lesson." : "tutorial.") + QString::fromStdString(item.id));
        if (item.finished) entry->setIcon(symbolIcon(Icon::checkmark, Theme::primaryText()));
        // The id is copied into the handler, since the list the entries came from is rebuilt on
        // every opening.
        connect(entry, &QAction::triggered, this, [this, lessons, id = item.id] {
            const auto& start = lessons ? hooks_.startLesson : hooks_.startTutorial;
            if (start) start(id);
            refresh();
        });
    }
}

// Allocated with new; the bar, as parent, owns the result.
MenuCommands& installMenus(QMenuBar& bar, MenuHooks hooks) { return *new MenuCommands(bar, std::move(hooks)); }

MenuCommands& installMenus(QMenuBar& bar, SynthModel& model) {
    MenuCommands& commands = installMenus(bar, modelMenuHooks(model));
    // The lesson and transport hooks stay unset here, so these inputs always read no lesson and
    // not playing.
    for (auto signal : {&SynthModel::undoVersionChanged, &SynthModel::isApplyingRequestChanged,
                        &SynthModel::flowSelectionChanged, &SynthModel::openModulesChanged, &SynthModel::patchChanged})
        QObject::connect(&model, signal, &commands, &MenuCommands::refresh);
    return commands;
}

} // namespace vl
