// The menu bar built from the command table, driven through its shortcuts with Qt Test over the
// editing model: the paste alert's texts, the states a lesson and an assistant request give, Listen As,
// the Help menu's placeholders and links, and Play/Stop.
#include "ModelFixtures.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/audio/AudioHost.h"
#include "app/commands/MenuCommands.h"
#include "app/ui/UiHarness.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace {

using vl::Command;
using vl::CommandLessonPhase;
using vl::SynthModel;
using vltest::ModelTest;
using vltest::sound;

// A main window whose menu bar already has File and an Edit menu holding Cut, with the command
// menus installed over the model. Hooks record into the fields instead of acting, and the lambdas
// read lesson_ and playing_ each time they are called, so a test changes a field and then calls
// refresh().
class MenuBar : public ModelTest {
protected:
    // The window with its menu bar over the model; the lesson's phase and the song from the fixture.
    vl::MenuCommands& install(SynthModel& model) {
        window_ = std::make_unique<QMainWindow>();
        window_->setCentralWidget(new QWidget);
        // The Edit menu made here keeps its Cut, and installMenus fills that menu around it; the
        // first test expects Cut between two separators and View, Help and Song added after Edit.
        window_->menuBar()->addMenu("File");
        window_->menuBar()->addMenu("Edit")->addAction("Cut");
        vl::MenuHooks hooks = vl::modelMenuHooks(model, [this] { return lesson_; }, [this] { return playing_; });
        // Toggling playing_ is the whole of Play/Stop here, and the action's label follows
        // playing_ through the hook given to modelMenuHooks.
        hooks.playStop = [this] { playing_ = !playing_; };
        // Both links and windows go into links_, in trigger order, so one list shows what Help
        // opened: window ids such as "manual" and addresses such as the Discord link.
        hooks.openLink = [this](const QUrl& address) { links_.push_back(address.toString()); };
        hooks.openWindow = [this](const QString& id) { links_.push_back(id); };
        // Read only while installing, so a test sets withCatalogue_ first. Without these hooks,
        // Lessons and Tutorials each hold one disabled line ending "not available yet".
        if (withCatalogue_) {
            hooks.lessons = [this] { return lessons_; };
            hooks.tutorials = [this] { return tutorials_; };
            hooks.startLesson = [this](const std::string& id) { started_.push_back("lesson " + id); };
            hooks.startTutorial = [this](const std::string& id) { started_.push_back("tutorial " + id); };
        }
        vl::MenuCommands& commands = vl::installMenus(*window_->menuBar(), std::move(hooks));
        // Set after installMenus so that a failed paste is recorded as "message / informative"
        // rather than shown.
        commands.alert = [this](const QString& message, const QString& informative) {
            alerts_.push_back(message + " / " + informative);
        };
        // The window must be shown for QTest's key clicks to reach the menu shortcuts.
        EXPECT_TRUE(vl::harness::show(*window_, {640, 400}));
        return commands;
    }
    QStringList menuTitles() const {
        QStringList titles;
        for (QAction* action : window_->menuBar()->actions()) titles << action->text();
        return titles;
    }
    // Ctrl+Shift+V is the Paste as New Sound shortcut the tests drive.
    void pasteShortcut() { QTest::keyClick(window_.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier); }

    std::unique_ptr<QMainWindow> window_;
    CommandLessonPhase lesson_ = CommandLessonPhase::none;
    bool playing_ = false;
    QStringList alerts_;
    QStringList links_;
    bool withCatalogue_ = false;
    std::vector<vl::CatalogueItem> lessons_;
    std::vector<vl::CatalogueItem> tutorials_;
    std::vector<std::string> started_;
};

