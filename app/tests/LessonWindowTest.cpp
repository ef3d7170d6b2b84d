// A lesson in the main window, started from Help › Lessons as the user would: the card 10 below the
// top of the detail column, the locks over the sidebar and the inspector that take every click while
// the lesson plays, the learner's turn that frees them, the card's close and the window's close that
// stop the lesson, and the rack brought back when a step turns a knob. Pictures under ui-review/.
#include "ShellFixtures.h"
#include "app/commands/MenuCommands.h"
#include "app/lessons/BuiltInLessonCatalogue.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/Lesson.h"
#include "app/lessons/LessonCard.h"
#include "app/model/SynthModel.h"
#include "app/shell/InspectorColumn.h"
#include "app/shell/MainWindow.h"
#include "app/sidebar/SidebarView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vl::BuiltInLessonRunner;
using vl::MainWindow;
using Phase = vl::LessonRunner::Phase;
namespace harness = vl::harness;

// One lesson: a quick module on the flow, a quick turn of the amplifier's level (which wants the
// rack), then the learner's turn.
struct LessonFolder {
    LessonFolder() {
        std::ofstream(path() / "level.json") << R"({"id": "test.level", "title": "Level", "series": "Test", "number": 2,
            "summary": "A test.", "patchName": "My Level",
            "riff": {"tempo": 120, "bars": [[60]]},
            "steps": [{"text": "This is the level of the whole sound, the last thing it passes.", "chapter": "The amplifier",
                       "actions": [{"add": "lfo@1", "as": "wobble", "quick": true}, {"set": "vca.level", "to": 0.5, "quick": true}]},
                      {"text": "Your go.", "yourTurn": "Turn the level down and play a note."},
                      {"text": "And that is all."}]})";
    }
    std::filesystem::path path() const { return std::filesystem::path(dir.path().toStdString()); }
    QTemporaryDir dir;
};

struct LessonWindow : vltest::SessionFixture {
    LessonWindow() {
        vl::installLessonViews();
        // The hook runs inside make(), so it must be set before that call. It reads folder, a
        // member that is already built by the time this body runs.
        adjust = [this](vl::AppSession::Options& options) {
            options.builtInTutorials = true;
            // The catalogue reads the lesson written by LessonFolder and times lessons on the
            // fixture's clock, which is why run() and the loops below advance clock instead of
            // waiting in real time.
            options.builtInLessons = std::make_shared<vl::BuiltInLessonCatalogue>(
                vl::BuiltInLessonCatalogue::Options{folder.path(), &clock});
        };
        make();
        // The window holds the session by reference, so it is built only after make() and must be
        // destroyed before the session.
        window = std::make_unique<MainWindow>(*session, nullptr, ticker);
        EXPECT_TRUE(harness::show(*window, MainWindow::defaultWindowSize));
    }
    // Window first, then session: the window refers to the session and must not outlive it.
    ~LessonWindow() {
        window.reset();
        session.reset();
    }
    // Help › Lessons › the lesson, as the user picks it.
    void startFromMenu() {
        // Rebuilds the menu from the catalogue so the lesson's action exists before it is looked
        // for.
        window->menus().refreshCatalogue();
        QMenu& lessons = *window->menus().action(vl::Command::lessons)->menu();
        // Only the action named after the test lesson's id is triggered. When none matches,
        // nothing starts and runner() stays null, which the tests assert against.
        for (QAction* action : lessons.actions())
            if (action->objectName() == "lesson.test.level") action->trigger();
        settle();
    }
    // Null both when no lesson runs and when the running lesson is not a BuiltInLessonRunner.
    BuiltInLessonRunner* runner() const { return dynamic_cast<BuiltInLessonRunner*>(session->lesson()); }
    void run(double seconds) {
        // Advances in 10 ms steps, so 0.5 s gives 50 steps; the 1e-9 keeps rounding in the running
        // sum of 0.01 from adding a 51st step.
        for (double t = 0; t < seconds - 1e-9; t += 0.01) clock.advance(10ms);
        settle();
    }
    void settle() {
        // Destroys objects queued with deleteLater before other events are handled, so widgets
        // removed that way are really gone before the checks that follow.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QAbstractButton* cardButton(const char* identifier) const {
        if (window->lessonCard() == nullptr) return nullptr;
        auto* found = window->lessonCard()->findChild<QAbstractButton*>(identifier);
        // A hidden button counts as absent, so a null result covers both a missing button and a
        // hidden one.
        return found != nullptr && !found->isHidden() ? found : nullptr;
    }
    // What a click at a point of the window would reach: the topmost visible widget there.
    QWidget* under(QWidget& column) const { return window->childAt(column.mapTo(window.get(), column.rect().center())); }

