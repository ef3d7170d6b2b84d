// The main window in an offscreen window over a real session on the null output: picking modules in
// the canvas, the toolbar's buttons and tips, a lesson holding the controls, the computer keys
// playing the open sound, the space bar, the stacked levels of open modules, the single windows, the
// library sidebar, the menus, the prompt bar and the settings window, and pictures of the window for
// review.
#include "ShellFixtures.h"
#include "app/audio/AudioHost.h"
#include "app/songmodel/Transport.h"
#include "app/codepane/CodePaneView.h"
#include "app/codeview/CodeTextView.h"
#include "app/commands/MenuCommands.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/library/FactoryPatches.h"
#include "app/model/SynthModel.h"
#include "app/keyboardstrip/KeyboardStrip.h"
#include "app/promptbar/PromptBar.h"
#include "app/rack/RackView.h"
#include "app/shell/FlowCanvasHost.h"
#include "app/shell/InspectorColumn.h"
#include "app/shell/MainWindow.h"
#include "app/shell/WindowRouter.h"
#include "app/settings/SettingsWindow.h"
#include "app/sidebar/SidebarView.h"
#include "app/visualswindow/VisualsWindow.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/SettingsKeys.h"
#include "testsupport/WaitFor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

using vltest::FakeLesson;

const Patch& starter(std::string_view id) {
    for (const Patch& patch : starterPatches())
        if (patch.id == id) return patch;
    throw std::runtime_error("no starter " + std::string(id));
}

struct WindowFixture : vltest::SessionFixture {
    // Over the catalogue given (none: the application's empty one) on a computer with or without a
    // synth plug-in.
    explicit WindowFixture(std::shared_ptr<LessonCatalogue> lessons = nullptr, bool hasSynth = true) {
        catalogue = std::move(lessons);
        hasSynthPlugin = hasSynth;
        make();
        window = std::make_unique<MainWindow>(*session, nullptr, ticker);
        EXPECT_TRUE(harness::show(*window, MainWindow::defaultWindowSize));
    }
    ~WindowFixture() {
        window.reset();
        session.reset();
    }
    SynthModel& model() { return session->model(); }
    // A module's centre in the top canvas's coordinates.
    QPointF moduleCentre(const std::string& id) {
        FlowCanvasState& state = window->canvas()->topCanvas()->state();
        const FlowLayout::NodeBox* box = state.layout().node(id);
        EXPECT_NE(box, nullptr) << id;
        const FlowPoint centre = state.toView({box->frame.midX(), box->frame.y + box->frame.height / 2});
        return {centre.x, centre.y};
    }
    std::unique_ptr<MainWindow> window;
};

TEST(ShellWindow, ClickingAModuleFocusesItsCardAndOpensTheInspector) {
    WindowFixture f;
    harness::click(*f.window->modulesButton(), {10, 10});
    EXPECT_FALSE(f.window->inspector()->isVisible());
    harness::click(*f.window->canvas()->topCanvas(), f.moduleCentre("filter"));
    EXPECT_EQ(f.window->state().focusNode(), "filter");
    EXPECT_TRUE(f.window->inspector()->isVisible());
    EXPECT_EQ(f.window->inspector()->rack()->state().focusNode(), "filter");
    EXPECT_EQ(f.model().flowSelection(), std::vector<std::string>{"filter"});
    harness::click(*f.window->canvas()->topCanvas(), f.moduleCentre("env"), Qt::ShiftModifier);
    EXPECT_EQ(f.model().flowSelection(), (std::vector<std::string>{"filter", "env"}));
    harness::click(*f.window->modulesButton(), {10, 10});
    EXPECT_FALSE(f.window->inspector()->isVisible());
    harness::click(*f.window->modulesButton(), {10, 10});
    EXPECT_TRUE(f.window->inspector()->isVisible());
}