// The titles of a submenu's items, "✓ " in front of those with a check mark, "(off) " of disabled ones.
QStringList itemTitles(QMenu& menu) {
    // Emitting aboutToShow does what opening the menu does, so the items are rebuilt from the
    // hooks' current lists. The lessons test relies on this to see a catalogue that changed after
    // install.
    Q_EMIT menu.aboutToShow();
    QStringList titles;
    for (QAction* item : menu.actions())
        titles << QString(item->isEnabled() ? "" : "(off) ") + (item->icon().isNull() ? "" : "✓ ") + item->text();
    return titles;
}

TEST_F(MenuBar, PasteAsNewSoundAlertsWhatKeptTheClipboardFromOpening) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    install(model);
    EXPECT_EQ(menuTitles(), (QStringList{"File", "Edit", "View", "Help", "Song"}));
    QStringList edit;
    // actions()[1] is the Edit menu, given the title order checked just above.
    for (QAction* item : window_->menuBar()->actions()[1]->menu()->actions())
        edit << (item->isSeparator() ? "—" : item->text());
    EXPECT_EQ(edit, (QStringList{"Undo", "Redo", "—", "Cut", "—", "Paste as New Sound", "New Sound from Description…", "—", "Make Module…",
                                 "Open Module", "Enclosing Level", "Edit Face"}));

    // An empty clipboard gives the first alert's generic text. The next paste gives text that
    // looks like a sound but fails to parse, which gives the second.
    QApplication::clipboard()->clear();
    pasteShortcut();
    QApplication::clipboard()->setText("osc = nothing.here@1()");
    pasteShortcut();
    ASSERT_EQ(alerts_.size(), 2);
    EXPECT_EQ(alerts_[0], "That sound couldn't open / That isn't a Vellora link or a sound's text.");
    // The expected text is built from the parser's own Problem as "Line N: message", so the test
    // follows the parser's wording rather than fixing it.
    std::string reader;
    try {
        vl::Vlpl::parse("osc = nothing.here@1()", "x");
    } catch (const vl::Vlpl::Problem& problem) {
        reader = "Line " + std::to_string(problem.line) + ": " + problem.message;
    }
    EXPECT_EQ(alerts_[1].toStdString(), "That sound couldn't open / " + reader);
    EXPECT_TRUE(reader.starts_with("Line 1: ")) << reader;
    // Neither failed paste replaced the open sound.
    EXPECT_EQ(model.patch().id, "mine");

    // The default patch written as text parses, so this paste succeeds: no third alert is added
    // and another sound becomes current.
    QApplication::clipboard()->setText(QString::fromStdString(vl::Vlpl::text(vl::Patch::defaultPatch())));
    pasteShortcut();
    EXPECT_EQ(alerts_.size(), 2);
    EXPECT_NE(model.patch().id, "mine") << "the pasted sound is open";
}

TEST_F(MenuBar, ADrivingLessonDisablesTheSoundsCommandsUntilItIsTheUsersTurn) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    vl::MenuCommands& commands = install(model);
    // Changing the visual gives Undo something to undo. refresh() is needed before Undo reads as
    // enabled.
    model.setVisual(vltest::otherVisual(), "Choose visual");
    commands.refresh();
    ASSERT_TRUE(commands.action(Command::undo)->isEnabled());

    // While a lesson plays, the commands that edit or play the sound are disabled. Stop All Sound,
    // Listen As and the Help items stay usable.
    lesson_ = CommandLessonPhase::playing;
    commands.refresh();
    for (const Command command : {Command::undo, Command::pasteAsNewSound, Command::playStop})
        EXPECT_FALSE(commands.action(command)->isEnabled()) << vl::commandName(command);
    for (const Command command : {Command::stopAllSound, Command::listenAs, Command::manual, Command::tutorials})
        EXPECT_TRUE(commands.action(command)->isEnabled()) << vl::commandName(command);
    // Its shortcut does nothing while the lesson drives.
    QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model.visual(), vltest::otherVisual());

    lesson_ = CommandLessonPhase::yourTurn;
    // Once it is the user's turn, the same Ctrl+Z undoes the visual change and Redo becomes
    // available.
    commands.refresh(); // the window refreshes the commands when the lesson's phase changes
    QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(model.visual(), vltest::otherVisual()) << "undone";
    EXPECT_TRUE(commands.action(Command::redo)->isEnabled());
}