    LessonFolder folder;
    std::unique_ptr<MainWindow> window;
};

TEST(LessonWindowTest, TheMenuStartsTheLessonWithItsCardAndLocks) {
    LessonWindow f;
    f.startFromMenu();
    BuiltInLessonRunner* runner = f.runner();
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->phase(), Phase::playing);
    // The patch name comes from the lesson's patchName, which shows the lesson loaded its own
    // sound.
    EXPECT_EQ(f.session->model().patch().name, "My Level");

    auto* card = qobject_cast<vl::LessonCard*>(f.window->lessonCard());
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    const QPoint detailTop = f.window->detail()->mapTo(f.window.get(), QPoint(0, 0));
    const QRectF cardFrame = card->cardRect().translated(card->pos());
    // Both points are in window coordinates: the card's rect is moved by the card's position, and
    // the detail column's origin is mapped into the window. The 0.5 tolerance absorbs fractional
    // rects.
    EXPECT_NEAR(cardFrame.top(), detailTop.y() + 10, 0.5) << "10 below the detail column's top";
    EXPECT_NEAR(cardFrame.left(), detailTop.x() + vl::LessonCard::sideMargin, 0.5) << "at its leading side";
    EXPECT_LE(cardFrame.width(), 560);
    // The title joins the lesson's title and the current step's chapter.
    EXPECT_TRUE(vl::accessibilityTree(card).contains("[lessonTitle] \"Level · The amplifier\""));

    ASSERT_NE(f.window->sidebarLock(), nullptr);
    ASSERT_NE(f.window->inspectorLock(), nullptr);
    EXPECT_TRUE(f.window->sidebarLock()->isVisible());
    EXPECT_TRUE(f.window->inspectorLock()->isVisible());
    // The sidebar lock is drawn without its bar.
    EXPECT_FALSE(qobject_cast<vl::LessonLock*>(f.window->sidebarLock())->showsBar());
    // childAt on the centre of each column must return the lock, which shows the lock lies on top
    // and receives the click.
    EXPECT_EQ(f.under(*f.window->sidebarView()), f.window->sidebarLock()) << "a click on the sidebar meets the lock";
    EXPECT_EQ(f.under(*f.window->inspector()), f.window->inspectorLock());
    // A click and a drag over the sidebar change nothing.
    const std::string sound = f.session->model().patch().id;
    QWidget* lock = f.window->sidebarLock();
    // Events go to the lock itself at points over the sidebar's list. A patch id that is unchanged
    // afterwards shows that none of them reached a sound.
    for (const QPoint at : {QPoint(100, 120), QPoint(100, 200), QPoint(60, 320)}) QTest::mouseClick(lock, Qt::LeftButton, {}, at);
    QTest::mousePress(lock, Qt::LeftButton, {}, {100, 120});
    QTest::mouseMove(lock, {100, 400});
    QTest::mouseRelease(lock, Qt::LeftButton, {}, {100, 400});
    f.settle();
    EXPECT_EQ(f.session->model().patch().id, sound);
    // Lets the lesson play half a second of clock time before the picture is taken.
    f.run(0.5);
    harness::save(harness::render(*f.window), "lesson-window-playing");

    runner->pause();
    f.settle();
    EXPECT_TRUE(f.window->sidebarLock()->isVisible()) << "the locks stay while paused";
    ASSERT_NE(f.cardButton("lessonPause"), nullptr);
    // While paused, the pause button offers to play, so its accessible name reads Play.
    EXPECT_EQ(f.cardButton("lessonPause")->accessibleName(), "Play");
    harness::save(harness::render(*f.window), "lesson-window-paused");
    runner->resume();

    // At most 3000 steps of 10 ms, that is 30 s of clock time, stopping as soon as the learner's
    // turn is reached; the ASSERT below fails if it never is.
    for (int i = 0; i < 3000 && runner->phase() != Phase::yourTurn; ++i) f.clock.advance(10ms);
    f.settle();
    ASSERT_EQ(runner->phase(), Phase::yourTurn);
    EXPECT_FALSE(f.window->sidebarLock()->isVisible()) << "the learner's turn frees the sidebar";
    EXPECT_FALSE(f.window->inspectorLock()->isVisible());
    // A click on the sidebar now reaches something other than the lock.
    EXPECT_NE(f.under(*f.window->sidebarView()), f.window->sidebarLock());
    ASSERT_NE(f.cardButton("lessonContinue"), nullptr);
    harness::save(harness::render(*f.window), "lesson-window-your-turn");

    // The card's close stops the lesson and takes the card and the locks away.
    harness::click(*f.cardButton("lessonClose"), {30, 22});
    f.settle();
    // Closing the card ends the session's lesson as well as removing the card, and settle() above
    // lets the removed widgets be destroyed.
    EXPECT_EQ(f.session->lesson(), nullptr);
    EXPECT_EQ(f.window->lessonCard(), nullptr);
    EXPECT_EQ(f.window->sidebarLock(), nullptr);
    EXPECT_EQ(f.window->inspectorLock(), nullptr);
}