TEST(ShellWindow, CodeShowsThePaneAndKeepsTheChoice) {
    WindowFixture f;
    EXPECT_FALSE(f.window->codePane()->isVisible());
    harness::click(*f.window->codeButton(), {10, 10});
    EXPECT_TRUE(f.window->codePane()->isVisible());
    EXPECT_TRUE(f.settings.boolean(SettingsKey::showsCode));
    EXPECT_GE(f.window->codePane()->width(), 280);
    EXPECT_LE(f.window->codePane()->width(), 520);
    harness::save(harness::render(*f.window), "shell-window-code");
    // The pane shows the open sound as text and follows the module focused elsewhere.
    auto* pane = qobject_cast<CodePaneView*>(f.window->codePane());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->textView()->toPlainText().contains("filter")) << pane->textView()->toPlainText().toStdString();
    f.window->state().focusModule("filter");
    EXPECT_EQ(pane->pane().selected(), QStringLiteral("filter"));
}

TEST(ShellWindow, UndoAndRedoTipsNameTheStep) {
    WindowFixture f;
    EXPECT_FALSE(f.window->undoButton()->isEnabled());
    EXPECT_EQ(f.window->undoButton()->toolTip(), "Undo");
    harness::click(*f.window->transport()->tempoUp(), {8, 8});
    EXPECT_TRUE(f.window->undoButton()->isEnabled());
    const QString step = QString::fromStdString("Tempo " + std::to_string(int(f.model().clip().tempo)));
    EXPECT_EQ(f.window->undoButton()->toolTip(), "Undo " + step);
    harness::click(*f.window->undoButton(), {8, 8});
    EXPECT_EQ(f.window->redoButton()->toolTip(), "Redo " + step);
    EXPECT_TRUE(f.window->redoButton()->isEnabled());
}

TEST(ShellWindow, APlayingLessonHoldsUndoRedoTheTransportAndTheKeyboard) {
    WindowFixture f;
    f.model().setParamWithUndo("filter", "cutoff", 300, "Filter cutoff");
    f.model().setParamWithUndo("filter", "cutoff", 400, "Filter cutoff");
    f.model().undo();
    auto lesson = std::make_shared<FakeLesson>();
    lesson->setKeys({60, 64});
    f.session->setLesson(lesson);
    TransportControls& transport = *f.window->transport();
    for (QWidget* control : std::initializer_list<QWidget*>{f.window->undoButton(), f.window->redoButton(), transport.play(),
                                                            transport.tempoDown(), transport.tempoUp(), transport.loop()})
        EXPECT_FALSE(control->isEnabled()) << control->accessibleName().toStdString();
    const std::int64_t notes = f.session->audio().notesPlayed();
    harness::press(*f.window, Qt::Key_Z);
    EXPECT_EQ(f.session->audio().notesPlayed(), notes);
    harness::press(*f.window, Qt::Key_Space);
    EXPECT_FALSE(f.session->transport().isPlaying());
    for (QWidget* control : std::initializer_list<QWidget*>{f.window->communityButton(), f.window->visualsButton(),
                                                            f.window->codeButton(), f.window->modulesButton()})
        EXPECT_TRUE(control->isEnabled());
    harness::save(harness::render(*f.window), "shell-window-lesson");

    lesson->setPhase(LessonRunner::Phase::yourTurn);
    EXPECT_TRUE(f.window->undoButton()->isEnabled());
    EXPECT_TRUE(transport.play()->isEnabled());
    harness::press(*f.window, Qt::Key_Z);
    EXPECT_EQ(f.session->audio().notesPlayed(), notes + 1);
}

TEST(ShellWindow, AComputerKeyPlaysTheOpenSound) {
    WindowFixture f;
    f.model().open(starter("factory.pure-sine"));
    ASSERT_TRUE(f.session->audio().isRunning());
    EXPECT_LT(f.session->audio().loudestLevel(), 0.001f);
    QTest::keyPress(f.window.get(), Qt::Key_Z);
    // −60 dBFS.
    EXPECT_TRUE(vltest::waitFor([&] {
        QCoreApplication::processEvents();
        return f.session->audio().loudestLevel() > 0.001f;
    })) << f.session->audio().loudestLevel();
    QTest::keyRelease(f.window.get(), Qt::Key_Z);
}

TEST(ShellWindow, SpacePlaysUnlessATextFieldHasTheKeyboard) {
    WindowFixture f;
    auto* field = new QLineEdit(f.window->sidebar());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), " ");
    EXPECT_FALSE(f.session->transport().isPlaying());
    f.window->canvas()->topCanvas()->setFocus();
    QTest::keyClick(f.window->canvas()->topCanvas(), Qt::Key_Space);
    EXPECT_TRUE(f.session->transport().isPlaying());
    EXPECT_EQ(f.window->transport()->play()->title(), "Stop");
    QTest::keyClick(f.window->canvas()->topCanvas(), Qt::Key_Space);
    EXPECT_FALSE(f.session->transport().isPlaying());
}