TEST_F(MenuBar, PlayStopFollowsTheSongAndOpenModuleTheSelection) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    vl::MenuCommands& commands = install(model);
    EXPECT_EQ(commands.action(Command::playStop)->text(), "Play");
    // Ctrl+Return triggers Play/Stop. The label reads "Stop" right after, with no refresh() in
    // between.
    QTest::keyClick(window_.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(playing_);
    EXPECT_EQ(commands.action(Command::playStop)->text(), "Stop");
    QTest::keyClick(window_.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(playing_);

    EXPECT_FALSE(commands.action(Command::openModule)->isEnabled());
    model.setFlowSelection({"vca"});
    // Without a refresh() after selecting "vca", Open Module and Edit Face are still disabled.
    EXPECT_FALSE(commands.action(Command::openModule)->isEnabled());
    EXPECT_FALSE(commands.action(Command::editFace)->isEnabled());
}

TEST_F(MenuBar, ListenAsSetsTheAudioHostsModeAndFollowsIt) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    vl::MenuCommands& commands = install(model);
    // Listen As carries a submenu, one checkable item per monitor mode in the order Off, Phone
    // speaker, Laptop speakers; Off starts checked.
    QMenu* listenAs = commands.action(Command::listenAs)->menu();
    ASSERT_NE(listenAs, nullptr);
    QStringList titles;
    for (QAction* item : listenAs->actions()) titles << item->text() + (item->isChecked() ? " ✓" : "");
    EXPECT_EQ(titles, (QStringList{"Off ✓", "Phone speaker", "Laptop speakers"}));
    // Choosing item 1 sets the host's mode to phone. Setting the host directly to laptop then
    // checks item 2, so the menu follows the host as well as driving it.
    listenAs->actions()[1]->trigger();
    EXPECT_EQ(host().listenAs(), vl::EngineMixer::Monitor::phone);
    host().setListenAs(vl::EngineMixer::Monitor::laptop);
    EXPECT_TRUE(listenAs->actions()[2]->isChecked());
}

TEST_F(MenuBar, HelpOpensTheManualTheCommunityAndTheLinksAndSaysWhatIsNotThereYet) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    vl::MenuCommands& commands = install(model);
    for (const Command command : {Command::manual, Command::community, Command::discord, Command::youtube})
        commands.action(command)->trigger();
    EXPECT_EQ(links_, (QStringList{"manual", "community", "https://discord.gg/vellora", "https://www.youtube.com/@vellora"}));
    for (const Command command : {Command::lessons, Command::tutorials}) {
        const QList<QAction*> items = commands.action(command)->menu()->actions();
        // With no catalogue hooks, each submenu holds a single disabled placeholder.
        ASSERT_EQ(items.size(), 1);
        EXPECT_FALSE(items[0]->isEnabled());
        EXPECT_TRUE(items[0]->text().endsWith("not available yet"));
    }
}