TEST(LessonWindowTest, ATurnedKnobBringsTheRackBackAndClosingTheWindowStopsTheLesson) {
    LessonWindow f;
    // Hides the inspector before the lesson starts, so the test can see whether a step brings it
    // back.
    f.window->state().setShowInspector(false);
    f.settle();
    EXPECT_FALSE(f.window->inspector()->isVisible());
    f.startFromMenu();
    ASSERT_NE(f.runner(), nullptr);
    // 0.2 s of clock time is enough for the first quick action, adding the lfo@1 node, to be
    // applied.
    f.run(0.2);
    const auto& nodes = f.session->model().patch().nodes;
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const vl::Patch::Node& node) { return node.type == "lfo@1"; }))
        << "the module is added";
    EXPECT_FALSE(f.window->state().showInspector()) << "an action on the flow leaves the hidden rack hidden";
    // Half a second more reaches the quick set of vca.level, a knob change, which turns the
    // inspector back on.
    f.run(0.5);
    EXPECT_TRUE(f.window->state().showInspector()) << "the quick set wants the knobs";
    EXPECT_TRUE(f.window->inspector()->isVisible());
    // The rack comes back under its lock because the lesson is still playing.
    EXPECT_TRUE(f.window->inspectorLock()->isVisible());

    BuiltInLessonRunner* runner = f.runner();
    std::vector<Phase> phases;
    // Records every phase change from here on; closing must give exactly one, stopped, with no
    // phase in between.
    QObject::connect(runner, &vl::LessonRunner::phaseChanged, [&phases, runner] { phases.push_back(runner->phase()); });
    // Closing the window, not the card, is the path under test here.
    f.window->close();
    f.settle();
    EXPECT_EQ(f.session->lesson(), nullptr);
    EXPECT_EQ(phases, std::vector<Phase>{Phase::stopped});
}

TEST(LessonWindowTest, ARecordedLessonHasLocksButNoCard) {
    LessonWindow f;
    // The second argument starts the lesson as a recording, which recording() confirms below.
    // at(0) takes the first lesson of the catalogue built over the test folder.
    f.session->startLesson(f.session->lessonCatalogue().lessons().at(0), true);
    f.settle();
    ASSERT_NE(f.runner(), nullptr);
    EXPECT_TRUE(f.runner()->recording());
    // A recording shows no card, yet the sidebar still gets a visible lock.
    EXPECT_EQ(f.window->lessonCard(), nullptr);
    ASSERT_NE(f.window->sidebarLock(), nullptr);
    EXPECT_TRUE(f.window->sidebarLock()->isVisible());
}

TEST(LessonWindowTest, HelpLessonsListsEveryShippedLessonBesideTheTutorials) {
    vltest::SessionFixture f;
    f.adjust = [](vl::AppSession::Options& options) {
        options.builtInTutorials = true;
        // A catalogue with default options, unlike the fixture's one over the test folder, so the
        // shipped lessons are the ones listed.
        options.builtInLessons = std::make_shared<vl::BuiltInLessonCatalogue>();
    };
    f.make();
    MainWindow window(*f.session, nullptr, f.ticker);
    ASSERT_TRUE(harness::show(window, MainWindow::defaultWindowSize));
    window.menus().refreshCatalogue();
    QStringList listed;
    // Only actions named with the lesson. prefix are lessons; other entries of the menu are
    // skipped.
    for (QAction* action : window.menus().action(vl::Command::lessons)->menu()->actions())
        if (action->objectName().startsWith("lesson.")) listed << action->text();
    QStringList expected;
    for (const vl::Lesson& lesson : vl::Lesson::all()) expected << QString::fromStdString(lesson.menuTitle());
    ASSERT_FALSE(expected.isEmpty()) << "the shipped lessons are in the resource folder";
    // The listed titles must match Lesson::all() in the same order.
    EXPECT_EQ(listed, expected);
    int tutorials = 0;
    for (QAction* action : window.menus().action(vl::Command::tutorials)->menu()->actions())
        tutorials += action->objectName().startsWith("tutorial.") ? 1 : 0;
    // The tutorials menu, filled because builtInTutorials is set, must hold 16 actions named with
    // the tutorial. prefix.
    EXPECT_EQ(tutorials, 16);
}

} // namespace