TEST(ShellWindow, TitleAndListeningBadge) {
    WindowFixture f;
    EXPECT_TRUE(f.window->windowTitle().startsWith(QStringLiteral("Acid Starter \u2014 ")));
    EXPECT_FALSE(f.window->badge()->isVisible());
    f.session->audio().setListenAs(EngineMixer::Monitor::phone);
    ASSERT_TRUE(f.window->badge()->isVisible());
    EXPECT_EQ(f.window->badge()->accessibleName(), QStringLiteral("Listening as \U0001F4F1 Phone. Turn off"));
    const QRect badge = f.window->badge()->geometry();
    EXPECT_EQ(badge.top(), f.window->columns()->geometry().top() + 10);
    EXPECT_EQ(f.window->width() - badge.right() - 1, 16);
    harness::save(harness::render(*f.window), "shell-window");
    harness::click(*f.window->badge(), {10, 10});
    EXPECT_EQ(f.session->audio().listenAs(), EngineMixer::Monitor::off);
    EXPECT_FALSE(f.window->badge()->isVisible());
}

TEST(ShellWindow, ColumnsKeepTheirWidths) {
    WindowFixture f;
    EXPECT_EQ(f.window->sidebar()->width(), 270);
    EXPECT_EQ(f.window->inspector()->width(), 340);
    EXPECT_EQ(f.window->keyboard()->height(), 130);
    f.window->resize(MainWindow::minimumWindowSize);
    QCoreApplication::processEvents();
    EXPECT_GE(f.window->sidebar()->width(), 220);
    EXPECT_GE(f.window->inspector()->width(), 280);
    EXPECT_EQ(f.window->minimumSize(), MainWindow::minimumWindowSize);
}

TEST(ShellWindow, OpenModulesStackTheirLevels) {
    WindowFixture f;
    Patch sound = Patch::defaultPatch();
    Patch::Node group;
    group.id = "g";
    group.type = "group@1";
    group.setName("Wobble");
    Patch::Group inside;
    Patch::Node lfo;
    lfo.id = "lfo";
    lfo.type = "lfo@1";
    inside.nodes = {lfo};
    group.setGroup(inside);
    sound.nodes.push_back(group);
    f.model().setPatch(sound);
    FlowCanvasHost host(f.model(), f.settings, [](const std::string&) {}, nullptr, f.ticker);
    ASSERT_TRUE(harness::show(host, {800, 400}));
    EXPECT_EQ(host.scroller(), nullptr);
    f.model().setOpenModules({"g"});
    QCoreApplication::processEvents();
    ASSERT_EQ(host.levels().size(), 1u);
    EXPECT_EQ(host.levels()[0].bar->text(), QStringLiteral("Inside Wobble"));
    EXPECT_EQ(host.topCanvas()->height(), 220);
    EXPECT_EQ(host.levels()[0].canvas->height(), 260);
    EXPECT_EQ(host.levels()[0].canvas->state().patch().nodes.at(0).id, "g/lfo");
    harness::save(harness::render(host), "shell-open-module");
    harness::click(*host.levels()[0].bar, host.levels()[0].bar->closeRect().center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.model().openModules().empty());
    EXPECT_TRUE(host.levels().empty());
    EXPECT_EQ(host.scroller(), nullptr);
}

TEST(ShellWindow, SingleWindowsOpenOnceWithTheirTitlesAndSizes) {
    WindowFixture f;
    WindowRouter& router = f.window->router();
    for (const auto& [id, title, size] : std::vector<std::tuple<QString, QString, QSize>>{
             {"visuals", "Visuals", {540, 960}}, {"manual", "Vellora Manual", {560, 820}}, {"community", "Community", {520, 760}}}) {
        QWidget* window = router.open(id);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(router.open(id), window);
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_EQ(window->size(), size);
    }
    EXPECT_EQ(router.open("settings"), nullptr);
    harness::click(*f.window->communityButton(), {10, 10});
    EXPECT_TRUE(router.window("community")->isVisible());
    harness::save(harness::render(*router.window("manual")), "shell-manual-window");
}