TEST_F(MenuBar, LessonsAndTutorialsListTheCatalogueAndStartWhatIsChosen) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    // install() reads this, so it is set before install().
    withCatalogue_ = true;
    vl::MenuCommands& commands = install(model);
    QMenu& lessons = *commands.action(Command::lessons)->menu();
    QMenu& tutorials = *commands.action(Command::tutorials)->menu();
    // An empty catalogue: the one disabled line.
    EXPECT_EQ(itemTitles(lessons), QStringList{"(off) Lessons are not available yet"});
    EXPECT_EQ(itemTitles(tutorials), QStringList{"(off) Tutorials are not available yet"});

    // Asked again whenever a submenu opens: the lessons in order, finished tutorials checked.
    lessons_ = {{"bass", "Basics 1 \u00B7 Night Bass", false}, {"pads", "Pads", false}};
    tutorials_ = {{"first-steps", "First steps", true}, {"filters", "Filters", false}};
    EXPECT_EQ(itemTitles(lessons), (QStringList{"Basics 1 \u00B7 Night Bass", "Pads"}));
    EXPECT_EQ(itemTitles(tutorials), (QStringList{"✓ First steps", "Filters"}));

    // Never disabled, even while a lesson drives: choosing one starts it in its place.
    lesson_ = CommandLessonPhase::playing;
    commands.refresh();
    EXPECT_TRUE(commands.action(Command::lessons)->isEnabled());
    lessons.actions()[1]->trigger();
    tutorials.actions()[0]->trigger();
    EXPECT_EQ(started_, (std::vector<std::string>{"lesson pads", "tutorial first-steps"}));
}

TEST_F(MenuBar, MakeModuleAsksForTheSheetOverTheSelectedModules) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    vl::MenuCommands& commands = install(model);
    std::vector<std::string> movable;
    // A node counts as movable when modulesToPutInside, given that node alone, returns something.
    // The first two such nodes become the selection.
    for (const vl::Patch::Node& node : model.patch().nodes)
        if (!vl::modulesToPutInside(model.patch(), {node.id.str()}).empty()) movable.push_back(node.id.str());
    ASSERT_GE(movable.size(), 2u);
    const std::vector<std::string> two(movable.begin(), movable.begin() + 2);

    EXPECT_FALSE(commands.action(Command::makeModule)->isEnabled());
    model.setFlowSelection(two);
    commands.refresh(); // the window refreshes the commands when the selection changes
    EXPECT_TRUE(commands.action(Command::makeModule)->isEnabled()) << "follows the selection";
    // No refresh() follows the phase change, so the action is still enabled from the refresh
    // before. The Ctrl+Alt+G below still does nothing, so the phase is checked again when the
    // command is performed.
    lesson_ = CommandLessonPhase::paused;
    QTest::keyClick(window_.get(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(model.pendingModule()) << "not while a lesson drives";
    lesson_ = CommandLessonPhase::none;
    commands.refresh();
    QTest::keyClick(window_.get(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    // pendingModule holds the selected ids in selection order.
    EXPECT_EQ(model.pendingModule(), two);
}

// Open Module opens the selected module of your own level by level, Enclosing Level closes the
// innermost, Edit Face edits the current level's face.
TEST_F(MenuBar, OpenModuleEnclosingLevelAndEditFaceGoThroughTheLevels) {
    vl::Patch nested = sound("nested", "Nested");
    // Group "h" nested inside group "g" is addressed as "g/h" in the selection and in the open
    // levels.
    nested.nodes.push_back(vl::fixtures::group("g", {vl::fixtures::group("h", {})}));
    SynthModel& model = makeModel(nested);
    vl::MenuCommands& commands = install(model);
    // Level "g" is open and "g/h" is selected, so Open Module has a module of the current level to
    // enter.
    model.setOpenModules({"g"});
    model.setFlowSelection({"g/h"});
    commands.refresh();
    // perform() runs the command directly, after a refresh(), without going through a shortcut.
    commands.perform(Command::openModule);
    // Opening appends the new level, innermost last.
    EXPECT_EQ(model.openModules(), (std::vector<std::string>{"g", "g/h"}));
    commands.refresh();
    commands.perform(Command::editFace);
    EXPECT_EQ(model.faceEditing(), "g/h");
    commands.refresh();
    // Enclosing Level drops the innermost level, "g/h", leaving "g" open, and also ends the face
    // editing that was on "g/h".
    commands.perform(Command::enclosingLevel);
    EXPECT_EQ(model.openModules(), std::vector<std::string>{"g"});
    EXPECT_FALSE(model.faceEditing()) << "closing the level stops editing its face";
}

} // namespace