TEST(ShellWindow, TheSidebarListsTheLibraryAndARowClickOpensThatSound) {
    WindowFixture f;
    SidebarList& list = *f.window->sidebarView()->list();
    for (const char* id : {"factory.acid-starter", "factory.pure-sine", "factory.warm-pad", "factory.glass-bell"})
        EXPECT_NE(list.soundItem(id), nullptr) << id;
    f.window->state().focusModule("filter");
    const SidebarList::Item* row = list.soundItem("factory.pure-sine");
    ASSERT_NE(row, nullptr);
    harness::click(list, QPointF(row->rect.left() + 40, row->rect.center().y()));
    EXPECT_EQ(f.model().patch().id, "factory.pure-sine");
    EXPECT_TRUE(f.window->windowTitle().startsWith("Pure Sine — ")) << f.window->windowTitle().toStdString();
    EXPECT_EQ(f.window->state().focusNode(), std::nullopt) << "the picked sound opens with nothing focused";
    EXPECT_EQ(f.window->inspector()->rack()->state().focusNode(), std::nullopt);
}

TEST(ShellWindow, TheMenusNameTheStepAndAPlayingLessonHoldsThem) {
    WindowFixture f;
    QStringList titles;
    for (QAction* menu : f.window->menuBar()->actions()) titles << menu->text().remove('&');
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "Song", "Help"}));
    QStringList file;
    for (QAction* item : f.window->menuBar()->actions().first()->menu()->actions())
        if (!item->isSeparator()) file << item->text() + ' ' + item->shortcut().toString();
    EXPECT_EQ(file, (QStringList{"Settings… Ctrl+,", "Close Window Ctrl+W", "Quit Vellora Ctrl+Q"}));

    MenuCommands& menus = f.window->menus();
    QAction& undo = *menus.action(Command::undo);
    QAction& redo = *menus.action(Command::redo);
    EXPECT_EQ(undo.text(), "Undo");
    EXPECT_FALSE(undo.isEnabled());
    harness::click(*f.window->transport()->tempoUp(), {8, 8});
    const double raised = f.model().clip().tempo;
    const QString step = QString::fromStdString("Tempo " + std::to_string(int(raised)));
    EXPECT_EQ(undo.text(), "Undo " + step);
    EXPECT_TRUE(undo.isEnabled());
    menus.perform(Command::undo);
    EXPECT_LT(f.model().clip().tempo, raised);
    EXPECT_EQ(undo.text(), "Undo");
    EXPECT_EQ(redo.text(), "Redo " + step);
    EXPECT_TRUE(redo.isEnabled());

    auto lesson = std::make_shared<FakeLesson>();
    lesson->setPhase(LessonRunner::Phase::playing);
    f.session->setLesson(lesson);
    for (Command held : {Command::redo, Command::playStop, Command::pasteAsNewSound})
        EXPECT_FALSE(menus.action(held)->isEnabled()) << commandName(held);
    EXPECT_TRUE(menus.action(Command::stopAllSound)->isEnabled());
    menus.perform(Command::redo);
    EXPECT_LT(f.model().clip().tempo, raised) << "the lesson holds Redo";
    menus.perform(Command::playStop);
    EXPECT_FALSE(f.session->transport().isPlaying());

    lesson->setPhase(LessonRunner::Phase::yourTurn);
    EXPECT_TRUE(redo.isEnabled()) << "the menus follow the lesson's phase";
    menus.perform(Command::redo);
    EXPECT_EQ(f.model().clip().tempo, raised);
}

// The item of the Help menu's submenu (Lessons or Tutorials) with that title.
QAction* helpItem(MainWindow& window, Command submenu, const QString& title) {
    QMenu* menu = window.menus().action(submenu)->menu();
    Q_EMIT menu->aboutToShow();
    for (QAction* item : menu->actions())
        if (item->text() == title) return item;
    ADD_FAILURE() << title.toStdString();
    return nullptr;
}

TEST(ShellWindow, HelpStartsLessonsAndTutorialsAndSaysWhyALessonCannotStart) {
    auto catalogue = std::make_shared<vltest::FakeCatalogue>();
    LessonEntry lesson;
    lesson.id = "keys";
    lesson.title = "Electric Keys";
    lesson.menuTitle = "Basics 3 \u00B7 Electric Keys";
    lesson.patchName = "Electric Keys";
    lesson.needsInstrumentPlugin = true;
    lesson.synthName = "MDA ePiano";
    lesson.synthMaker = "mda";
    catalogue->lessonList = {lesson};
    catalogue->tutorialList = {{"first-steps", "First steps", true}};
    WindowFixture f(catalogue, false);

    QAction* start = helpItem(*f.window, Command::lessons, "Basics 3 \u00B7 Electric Keys");
    ASSERT_NE(start, nullptr);
    start->trigger();
    EXPECT_EQ(catalogue->lastLesson, nullptr) << "nothing started";
    auto* notice = f.window->findChild<QMessageBox*>("lessonNotice");
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(vltest::waitFor([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), "No LV2 synth on this computer");
    EXPECT_TRUE(notice->informativeText().startsWith("Electric Keys plays a synth from another app"));
    EXPECT_TRUE(notice->informativeText().endsWith("then start the lesson again."));
    harness::save(harness::render(*notice), "shell-lesson-notice");
    harness::save(harness::render(*notice, 2), "shell-lesson-notice@2x");
    notice->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(f.session->lessonNotice()) << "dismissing clears the notice";

    QAction* tutorial = helpItem(*f.window, Command::tutorials, "First steps");
    ASSERT_NE(tutorial, nullptr);
    EXPECT_FALSE(tutorial->icon().isNull()) << "finished: checked";
    tutorial->trigger();
    ASSERT_NE(f.session->tutorial(), nullptr);
    EXPECT_EQ(catalogue->lastTutorial->opens, 1);
}

TEST(ShellWindow, MakeModuleSaysItIsNotThereYetAndDropsTheRequest) {
    WindowFixture f;
    f.model().setFlowSelection({"filter", "env"});
    MenuCommands& menus = f.window->menus();
    ASSERT_TRUE(menus.action(Command::makeModule)->isEnabled());
    menus.perform(Command::makeModule);
    EXPECT_EQ(f.model().pendingModule(), (std::vector<std::string>{"filter", "env"}));
    auto* box = f.window->findChild<QMessageBox*>("makeModule");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), "Making a module of your own is not available yet.");
    harness::save(harness::render(*box), "shell-make-module");
    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(f.model().pendingModule());
}

TEST(ShellWindow, ThePromptBarSaysTheAssistantIsNotThereAndSettingsAndVisualsOpenOnce) {
    WindowFixture f;
    PromptBar& bar = *f.window->promptBar();
    EXPECT_TRUE(bar.isVisible());
    EXPECT_FALSE(bar.isReady());
    EXPECT_FALSE(bar.field().isEnabled());
    EXPECT_TRUE(bar.unavailableNote().isVisible());
    EXPECT_EQ(bar.unavailableNote().toolTip(), "The sound assistant is not available yet.");
    harness::save(harness::render(*f.window), "shell-window-mounted");

    EXPECT_EQ(f.window->settingsWindow(), nullptr);
    QAction* settingsItem = f.window->menuBar()->actions().first()->menu()->actions().first();
    settingsItem->trigger();
    SettingsWindow* settings = f.window->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), "Settings");
    EXPECT_EQ(settings->assistantLine().text(), "The sound assistant is not available yet.");
    settingsItem->trigger();
    EXPECT_EQ(f.window->settingsWindow(), settings) << "one settings window";
    settings->close();
    EXPECT_TRUE(vltest::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return f.window->settingsWindow() == nullptr;
    }));
    settingsItem->trigger();
    EXPECT_NE(f.window->settingsWindow(), nullptr) << "a closed settings window opens again";

    harness::click(*f.window->visualsButton(), {10, 10});
    QWidget* visuals = f.window->router().window("visuals");
    ASSERT_NE(visuals, nullptr);
    EXPECT_NE(visuals->findChild<VisualsWindow*>(), nullptr);
    harness::save(harness::render(*visuals), "shell-visuals-window");
}

} // namespace
} // namespace vl
